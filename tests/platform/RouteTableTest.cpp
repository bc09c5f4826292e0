/*
 * Checks how a Linux routing table in the layout of /proc/net/route is classified. One test hands
 * whole tables to the classifier as text; the other goes through the reader object, with a file
 * written for the test, a missing path and the machine's own table. A table that cannot be read
 * has a result of its own, apart from one that reads but holds no route.
 */
#include "platform/RouteTable.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

const char kHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(RouteTable, ClassifiesTables)
{
    struct Row {
        std::string table;
        platform::RouteState expected;
    };
    const Row rows[] = {
        {std::string(kHeader) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                                "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         platform::RouteState::DefaultRoute},
        {std::string(kHeader) + "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n",
         platform::RouteState::SubnetOnly},
        // A default route that is down does not count; a subnet route does.
        {std::string(kHeader) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
                                "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         platform::RouteState::SubnetOnly},
        {std::string(kHeader) + "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
         platform::RouteState::NoRoute},
        {kHeader, platform::RouteState::NoRoute},
        {"", platform::RouteState::NoRoute}, // a namespace without network has not even the header
        {"garbage line\n", platform::RouteState::NoRoute},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::ClassifyRouteTable(row.table), row.expected) << row.table;
}

TEST(RouteTable, ReadsFilesAndReportsUnreadable)
{
    CTempFolder folder;
    const std::string path = folder.Write("route", std::string(kHeader) +
                                                        "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
    EXPECT_EQ(platform::QueryRouteState(platform::CProcRouteTable(path)), platform::RouteState::DefaultRoute);
    EXPECT_EQ(platform::QueryRouteState(platform::CProcRouteTable(folder.File("missing"))),
              platform::RouteState::Unreadable);
    // The real table of this machine can always be read.
    EXPECT_NE(platform::QueryRouteState(platform::CProcRouteTable()), platform::RouteState::Unreadable);
}
