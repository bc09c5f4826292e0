/*
 * Checks the pieces of a run that need no window: the connectivity verdict drawn from a routing
 * table, the two window titles, and the texts of the alerts and the exit question. The routing
 * table comes from memory, so the verdict does not depend on the machine's network. The texts come
 * from a temporary program folder, which must be filled before the language is taken up and the
 * texts are asked for.
 */
#include "app/RunFlow.h"
#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "platform/RouteTable.h"
#include "support/ProgramFolderForTest.h"

#include <boost/filesystem.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A routing table handed over by the test.
class CFixedRoutes : public platform::IRouteTableSource {
public:
    CFixedRoutes(bool readable, std::string text) : m_readable(readable), m_text(std::move(text)) {}
    bool Read(std::string& text) const override
    {
        text = m_text;
        return m_readable;
    }

private:
    bool m_readable;
    std::string m_text;
};

const char kHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(Startup, ConnectivityFromRoutingTable)
{
    struct Row {
        bool readable;
        std::string table;
        ConnectivityResult expected;
    };
    // Addresses are hexadecimal with the lowest byte first, as in Linux's /proc/net/route:
    // 010200C0 is 192.0.2.1. A default route (destination and mask zero) through a gateway gives
    // Connected, a mere subnet route LocalNetworkOnly. The third and the last row carry the same
    // empty text: only the result of the read tells NotConnected from CheckFailed.
    const Row rows[] = {
        {true, std::string(kHeader) + "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", Connected},
        {true, std::string(kHeader) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
         LocalNetworkOnly},
        {true, "", NotConnected},
        {true, kHeader, NotConnected},
        {false, "", CheckFailed},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CheckInternetConnection(CFixedRoutes(row.readable, row.table)), row.expected) << row.table;
}

TEST(Startup, Titles)
{
    EXPECT_EQ(MakeLoginTitle("Sep 10 2025", "10:03:30"), "Velmora(Ver:1.019,Date:Sep 10 2025-10:03:30)");
    EXPECT_EQ(MakeMainTitle("https://a.example", 7, "Sep 10 2025", "10:03:30"),
              "Velmora(https://a.example)(Ver:1.019,Build On:Sep 10 2025-10:03:30,UserID(7))");
    // The upper 32 bits of the id are the office code, the lower 32 the user id. When the upper
    // half is zero, as for the plain 7 above, the office part is left out.
    EXPECT_EQ(MakeMainTitle("Error", (5ull << 32) + 7, "Sep 10 2025", "10:03:30"),
              "Velmora(Error)(Ver:1.019,Build On:Sep 10 2025-10:03:30,UserID(7),OfficeCode(5))");
    EXPECT_EQ(MakeMainTitle("u", 0xFFFFFFFFFFFFFFFFull, "d", "t"),
              "Velmora(u)(Ver:1.019,Build On:d-t,UserID(4294967295),OfficeCode(4294967295))");
    // A 2023-character URL makes the title too long: it is cut to 511 characters.
    const std::string longTitle = MakeMainTitle(std::string(2023, 'u'), 7, "d", "t");
    EXPECT_EQ(longTitle.size(), 511u);
    // The tail is lost: after the 8 characters of "Velmora(" there is room for 503 of the URL, and
    // none for version or user id.
    EXPECT_EQ(longTitle, ("Velmora(" + std::string(2023, 'u')).substr(0, 511));
    EXPECT_EQ(MakeLoginTitle(std::string(600, 'd'), "t").size(), 511u);
}

// The run's alerts and question are the English constants without a language file, and the
// language file's texts with one.
TEST(Startup, TextsInTheLanguageInForce)
{
    struct Row {
        std::function<std::string()> text;
        const char* english;
        const char* key;
    };
    const Row rows[] = {
        {NoConnectionAlert, kNoConnectionAlert, "Alert_NoConnection"},
        {ExitQuestion, kExitQuestion, "Question_ExitApplication"},
        {SessionEndedAlert, kSessionEndedAlert, "Alert_SessionEnded"},
    };
    for (const bool translated : {false, true}) {
        CProgramFolderForTest program;
        const CIniFileAccess& ini = CIniFileAccess::GetInstance();
        if (translated) {
            // WriteValue does not create missing folders, so the language's folder has to exist
            // first.
            boost::filesystem::create_directories(program.File("Window_apps_database/UserAppLanguage/xx-XX"));
            for (const Row& row : rows)
                ini.WriteValue(program.File("Window_apps_database/UserAppLanguage/xx-XX/tallowpine_addressbook.ini"),
                               "GUI_TEXT", row.key, std::string("translated ") + row.key);
            ini.WriteValue(program.File("AppConfig.ini"), "LANG_TEXT", "tallowpine_addressbook", "xx-XX");
        }
        uitext::UseLanguageInForce();
        for (const Row& row : rows)
            EXPECT_EQ(row.text(), translated ? std::string("translated ") + row.key : std::string(row.english));
    }
}
