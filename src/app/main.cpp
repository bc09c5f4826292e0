#include "app/RunFlow.h"
#include "platform/RouteTable.h"

int main()
{
    RunFlowWindows windows;
    return ProgramMain(windows, platform::CProcRouteTable());
}
