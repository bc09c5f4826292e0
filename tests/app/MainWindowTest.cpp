#include "LoginTestSupport.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "contacts/Ctallowpine_addressbookTable.h"
#include "support/KeyEvents.h"
#include "app/CFLTKTabGUI.h"
#include "app/InterfaceFont.h"
#include "config/CIniFileAccess.h"
#include "config/CLanguageList.h"
#include "config/InterfaceFont.h"
#include "config/UiText.h"
#include "widgets/CQuickSearch.h"
#include "widgets/CSVExportFLTK.h"
#include "widgets/CWidgetScroll.h"
#include "widgets/CaptionFit.h"
#include "app/RunFlow.h"
#include "login/CUserInfoFLTK.h"
#include "net/CClientSession.h"
#include "remotedb/AutCodeUser.h"
#include "security/Cipher.h"
#include "svnpanel/CSubVersionClient.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Tabs.H>
#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The main window for user 7, logged in, against a real endpoint holding 12 of the user's contacts.
class MainWindowTest : public ::testing::Test {
protected:
    // Steps build on each other: the login needs the account, and the account's id 7 must equal
    // the owner of the seeded contacts, or the address book would come up empty. A failed ASSERT
    // here makes Google Test skip the test body, so no window is opened without an endpoint or a
    // session.
    void SetUp() override
    {
        ASSERT_TRUE(m_endpoint.Running());
        m_endpoint.ShipLanguageDatabase();
        m_endpoint.ShipImages();
        m_endpoint.Admin({"seed-contacts", "--owner", "7", "--count", "12"});
        m_clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
        m_client = std::make_unique<CEndpointClient>();
        std::string message;
        ASSERT_EQ(CUserAccountsTable(*m_client).LogIn("demo", "demo-password", message), LoginOutcome::LoggedIn) << message;
    }
    // The session is a process-wide singleton, so it is cleared here to keep one test's login from
    // leaking into the next.
    void TearDown() override { CClientSession::GetInstance().Clear(); }

    // Builds the main window as user 7 and returns it with the first page loaded. The wait is
    // bounded at 3000 rounds of up to 0.01 s, about 30 s. If that runs out the window is returned
    // anyway, and the caller's expectations show the failure. The window holds raw pointers to
    // m_prompt and m_client, so it must not outlive the fixture.
    std::unique_ptr<CFLTKTabGUI> Open(const std::string& guiAttribute, const std::string& serverCfg)
    {
        auto window = std::make_unique<CFLTKTabGUI>(900, 650, "main", true, "user_id", 7, m_endpoint.ServerFolder(),
                                                    serverCfg, "", guiAttribute, &m_prompt, m_client.get());
        // The address book loads its first page off the toolkit's thread.
        for (int i = 0; i < 3000 && window->AddressBookPanel()->Busy(); ++i)
            Fl::wait(0.01);
        // One more pass handles events still queued after the load, so sizes and values are
        // settled before the test reads them.
        Fl::check();
        return window;
    }

    // A request of the client's kind with a token, straight to the endpoint; its status.
    int StatusWithToken(const std::string& token)
    {
        // The body is a plain count of user 7's own contacts, so the token is the only thing that
        // differs between calls. The run test expects 401 once a token's session is over.
        return PostWithToken(m_endpoint.Port(), "/api/example/jsondata",
                             envelope::MakeRequestBody("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook "
                                                                "where user_id=7"),
                             token)
            .status;
    }

    // Declared first and therefore destroyed last: the endpoint is still there while m_client is
    // being destroyed.
    CLoginEndpoint m_endpoint;
    // Shared by the windows of a test. Its questions and alerts pile up until they are cleared,
    // and its answer applies to each later question until it is changed.
    CRecordingPrompt m_prompt;
    std::string m_clsid;
    std::unique_ptr<CEndpointClient> m_client;
};

