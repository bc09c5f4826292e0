/*
 * Runs ProgramMain with the program's windows and route source, temporaries that outlive the call.
 */
#include "app/RunFlow.h"
#include "platform/RouteTable.h"

int main()
{
    return ProgramMain(MakeProgramWindows(), platform::CProcRouteTable());
}
