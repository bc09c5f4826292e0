#include "app/RunFlow.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

namespace {

// Drives a run with windows that log in (or not) by themselves and records what was opened.
struct RunRecord {
    bool mainOpened = false;
    std::string mainTitle;
    int mainWidth = 0, mainHeight = 0;
    std::string ownerColumn;
    uint64_t mainUserId = 0;
    std::string loginTitle;
    int creations = 0;
    int creationsAtLogin = 0;
    int releases = 0;
};

RunFlowWindows MakeWindows(RunRecord& record, bool succeed)
{
    RunFlowWindows windows;
    windows.login = [&record, succeed](int w, int h, const std::string& title, LoggedInUser& user) {
        record.loginTitle = title;
        record.creationsAtLogin = record.creations;
        auto window = std::make_unique<Fl_Window>(w, h, "login");
        window->end();
        // Let the window come up, then log in (or give up) and hide, as the real window does.
        Fl::add_timeout(0.05, [](void* data) { static_cast<Fl_Window*>(data)->hide(); }, window.get());
        if (succeed) {
            user.userId = (5ull << 32) + 7;
            user.guiAttribute = "attribute";
            user.loggedIn = true;
        }
        return window;
    };
    windows.main = [&record](int w, int h, const std::string& title, bool, const std::string& ownerColumn,
                             const LoggedInUser& user) {
        record.mainOpened = true;
        record.mainTitle = title;
        record.mainWidth = w;
        record.mainHeight = h;
        record.ownerColumn = ownerColumn;
        record.mainUserId = user.userId;
        auto window = std::make_unique<Fl_Window>(w, h, "main");
        window->end();
        Fl::add_timeout(0.05, [](void* data) { static_cast<Fl_Window*>(data)->hide(); }, window.get());
        return window;
    };
    windows.createDevices = [&record] { ++record.creations; };
    windows.releaseDevices = [&record] { ++record.releases; };
    return windows;
}

} // namespace

TEST(RunFlowWindows, MainWindowOpensAfterLogin)
{
    RunRecord record;
    RunApplication(MakeWindows(record, true));
    EXPECT_EQ(record.loginTitle.rfind("Velmora(Ver:1.019,Date:", 0), 0u);
    ASSERT_TRUE(record.mainOpened);
    EXPECT_EQ(record.mainWidth, 900);
    EXPECT_EQ(record.mainHeight, 650);
    EXPECT_EQ(record.ownerColumn, "user_id");
    EXPECT_EQ(record.mainUserId, (5ull << 32) + 7);
    EXPECT_NE(record.mainTitle.find(",UserID(7),OfficeCode(5))"), std::string::npos);
    EXPECT_EQ(record.creationsAtLogin, 1) << "the camera exists from the start of the login";
    EXPECT_EQ(record.releases, 1);
}

TEST(RunFlowWindows, LoginWindowHiddenWithoutLoginEndsTheRun)
{
    RunRecord record;
    RunApplication(MakeWindows(record, false));
    EXPECT_FALSE(record.mainOpened);
    EXPECT_EQ(record.releases, 1);
}