// What the scripted person sees and does during one run of the program's windows.
struct RunScript {
    // login and main are borrowed pointers; the run owns the windows. Null means the driver must
    // not touch that window, either because it does not exist yet or because it is about to go.
    CUserInfoFLTK* login = nullptr;
    CFLTKTabGUI* main = nullptr;
    int logins = 0;
    int mains = 0;
    // Position in the script: 0 first login, 1 first main window, 2 second login, 3 second main
    // window, 4 done.
    int step = 0;
    std::vector<std::string> panelAlerts;
    std::vector<std::string> tokens;   // the session's token while each main window was open
    std::vector<uint32_t> totals;      // the address book's total in each main window
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

} // namespace

TEST_F(MainWindowTest, AddressBookTabShownOnceWhateverTheConfigurationSays)
{
    // The configuration is encrypted for user id 7, the same id that Open gives the window.
    const std::string yes = Cipher::GetInstance()->EncryptForUser(m_endpoint.UserConfig("YES", "YES"), 7, 0);
    const std::string no = Cipher::GetInstance()->EncryptForUser(m_endpoint.UserConfig("NO", "NO"), 7, 0);
    struct Case {
        const char* name;
        std::string guiAttribute;
        std::string serverCfg;
        bool fileVersions;
    };
    // The file versions tab needs both a YES in the user's configuration and a non-empty server
    // configuration name. The second case has the YES but an empty name, the fourth has the name
    // but a NO, and both end with one tab. The address book tab is there in all four, even when
    // its own setting is NO.
    const Case cases[] = {
        {"no configuration", "", "svn.cfg", false},
        {"configuration, no server configuration", yes, "", false},
        {"address book and file versions YES", yes, "svn.cfg", true},
        {"address book NO", no, "svn.cfg", false},
    };
    for (const Case& c : cases) {
        auto window = Open(c.guiAttribute, c.serverCfg);
        EXPECT_TRUE(window->shown()) << c.name;
        // Fatal on a mismatch, because the child(0) and child(1) calls below are valid only with
        // this many tabs.
        ASSERT_EQ(window->Tabs()->children(), c.fileVersions ? 2 : 1) << c.name;
        EXPECT_EQ(window->Tabs()->child(0), window->AddressBookPanel()) << c.name;
        EXPECT_STREQ(window->Tabs()->child(0)->label(), "Velmora") << c.name;
        EXPECT_EQ(window->Decided().fileVersions, c.fileVersions) << c.name;
        if (c.fileVersions) {
            // After the address book, with an unreadable server configuration: empty trees.
            EXPECT_EQ(window->Tabs()->child(1), window->FileVersionsPanel()) << c.name;
            EXPECT_STREQ(window->Tabs()->child(1)->label(), "File Versions Management") << c.name;
        } else {
            EXPECT_EQ(window->FileVersionsPanel(), nullptr) << c.name;
        }
        // The panel is the user's address book: the first page of the 12 contacts.
        EXPECT_EQ(window->AddressBookPanel()->Total(), 12u) << c.name;
    }
}

