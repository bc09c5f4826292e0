/*
 * Passes the command line to ServerMain, whose result becomes the exit status.
 */
#include "server/ServerMain.h"

int main(int argc, char** argv)
{
    return ServerMain(argc, argv);
}
