#pragma once

// Entry of orrindale-server: "serve" and the administration subcommands.
int ServerMain(int argc, char** argv);