// Fixes the pixel positions at 900 x 650, then presses the exit button twice on the same window,
// answering No and then Yes.
TEST_F(MainWindowTest, GeometryAndExitButton)
{
    auto window = Open("", "");
    EXPECT_EQ(window->w(), 900);
    EXPECT_EQ(window->h(), 650);
    Fl_Tabs* tabs = window->Tabs();
    EXPECT_EQ(tabs->x(), 10);
    EXPECT_EQ(tabs->y(), 10);
    // A margin of 10 on both sides: 900 - 2 * 10 = 880. The panel starts 25 pixels below the top
    // of the tabs, which leaves room for the tab labels.
    EXPECT_EQ(tabs->w(), 880);
    EXPECT_EQ(tabs->h(), 570);
    Fl_Widget* panel = window->AddressBookPanel();
    EXPECT_EQ(panel->x(), 10);
    EXPECT_EQ(panel->y(), 35);
    EXPECT_EQ(panel->w(), 880);
    EXPECT_EQ(panel->h(), 550);

    // The exit picture sits 10 pixels from the lower right corner, at the picture's own size.
    Fl_Button* exit = window->ExitButton();
    // Fatal, since the size checks that follow read the picture.
    ASSERT_NE(exit->image(), nullptr) << "images/off.jpg is shipped";
    EXPECT_EQ(exit->w(), exit->image()->w());
    EXPECT_EQ(exit->x() + exit->w(), 890);
    EXPECT_EQ(exit->y() + exit->h(), 640);

    // With No the window must survive the press. The count of exactly one question also shows that
    // the press did not ask twice, and it guards the read of questions[0].
    m_prompt.answer = false;
    exit->do_callback();
    ASSERT_EQ(m_prompt.questions.size(), 1u);
    EXPECT_EQ(m_prompt.questions[0], "Thanks for using application. \n Do you really want to exit? ");
    EXPECT_TRUE(window->shown());
    m_prompt.answer = true;
    exit->do_callback();
    EXPECT_FALSE(window->shown());
}

