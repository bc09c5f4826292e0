#include "app/RunFlow.h"
#include "login/IUserPrompt.h"
#include "net/CClientSession.h"
#include "support/ProgramFolderForTest.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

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
    int logOuts = 0;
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
    windows.logOut = [&record] { ++record.logOuts; };
    return windows;
}

// Records the alerts of a run.
class CAlertRecorder : public IUserPrompt {
public:
    void Alert(const std::string& text) override { alerts.push_back(text); }
    bool AskYesNo(const std::string&) override { return false; }
    std::vector<std::string> alerts;
};

// The run reads the language in force from the program folder (and stores the default language
// there): each test has a folder of its own.
class RunFlowWindowTest : public ::testing::Test {
protected:
    CProgramFolderForTest m_program;
};

} // namespace

TEST_F(RunFlowWindowTest, MainWindowOpensAfterLogin)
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
    EXPECT_EQ(record.logOuts, 1);
}

TEST_F(RunFlowWindowTest, LoginWindowHiddenWithoutLoginEndsTheRun)
{
    RunRecord record;
    RunApplication(MakeWindows(record, false));
    EXPECT_FALSE(record.mainOpened);
    EXPECT_EQ(record.releases, 1);
    EXPECT_EQ(record.logOuts, 1);
}

// The end of the session is heard on a worker thread while the main window waits for events: the
// window closes, the login window comes back with the alert, and the run goes on after a new login.
TEST_F(RunFlowWindowTest, ASessionEndedOnAWorkerThreadReopensTheLoginWindow)
{
    RunRecord record;
    RunFlowWindows windows = MakeWindows(record, true);
    CAlertRecorder prompt;
    windows.prompt = &prompt;
    const std::string token(64, 'b');
    int logins = 0;
    int mains = 0;
    std::thread worker;
    const auto login = windows.login;
    windows.login = [&](int w, int h, const std::string& title, LoggedInUser& user) {
        ++logins;
        CClientSession::GetInstance().Start(token, 7);
        return login(w, h, title, user);
    };
    windows.main = [&](int w, int h, const std::string&, bool, const std::string&, const LoggedInUser&) {
        auto window = std::make_unique<Fl_Window>(w, h, "main");
        window->end();
        if (++mains == 1)
            worker = std::thread([&token] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                CClientSession::GetInstance().EndByServer(token);
            });
        else
            Fl::add_timeout(0.05, [](void* data) { static_cast<Fl_Window*>(data)->hide(); }, window.get());
        return window;
    };
    // Should the wake-up be lost, the run still ends (and the counts below fail).
    const auto limit = [](void*) {
        while (Fl_Window* window = Fl::first_window())
            window->hide();
    };
    Fl::add_timeout(20.0, limit);
    RunApplication(windows);
    Fl::remove_timeout(limit);
    worker.join();
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(mains, 2);
    EXPECT_EQ(prompt.alerts, std::vector<std::string>{kSessionEndedAlert});
    EXPECT_EQ(record.releases, 1);
    EXPECT_EQ(record.logOuts, 1);
    EXPECT_FALSE(CClientSession::GetInstance().Active());
}