// At 900 x 650 every control of the address book stands where it was designed; at 1280 x 1000 the
// grid shows more rows and the editor's inputs are wider, while the buttons keep their sizes.
TEST_F(MainWindowTest, TheWindowGrowsAndKeepsItsDesignAtTheDefaultSize)
{
    auto window = Open("", "");
    Ctallowpine_addressbook_GUI* panel = window->AddressBookPanel();
    struct Place {
        const char* name;
        Fl_Widget* widget;
        int x, y, w, h; // relative to the panel; w or h -1: the picture's size
    };
    // Order matters: the grid, the editor and the search box come first because they stretch with
    // the window, and the size check after the resize starts at index 3 to skip them. New
    // fixed-size controls belong after these three.
    const Place places[] = {
        {"grid", panel->Grid(), 9, 26, 500, 164},
        {"editor", panel->Editor(), 9, 251, 840, 140},
        {"search box", panel->SearchBox(), 9, 1, 500, 22},
        {"Add New", panel->AddNewButton(), 670, 460, -1, -1},
        {"Edit", panel->EditButton(), 790, 460, -1, -1},
        {"Delete", panel->DeleteButton(), 730, 460, -1, -1},
        {"sort order", panel->SortOrderChoice(), 100, 460, 100, 30},
        {"sort field", panel->SortFieldChoice(), 250, 460, 131, 30},
        {"Sort", panel->SortButton(), 400, 460, -1, -1},
        {"Export", panel->ExportButton(), 550, 460, -1, -1},
        {"Web view", panel->WebViewButton(), 480, 460, -1, -1},
        {"comparison", panel->ComparisonChoice(), 100, 410, 100, 30},
        {"find field", panel->FindFieldChoice(), 250, 410, 131, 30},
        {"find value", panel->FindValueInput(), 450, 410, 150, 29},
        {"Find", panel->FindButton(), 610, 400, -1, -1},
        {"page size", panel->PageSizeChoice(), 74, 197, 90, 27},
        {"First", panel->FirstButton(), 183, 197, -1, -1},
        {"Prev", panel->PrevButton(), 254, 197, -1, -1},
        {"Next", panel->NextButton(), 327, 197, -1, -1},
        {"Last", panel->LastButton(), 400, 197, -1, -1},
        {"Upload Image", panel->UploadImageButton(), 810, 197, -1, -1},
        // 70 wide with a camera; without one it says so and takes the hidden Open Cam's room.
        {"camera", panel->CameraChoice(), 460, 210, panel->OpenCamButton()->visible() ? 70 : -2, 30},
        {"Image View", panel->ImageViewButton(), 630, 210, 80, 30},
        {"Clipboard", panel->ClipboardButton(), 720, 210, 80, 30},
        {"photo box", panel->PhotoBox(), 535, 20, 320, 170},
        {"status line", panel->StatusLine(), 670, 420, 180, 30},
    };
    std::vector<std::pair<int, int>> sizes;
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        // FLTK gives a child's position relative to the window, so the panel's own offset is
        // subtracted. The grid's 9, 26 in the table is 19, 61 in the window, as the panel sits at
        // 10, 35.
        EXPECT_EQ(p.widget->x() - panel->x(), p.x);
        EXPECT_EQ(p.widget->y() - panel->y(), p.y);
        // Without a camera the exact width depends on the message, so only the limits are checked:
        // at least 70 wide, and ending before Image View at 630. Starting from 460 that allows up
        // to 170 pixels.
        if (p.w == -2) {
            EXPECT_GE(p.widget->w(), 70);
            EXPECT_LE(p.widget->x() + p.widget->w(), panel->ImageViewButton()->x());
        } else if (p.w >= 0) {
            EXPECT_EQ(p.widget->w(), p.w);
            EXPECT_EQ(p.widget->h(), p.h);
        } else {
            ASSERT_NE(p.widget->image(), nullptr);
            EXPECT_EQ(p.widget->w(), p.widget->image()->w());
        }
        // Pushed once for each entry in table order, so sizes[i] belongs to places[i] in the
        // comparison after the resize.
        sizes.emplace_back(p.widget->w(), p.widget->h());
    }
    int top = 0, bottom = 0, left = 0, right = 0;
    panel->Grid()->visible_cells(top, bottom, left, right);
    // Whole rows that fit below the column header. A row height of zero gives 0 rows instead of a
    // division by zero.
    const int rowsBefore = panel->Grid()->row_height(0) > 0 ? (panel->Grid()->h() - panel->Grid()->col_header_height()) /
                                                                  panel->Grid()->row_height(0)
                                                            : 0;
    const int inputBefore = panel->Editor()->Row(1)->Input()->w();

    // Grows the window by 380 pixels across and 350 down; the expectations below follow from these
    // two differences.
    window->resize(window->x(), window->y(), 1280, 1000);
    Fl::check();
    EXPECT_EQ(window->ExitButton()->x() + window->ExitButton()->w(), 1270) << "the exit button keeps its corner";
    EXPECT_EQ(window->ExitButton()->y() + window->ExitButton()->h(), 990);
    const int rowsAfter =
        (panel->Grid()->h() - panel->Grid()->col_header_height()) / panel->Grid()->row_height(0);
    EXPECT_GT(rowsAfter, rowsBefore + 5) << "the grid has room for more rows";
    // The grid should take up most of the 380 extra pixels; 300 leaves some slack for margins and
    // rounding.
    EXPECT_GT(panel->Grid()->w(), 500 + 300);
    EXPECT_GT(panel->Editor()->Row(1)->Input()->w(), inputBefore + 300) << "wider editor inputs";
    EXPECT_GT(panel->Editor()->h(), 140);
    EXPECT_EQ(panel->SearchBox()->w(), panel->Grid()->w()) << "the search box as wide as the grid";
    for (size_t i = 3; i < sizeof(places) / sizeof(places[0]); ++i) {
        SCOPED_TRACE(places[i].name);
        EXPECT_EQ(places[i].widget->w(), sizes[i].first) << "controls keep their sizes";
        EXPECT_EQ(places[i].widget->h(), sizes[i].second);
    }
    // 1280 - 900 = 380, so Add New moves from 670 to 1050. The sort order choice is tied to the
    // left edge instead and stays at 100.
    EXPECT_EQ(panel->AddNewButton()->x() - panel->x(), 670 + 380) << "the action buttons follow the right edge";
    EXPECT_EQ(panel->SortOrderChoice()->x() - panel->x(), 100);

    // Back to the default size: the design again.
    window->resize(window->x(), window->y(), 900, 650);
    Fl::check();
    // Moves must be undone exactly, without drift from rounding: Add New, for example, has to
    // return from 1050 to 670.
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(p.widget->x() - panel->x(), p.x);
        EXPECT_EQ(p.widget->y() - panel->y(), p.y);
    }
}

// Every shipped language: the interface font has every character of its texts, and no caption of
// the login window, the main window or the export dialog is cut at their sizes.
TEST_F(MainWindowTest, EveryShippedLanguageIsReadableAndFits)
{
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    // Entries of every choice fit inside it.
    const auto clippedEntries = [](Fl_Group& group) {
        std::vector<std::string> clipped;
        // A std::function because the walk calls itself for nested groups, which a plain lambda
        // cannot do by name.
        std::function<void(Fl_Group&)> walk = [&](Fl_Group& g) {
            for (int i = 0; i < g.children(); ++i) {
                Fl_Widget* child = g.child(i);
                if (auto* choice = dynamic_cast<Fl_Choice*>(child)) {
                    // The widest entry plus the room for the choice's frame and arrow may exceed
                    // the width by up to 4 pixels before it counts as clipped. For a choice 131
                    // wide the sum may reach 135.
                    if (captionfit::WidestItem(*choice) + captionfit::kChoiceChrome > choice->w() + 4)
                        clipped.push_back(std::string("choice at x ") + std::to_string(choice->x()) + ": " +
                                          std::to_string(captionfit::WidestItem(*choice)) + " px in " +
                                          std::to_string(choice->w()) + " size " + std::to_string(choice->textsize()) + " first " + (choice->text(0) ? choice->text(0) : ""));
                } else if (auto* inner = child->as_group()) {
                    walk(*inner);
                }
            }
        };
        walk(group);
        return clipped;
    };
    for (const char* code : {"en-US", "ru-RU", "hi-IN"}) {
        SCOPED_TRACE(code);
        // The language is read from the settings file, so the code is written first and then put
        // in force. Texts fetched before the second step would still be in the previous language.
        ASSERT_TRUE(ini.WriteValue(ini.SettingsFile(), "LANG_TEXT", "tallowpine_addressbook", code));
        uitext::UseLanguageInForce();
        // The login window's font must also cover the language list, so those texts are added. The
        // main window's font is chosen again further down from the language file alone.
        const std::string loginTexts = InterfaceTexts(uitext::LanguageFile(), CLanguageList::DefaultListPath());
        const std::string family = ApplyInterfaceFont(loginTexts);
        // Comparing with an empty vector rather than testing empty() makes a failure print the
        // missing characters themselves.
        EXPECT_EQ(fonts::MissingCharacters(family, loginTexts), std::vector<char32_t>{}) << family;
        {
            // The block ends the login window's life before the font is changed for the main
            // window. The variables it is bound to are declared first, so they outlive it.
            uint64_t userId = 0;
            std::string serverFolder, serverCfg, spare, gui;
            bool loggedIn = false;
            CUserInfoFLTK login(430, 480, "login", userId, serverFolder, serverCfg, spare, gui, loggedIn);
            Fl::check();
            EXPECT_EQ(ClippedCaptions(login), std::vector<std::string>{}) << "login window";
            EXPECT_EQ(clippedEntries(login), std::vector<std::string>{}) << "login window";
        }
        const std::string mainTexts = fonts::LanguageFileTexts(uitext::LanguageFile());
        EXPECT_EQ(fonts::MissingCharacters(ApplyInterfaceFont(mainTexts), mainTexts), std::vector<char32_t>{});
        auto window = Open("", "");
        EXPECT_EQ(ClippedCaptions(*window), std::vector<std::string>{}) << "main window";
        EXPECT_EQ(clippedEntries(*window), std::vector<std::string>{}) << "main window";
        // Captions may take at most a third of the editor's 840 pixels, that is 280, which leaves
        // the rest for the inputs.
        EXPECT_EQ(window->AddressBookPanel()->Editor()->CaptionWidth() <= 840 / 3, true);
        FieldPairList fields = {{"firstName", "First name"}, {"comp_city", "Company city"}};
        CSVExportFLTK dialog(500, 270, uitext::Tr("Export_DialogTitle", "Export data").c_str(), fields);
        Fl::check();
        EXPECT_EQ(ClippedCaptions(dialog), std::vector<std::string>{}) << "export dialog";
        dialog.hide();
        window->hide();
    }
    // Puts English back, because both the settings file and the language in force last beyond this
    // loop.
    ini.WriteValue(ini.SettingsFile(), "LANG_TEXT", "tallowpine_addressbook", "en-US");
    uitext::UseLanguageInForce();
}

// The run with the real windows: log in; while the main window is open the session ends at the
// endpoint, so the next request is refused; the main window closes and the login window comes
// back with an alert (and no failure is shown by the panel); a new login opens the main window
// again with the contacts; leaving ends the session at the endpoint.
TEST_F(MainWindowTest, AnEndedSessionBringsBackTheLoginWindowAndLeavingLogsOut)
{
    // Drops the session made by the fixture, so that the run has to get its own through the login
    // window.
    CClientSession::GetInstance().Clear();
    m_endpoint.StoreClsid(m_clsid);
    CEndpointClient endpointClient;
    CUserAccountsTable accounts(endpointClient);
    CCurl_Util downloader;
    LoginServices services;
    services.accounts = &accounts;
    services.downloader = &downloader;
    services.prompt = &m_prompt;
    RunScript run;
    RunFlowWindows windows;
    // The factory hands ownership to the run and keeps only a raw pointer for the driver. The
    // login window is bound to the fields of user, and the main window's factory below reads the
    // same fields.
    windows.login = [&](int w, int h, const std::string& title, LoggedInUser& user) -> std::unique_ptr<Fl_Window> {
        auto window = std::make_unique<CUserInfoFLTK>(w, h, title.c_str(), user.userId, user.serverFolder,
                                                      user.serverCfgFile, user.spareText, user.guiAttribute,
                                                      user.loggedIn, services);
        run.login = window.get();
        ++run.logins;
        return window;
    };
    windows.main = [&](int w, int h, const std::string& title, bool owner, const std::string& ownerColumn,
                       const LoggedInUser& user) -> std::unique_ptr<Fl_Window> {
        auto window = std::make_unique<CFLTKTabGUI>(w, h, title.c_str(), owner, ownerColumn, user.userId,
                                                    user.serverFolder, user.serverCfgFile, user.spareText,
                                                    user.guiAttribute, &m_prompt, &endpointClient);
        Ctallowpine_addressbook_GUI::Dialogs dialogs;
        // Kept apart from m_prompt.alerts, so the test can tell an alert raised by the panel from
        // one raised by the run.
        dialogs.alert = [&run](const std::string& text) { run.panelAlerts.push_back(text); };
        dialogs.ask = [](const std::string&) { return false; };
        window->AddressBookPanel()->SetDialogs(dialogs);
        run.main = window.get();
        ++run.mains;
        return window;
    };
    windows.logOut = [&accounts] { CClientAccount::LogOut(accounts); };
    windows.prompt = &m_prompt;

    // Acts on a window only while it is shown: the run deletes each window after it is hidden, and
    // the pointers are dropped before that.
    struct Driver {
        RunScript& run;
        int port;
        static void Step(void* data)
        {
            // The timer is set again only after Act returns. LogIn pumps the toolkit inside Act,
            // and with this order the nested waits cannot start a second Act in the middle of the
            // first.
            static_cast<Driver*>(data)->Act();
            Fl::repeat_timeout(0.05, Step, data);
        }
        void LogIn()
        {
            run.login->PasswordInput()->value("demo-password");
            run.login->LoginButton()->do_callback();
            for (int i = 0; i < 6000 && run.login->Busy(); ++i)
                Fl::wait(0.01);
            // A login window that is still shown means the login did not go through. It is hidden
            // so the run can go on to its end instead of waiting for the deadline.
            if (run.login->shown()) {
                ADD_FAILURE() << "the login failed";
                run.login->hide();
            }
            run.login = nullptr;
            ++run.step;
        }
        void Leave()
        {
            // Taken while the session is still alive: the token is needed to log out at the
            // endpoint and again at the end to check that it is refused.
            run.tokens.push_back(CClientSession::GetInstance().Token());
            run.totals.push_back(run.main->AddressBookPanel()->Total());
        }
        void Act()
        {
            // Guards against a hang. Hiding the windows until none is left lets the run's event
            // loop end, and the step in the message tells where it stopped.
            if (std::chrono::steady_clock::now() - run.start > std::chrono::seconds(60)) {
                ADD_FAILURE() << "the run did not end; step " << run.step;
                while (Fl_Window* window = Fl::first_window())
                    window->hide();
            } else if ((run.step == 0 || run.step == 2) && run.login && run.login->shown() && !run.login->Busy()) {
                LogIn();
            } else if (run.step == 1 && run.main && run.main->shown() && !run.main->AddressBookPanel()->Busy()) {
                // The session ends at the endpoint; the next page the panel asks for is refused.
                Leave();
                EXPECT_EQ(PostWithToken(port, "/api/example/logout", "", run.tokens.back()).status, 200);
                // The panel is kept in a local and the script moves on before the callback, since
                // the refused request can close the main window. In FLTK value() only selects the
                // entry, so do_callback() is what asks for the new page.
                Ctallowpine_addressbook_GUI* panel = run.main->AddressBookPanel();
                run.main = nullptr;
                ++run.step;
                panel->PageSizeChoice()->value(1);
                panel->PageSizeChoice()->do_callback();
            } else if (run.step == 3 && run.main && run.main->shown() && !run.main->AddressBookPanel()->Busy()) {
                Leave();
                run.main->hide();
                run.main = nullptr;
                ++run.step;
            }
        }
    } driver{run, m_endpoint.Port()};
    Fl::add_timeout(0.05, Driver::Step, &driver);
    RunApplication(windows);
    // Step always sets the timer again, so it is still pending when the run ends. Without this
    // call a later Fl::wait would use the driver after its stack frame is gone.
    Fl::remove_timeout(Driver::Step, &driver);

    EXPECT_EQ(run.step, 4);
    EXPECT_EQ(run.logins, 2);
    EXPECT_EQ(run.mains, 2);
    // The alert belongs to the return after the refused request only; the first login window and
    // the final leaving must not add another.
    EXPECT_EQ(std::count(m_prompt.alerts.begin(), m_prompt.alerts.end(), kSessionEndedAlert), 1)
        << ::testing::PrintToString(m_prompt.alerts);
    EXPECT_TRUE(run.panelAlerts.empty()) << ::testing::PrintToString(run.panelAlerts);
    EXPECT_EQ(run.totals, (std::vector<uint32_t>{12, 12}));
    ASSERT_EQ(run.tokens.size(), 2u);
    // Different tokens show that the second login got a session of its own and did not revive the
    // ended one.
    EXPECT_NE(run.tokens[0], run.tokens[1]);
    EXPECT_FALSE(CClientSession::GetInstance().Active());
    // Both sessions are over at the endpoint: the first was logged out by the test, the second by
    // the end of the run.
    EXPECT_EQ(StatusWithToken(run.tokens[0]), 401);
    EXPECT_EQ(StatusWithToken(run.tokens[1]), 401);
}

// Every way of leaving the main window (the exit button, the close box, Escape) first offers to
// save a contact being added: Save stores it and leaves, Discard leaves without it, Cancel stays
// in the editor. Without unsaved changes the exit question is asked, and its answer decides.
TEST_F(MainWindowTest, LeavingWithAnUnsavedContactAsksToSaveItOnEveryPath)
{
    using questiondialog::SaveAnswer;
    struct Path {
        const char* name;
        std::function<void(CFLTKTabGUI&)> leave;
    };
    // Each entry reaches the window by its own route, and all three are tried with each case
    // below, which makes 12 rounds.
    const Path paths[] = {
        {"exit button", [](CFLTKTabGUI& w) { w.ExitButton()->do_callback(); }},
        {"close box", [](CFLTKTabGUI& w) { w.do_callback(); }},
        {"Escape", [](CFLTKTabGUI& w) { PressKey(w, FL_Escape); }},
    };
    struct Case {
        bool typed;
        SaveAnswer answer;
        bool left;
        bool stored;
    };
    const Case cases[] = {
        {true, SaveAnswer::Save, true, true},
        {true, SaveAnswer::Discard, true, false},
        {true, SaveAnswer::Cancel, false, false},
        {false, SaveAnswer::Cancel, false, false}, // the exit question, answered No
    };
    int made = 0;
    for (const Path& path : paths)
        for (const Case& c : cases) {
            // The names Leaver1 to Leaver12 are unique because stored contacts stay at the
            // endpoint between rounds. The search below uses "=", so Leaver1 does not match
            // Leaver10.
            const std::string first = "Leaver" + std::to_string(++made);
            SCOPED_TRACE(std::string(path.name) + ", " + first);
            auto window = Open("", "");
            // The program's window callback, without the process exit that follows a Yes.
            window->callback([](Fl_Widget* w, void*) {
                if (ConfirmLeavingWindow(w))
                    w->hide();
            });
            window->show();
            Ctallowpine_addressbook_GUI& panel = *window->AddressBookPanel();
            std::vector<std::string> saveQuestions;
            Ctallowpine_addressbook_GUI::Dialogs dialogs;
            dialogs.alert = [](const std::string& text) { ADD_FAILURE() << "alert: " << text; };
            dialogs.askSave = [&](const std::string& question) {
                saveQuestions.push_back(question);
                return c.answer;
            };
            panel.SetDialogs(dialogs);
            // The editor is opened for adding in each round, even when nothing is typed. The last
            // case thereby shows that an untouched new contact does not count as unsaved.
            panel.OnAddNew();
            if (c.typed) {
                panel.Editor()->SetRowValue(panel.Editor()->FindRow("firstName"), first, 255);
                panel.Editor()->SetRowValue(panel.Editor()->FindRow("lastName"), "Brook", 255);
            }
            m_prompt.questions.clear();
            // No is set for the typed cases as well: an exit question asked after Save or Discard
            // would keep the window open and fail the round.
            m_prompt.answer = false;
            path.leave(*window);
            // Storing a contact can still be under way when leave returns, so the checks wait for
            // the panel. Hiding the window does not delete it, so the panel is still valid here.
            for (int i = 0; i < 3000 && panel.Busy(); ++i)
                Fl::wait(0.01);
            EXPECT_EQ(!window->shown(), c.left);
            if (c.typed) {
                EXPECT_EQ(saveQuestions, std::vector<std::string>{"Save changes to " + first + " Brook?"});
                EXPECT_TRUE(m_prompt.questions.empty());
            } else {
                EXPECT_TRUE(saveQuestions.empty());
                // The exit button has its own wording, while the close box and Escape share
                // ExitQuestion(). The std::string makes the comparison go by the text and not by
                // the pointer.
                EXPECT_EQ(m_prompt.questions, std::vector<std::string>{path.name == std::string("exit button")
                                                                             ? "Thanks for using application. \n Do you really want to exit? "
                                                                             : ExitQuestion()});
            }
            if (!c.left) {
                EXPECT_EQ(panel.Mode(), Ctallowpine_addressbook_GUI::PanelMode::AddNew);
            }
            ContactRowMap rows;
            Ctallowpine_addressbookTable table(*m_client);
            // Looks at the endpoint's data instead of the panel's own state. It is fatal, so a
            // failed query cannot pass for a contact that was not stored.
            ASSERT_TRUE(table.FindRecords("firstName", "=", first, rows));
            EXPECT_EQ(rows.size(), c.stored ? 1u : 0u);
        }
}
