// gtest before the toolkit's headers: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "LoginTestSupport.h"
#include "config/CUiTextCatalog.h"
#include "config/UiText.h"
#include "login/CFltkUserPrompt.h"
#include "login/CUserConfiguration.h"
#include "login/CUserInfoFLTK.h"
#include "net/CCurl_Util.h"
#include "net/CClientSession.h"
#include "remotedb/AutCodeUser.h"
#include "support/KeyEvents.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// Waits until the window's login or registration (which runs off the toolkit's thread) has ended.
void Settle(const CUserInfoFLTK& window)
{
    // Fl::wait returns early when an event arrives, so the 6000 rounds of 0.01 s are at most about
    // a minute. It also lets the toolkit handle what the working thread hands back. If the window
    // is still busy afterwards, Settle returns without a failure of its own, and the caller's next
    // expectations have to show it.
    for (int i = 0; i < 6000 && window.Busy(); ++i)
        Fl::wait(0.01);
}


// The login window against a real endpoint, driven through its callbacks.
class LoginWindowTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body. That matters here because BaseUrl,
    // Port and Stop dereference the server pointer that Running() tests first.
    void SetUp() override { ASSERT_TRUE(m_endpoint.Running()); }
    // The session is a singleton and outlives the fixture; without this a login made in one test
    // would still be there in the next.
    void TearDown() override { CClientSession::GetInstance().Clear(); }

    // Opens the window as the run flow does, with fresh server connections.
    std::unique_ptr<CUserInfoFLTK> Open()
    {
        // A window from an earlier Open must be gone by now, since its services point at the
        // objects replaced here. That is why tests that open two windows keep the first in a block
        // of its own.
        m_client = std::make_unique<CEndpointClient>();
        m_accounts = std::make_unique<CUserAccountsTable>(*m_client);
        m_downloader = std::make_unique<CCurl_Util>();
        LoginServices services;
        services.accounts = m_accounts.get();
        services.downloader = m_downloader.get();
        services.prompt = &m_prompt;
        // The id and the flag are reset so that a second window cannot pass its checks on the
        // first one's login. The strings are not reset: they keep what an earlier window left in
        // them.
        m_userId = 0;
        m_loggedIn = false;
        // As the run flow does before each window: the texts of this program folder's language.
        uitext::UseLanguageInForce();
        // The window reports through the members passed here: after a login the tests read the
        // user id, server folder, configuration and login flag from them. The members therefore
        // have to outlive the window, which is a local of the test body.
        auto window = std::make_unique<CUserInfoFLTK>(430, 480, "Velmora(Ver:1.019,Date:test)", m_userId,
                                                      m_serverFolder, m_serverCfg, m_spare, m_guiAttribute,
                                                      m_loggedIn, services);
        Settle(*window); // the account look-up
        Fl::check();
        return window;
    }

    // Fills in the registration with the password confirmed, presses Register and waits for it.
    static void Register(CUserInfoFLTK& window, const char* username, const char* password)
    {
        // Setting value() runs no callback in FLTK, so nothing happens until do_callback stands in
        // for the click. The window must be in registration mode, as ConfirmInput() is null in
        // login mode; callers assert the mode first. E-mail and mobile stay as they are.
        window.UserIdInput()->value(username);
        window.PasswordInput()->value(password);
        window.ConfirmInput()->value(password);
        window.LoginButton()->do_callback();
        Settle(window);
    }

    // Alerts pile up over all windows of a test, so an old one can still be the last. Tests that
    // need to know that nothing new was said clear the list before the step.
    std::string LastAlert() const { return m_prompt.alerts.empty() ? std::string() : m_prompt.alerts.back(); }

    // A real Enter key event, sent to the field with the keyboard focus as the toolkit sends it.
    static void PressEnter(Fl_Window& window, Fl_Widget& field)
    {
        // FLTK delivers key events to the widget that has the focus, so it is set first; otherwise
        // Enter would go to whichever field had it before.
        Fl::focus(&field);
        PressKey(window, FL_Enter);
    }

    // Declared first and thus destroyed last: the server process and its folders are still there
    // while the connection objects below are taken down.
    CLoginEndpoint m_endpoint;
    CRecordingPrompt m_prompt;
    std::unique_ptr<CUserAccountsTable> m_accounts;
    std::unique_ptr<CCurl_Util> m_downloader;
    std::unique_ptr<CEndpointClient> m_client;
    uint64_t m_userId = 0;
    std::string m_serverFolder, m_serverCfg, m_spare, m_guiAttribute;
    bool m_loggedIn = false;
};

} // namespace

// Registration checks the entries, creates the account and logs in to it: the main window follows
// with the account's default configuration. The next start opens the account in login mode.
TEST_F(LoginWindowTest, FirstStartRegistersAndLogsInThenTheNextStartLogsIn)
{
    // Copied before the first window although registration shows no language list or picture: the
    // second window, in login mode, is checked for both.
    m_endpoint.ShipLanguageDatabase();
    m_endpoint.ShipImages();
    {
        auto window = Open();
        // The new program folder is bound to no account, which gives registration mode. The mode
        // decides which widgets exist; getters of the others return null, so the mode and the
        // pointers are asserted before they are used.
        ASSERT_EQ(window->Mode(), CClientAccount::Mode::Registration);
        EXPECT_TRUE(window->shown());
        EXPECT_STREQ(window->LoginButton()->label(), "Register");
        ASSERT_NE(window->ConfirmInput(), nullptr);
        ASSERT_NE(window->EmailInput(), nullptr);
        ASSERT_NE(window->MobileInput(), nullptr);
        EXPECT_EQ(window->LanguageChoice(), nullptr);
        EXPECT_EQ(window->UpdateButton(), nullptr);
        EXPECT_EQ(window->UserIdInput()->x(), 80);
        EXPECT_EQ(window->ConfirmInput()->y(), 250);
        EXPECT_EQ(window->EmailInput()->y(), 300);
        EXPECT_EQ(window->MobileInput()->y(), 350);
        window->UserIdInput()->value("carol");
        window->PasswordInput()->value("Carol-pass");
        // One character short of the password. The password itself has 10 characters and passes
        // the minimum of 8, so the differing confirmation is the first fault found.
        window->ConfirmInput()->value("Carol-pas");
        window->EmailInput()->value("carol@example.org");
        window->MobileInput()->value("+351 900");
        window->LoginButton()->do_callback();
        Settle(*window);
        EXPECT_EQ(LastAlert(), "The password and its confirmation differ. Please type the same password in both fields.");
        EXPECT_FALSE(window->Registered());
        EXPECT_TRUE(window->shown());

        // Cleared so that an empty list proves the second attempt raised no alert. Just the
        // confirmation is typed again: a refused registration leaves the other entries in their
        // fields.
        m_prompt.alerts.clear();
        window->ConfirmInput()->value("Carol-pass");
        window->LoginButton()->do_callback();
        Settle(*window);
        EXPECT_TRUE(m_prompt.alerts.empty()) << LastAlert();
        EXPECT_TRUE(window->Registered());
        EXPECT_FALSE(window->shown());
        EXPECT_TRUE(m_loggedIn);
        // The endpoint picks the id of a registered account, so the test can ask only for a
        // nonzero one and for the same one in the session.
        EXPECT_GT(m_userId, 0u);
        EXPECT_EQ(CClientSession::GetInstance().UserId(), m_userId);
        // One slash here: a registered account gets this folder from the endpoint, while
        // ServerFolder(), with two, is what accounts made by CreateAccount carry.
        EXPECT_EQ(m_serverFolder, m_endpoint.BaseUrl() + "/Fennick");
        // The configuration comes out of the window still enciphered, and deciphering it takes the
        // id of the user it belongs to. Parse is asked for the tabs and the languages, the two
        // parts checked below.
        const CUserConfiguration configuration = CUserConfiguration::Parse(
            CUserConfiguration::Decipher(m_guiAttribute, m_userId), CUserConfiguration::kTabs | CUserConfiguration::kLanguages);
        EXPECT_TRUE(configuration.Complete()) << configuration.Error();
        EXPECT_TRUE(configuration.TabActive(CUserConfiguration::kAddressBookTab));
        EXPECT_FALSE(configuration.TabActive(CUserConfiguration::kFileVersionsTab));
    }
    // A CLSID written without braces has 8+4+4+4+12 digits and four hyphens, 36 characters. The
    // "Error" read for a client bound to no account would fail here too.
    ASSERT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey).size(), 36u);
    // Kept in a local because the next Open sets m_userId back to 0.
    const uint64_t carol = m_userId;
    // Logging out ends the session's login but leaves the client bound to the account, so the next
    // window opens in login mode with carol's name filled in.
    CClientAccount::LogOut(*m_accounts);

    // Has to be written before Open, which makes the catalogue read the language in force before
    // it builds the window.
    CIniFileAccess::GetInstance().WriteValue(m_endpoint.Program().File("AppConfig.ini"), "LANG_TEXT",
                                             "tallowpine_addressbook", "hi-IN");
    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
    EXPECT_STREQ(window->UserIdInput()->value(), "carol");
    // The stored language's texts, from the shipped language file.
    const CUiTextCatalog hindi(
        m_endpoint.Program().File("Window_apps_database/UserAppLanguage/hi-IN/tallowpine_addressbook.ini"));
    const std::string login = hindi.GetText(CUiTextCatalog::kGuiSection, "Login_Login", "Login");
    const std::string wrongPassword = hindi.GetText(CUiTextCatalog::kGuiSection, "Login_WrongPassword",
                                                    CUserInfoFLTK::kWrongPassword);
    // GetText gives back its third argument when a text is not found. A caption other than "Login"
    // shows that the Hindi file was really read and that the comparison below does not merely
    // match English with English.
    EXPECT_NE(login, "Login");
    EXPECT_EQ(OneLine(window->LoginButton()->label()), login);
    EXPECT_EQ(window->EmailInput(), nullptr);
    EXPECT_EQ(window->ConfirmInput(), nullptr);
    ASSERT_NE(window->LanguageChoice(), nullptr);
    EXPECT_EQ(window->LanguageChoice()->size(), 4); // three languages and the end mark
    // Entries count from 0 in the order English, Hindi, Russian, so 1 is the stored hi-IN.
    EXPECT_EQ(window->LanguageChoice()->value(), 1);
    EXPECT_TRUE(window->IsLanguageDbLoaded());
    EXPECT_NE(window->PictureBox()->image(), nullptr) << "images/login.jpg is shipped";

    // The password counts exactly as typed, and with the typed user name: another name with
    // carol's password is refused.
    const std::pair<const char*, const char*> refused[] = {
        {"carol", "carol-pass"}, {"carol", "Carol-pass "}, {"carol", ""}, {"somebody else", "Carol-pass"}};
    // Wrong case, a trailing blank, no password, and a wrong name with the right password. These
    // four refusals stay below the five failures after which the endpoint may make attempts wait,
    // so the correct login that follows is still checked.
    for (const auto& [name, password] : refused) {
        window->UserIdInput()->value(name);
        window->PasswordInput()->value(password);
        window->LoginButton()->do_callback();
        Settle(*window);
        EXPECT_EQ(LastAlert(), wrongPassword) << name << " " << password;
        EXPECT_TRUE(window->shown());
        EXPECT_FALSE(m_loggedIn);
    }
    // The last refused pair left "somebody else" in the field, so the name has to be typed again
    // along with the password.
    window->UserIdInput()->value("carol");
    window->PasswordInput()->value("Carol-pass");
    window->LoginButton()->do_callback();
    Settle(*window);
    EXPECT_TRUE(m_loggedIn);
    EXPECT_FALSE(window->shown());
    EXPECT_EQ(m_userId, carol);
    EXPECT_EQ(m_spare, "");
    EXPECT_EQ(CClientSession::GetInstance().UserId(), m_userId);
}

// Typing another account's name and its password logs in to that account and binds the client to
// it: the next start opens it, with no change to AppConfig.ini by hand.
TEST_F(LoginWindowTest, LoginWithAnotherAccountsNameBindsTheClientToIt)
{
    // The ids 7 and 8 are chosen by the test, so the id reported after the login tells which of
    // the two accounts was used.
    const std::string ann = m_endpoint.CreateAccount("ann", "Ann-pass-1", 7);
    const std::string bob = m_endpoint.CreateAccount("bob", "Bob-pass-1", 8);
    m_endpoint.StoreClsid(ann);
    // Needed for the login itself: without a language database the window refuses even the right
    // password with kNoLanguageDatabase.
    m_endpoint.ShipLanguageDatabase();
    {
        auto window = Open();
        ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
        EXPECT_STREQ(window->UserIdInput()->value(), "ann");
        // A name of blanks counts as no name and is refused before the password matters.
        window->UserIdInput()->value("  ");
        window->PasswordInput()->value("Bob-pass-1");
        window->LoginButton()->do_callback();
        Settle(*window);
        EXPECT_EQ(LastAlert(), "Please enter a user name in the User ID field.");
        // Blanks around the name are dropped before the look-up. The password is not typed again,
        // because the refused attempt left it in its field.
        window->UserIdInput()->value(" bob ");
        window->LoginButton()->do_callback();
        Settle(*window);
        EXPECT_TRUE(m_loggedIn) << LastAlert();
        EXPECT_EQ(m_userId, 8u);
        // The binding changes with the successful login: ann's CLSID, stored above, has been
        // replaced by bob's.
        EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), bob);
    }
    CClientAccount::LogOut(*m_accounts);
    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
    EXPECT_STREQ(window->UserIdInput()->value(), "bob");
}

// A registered account's configuration names the endpoint's language list: the first update of
// the new account fetches its languages.
TEST_F(LoginWindowTest, ARegisteredAccountsUpdateFetchesTheServersLanguages)
{
    {
        auto window = Open();
        ASSERT_EQ(window->Mode(), CClientAccount::Mode::Registration);
        // No language database is shipped in this test. Registration logs in all the same; it is
        // login mode that asks for one.
        Register(*window, "nina", "Nina-pass-1");
        ASSERT_TRUE(m_loggedIn) << LastAlert();
    }
    CClientAccount::LogOut(*m_accounts);
    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
    // Fl_Choice::size() is 0 without a menu, and otherwise counts the entries plus the end mark,
    // hence 4 for three languages after the update.
    EXPECT_EQ(window->LanguageChoice()->size(), 0);
    window->UpdateButton()->do_callback();
    Settle(*window);
    // Comparing the whole list also shows that the registration and both windows raised no other
    // alert.
    EXPECT_EQ(m_prompt.alerts,
              std::vector<std::string>{"Fetched 3 language files: English (US), Hindi (हिन्दी), Russian (Русский)."});
    EXPECT_EQ(window->LanguageChoice()->size(), 4);
}

// Goes through three refusals in one window: a wrong password, too many attempts, and a server
// that is gone. The stop comes last because nothing here starts the endpoint again.
TEST_F(LoginWindowTest, RefusedLoginsSayWhy)
{
    const std::string clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
    m_endpoint.StoreClsid(clsid);
    m_endpoint.ShipLanguageDatabase();
    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);

    // Wrong passwords, until the endpoint makes the attempts wait (after the first five at the
    // earliest); then even the right one is not checked, and the window shows the endpoint's text.
    window->PasswordInput()->value("wrong");
    // rfind(text, 0) == 0 means "begins with". If the sixth click is the first one made to wait,
    // the loop ends with attempts at 6. The check after it holds when the waiting text came by the
    // ninth click; at the tenth the counter is already 10.
    int attempts = 0;
    for (; attempts < 10 && LastAlert().rfind("Too many", 0) != 0; ++attempts) {
        window->LoginButton()->do_callback();
        Settle(*window);
        if (attempts < 5) {
            EXPECT_EQ(LastAlert(), CUserInfoFLTK::kWrongPassword) << attempts;
        }
    }
    EXPECT_LT(attempts, 10);
    window->PasswordInput()->value("demo-password");
    window->LoginButton()->do_callback();
    Settle(*window);
    EXPECT_EQ(LastAlert().rfind("Too many failed logins. Please wait ", 0), 0u) << LastAlert();
    // The text is the endpoint's own; a carriage return carried over from its answer would end up
    // in the alert.
    EXPECT_EQ(LastAlert().find("\r"), std::string::npos);
    EXPECT_FALSE(m_loggedIn);
    EXPECT_TRUE(window->shown());

    m_endpoint.Stop();
    // The password typed last is the right one, so what is told now is the missing server. The
    // alert has to name the address tried, doubled slashes included.
    window->LoginButton()->do_callback();
    Settle(*window);
    EXPECT_NE(LastAlert().find("did not answer"), std::string::npos) << LastAlert();
    EXPECT_NE(LastAlert().find(m_endpoint.BaseUrl() + "//api//example//login"), std::string::npos) << LastAlert();
    EXPECT_FALSE(m_loggedIn);
    EXPECT_FALSE(CClientSession::GetInstance().Active());
}

// The account exists on the server, but its CLSID is not stored in the program folder, so the
// window still offers registration.
TEST_F(LoginWindowTest, RegistrationWithATakenNameSaysSo)
{
    m_endpoint.CreateAccount("demo", "demo-password", 7);
    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Registration);
    Register(*window, "demo", "other-password");
    EXPECT_EQ(LastAlert(), envelope::kUserNameTaken);
    EXPECT_FALSE(window->Registered());
    EXPECT_TRUE(window->shown());
    // The key reads as "Error" while the client is bound to no account: a refused registration
    // must not bind it to the existing one.
    EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), "Error");
}

// One window goes the whole way: login refused for want of languages, update, change of language,
// login. The password is typed once and must survive the steps between.
TEST_F(LoginWindowTest, LanguageDatabaseUpdateDownloadsFromTheEndpoint)
{
    const std::string clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
    // The update takes the folder and the name of the language list from this document; an account
    // without one cannot update.
    m_endpoint.SetUserConfig("demo", m_endpoint.UserConfig());
    m_endpoint.StoreClsid(clsid);

    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
    EXPECT_EQ(window->LanguageChoice()->size(), 0);
    window->PasswordInput()->value("demo-password");
    window->LoginButton()->do_callback();
    Settle(*window);
    EXPECT_EQ(LastAlert(), CUserInfoFLTK::kNoLanguageDatabase);
    EXPECT_FALSE(m_loggedIn);

    m_prompt.alerts.clear();
    window->UpdateButton()->do_callback();
    Settle(*window);
    EXPECT_EQ(m_prompt.alerts,
              std::vector<std::string>{"Fetched 3 language files: English (US), Hindi (हिन्दी), Russian (Русский)."});
    EXPECT_EQ(window->LanguageChoice()->size(), 4);
    for (const char* code : {"en-US", "hi-IN", "ru-RU"})
        EXPECT_TRUE(fs::exists(m_endpoint.Program().File("Window_apps_database/UserAppLanguage/" + std::string(code) +
                                                         "/tallowpine_addressbook.ini")))
            << code;

    // The other language: its code is stored, and the next catalogue (the next panel) shows its captions.
    window->LanguageChoice()->value(1);
    // Setting value(1) just moves the selection to the second language. Storing the code is the
    // callback's work, so the test calls it as a user's choice would.
    window->LanguageChoice()->do_callback();
    EXPECT_EQ(m_endpoint.Setting("LANG_TEXT", "tallowpine_addressbook"), "hi-IN");
    // Built after the callback on purpose, since a new catalogue takes the file of the language
    // stored at that moment.
    const CUiTextCatalog texts;
    EXPECT_NE(texts.LanguageFilePath().find("hi-IN"), std::string::npos);
    const std::string edit = texts.GetText(CUiTextCatalog::kGuiSection, "Edit", "Edit");
    EXPECT_NE(edit, "Edit");
    EXPECT_FALSE(edit.empty());

    window->LoginButton()->do_callback();
    Settle(*window);
    EXPECT_TRUE(m_loggedIn);
    EXPECT_EQ(m_userId, 7u);
    EXPECT_EQ(m_serverFolder, m_endpoint.ServerFolder());
    EXPECT_FALSE(m_guiAttribute.empty());
}

// Each case gives the same account another configuration and opens a new window on it; the update
// must then raise exactly one alert that names the cause, and add no language.
TEST_F(LoginWindowTest, FailedUpdatesSayWhatWentWrong)
{
    const std::string clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
    m_endpoint.StoreClsid(clsid);
    std::string missingList = m_endpoint.UserConfig();
    // 22 is the length of the quoted file name: 20 characters and two quotes. If UserConfig
    // stopped naming that file, find would give npos and replace would throw instead of leaving
    // the list intact.
    missingList.replace(missingList.find("\"UserAppLanguage.json\""), 22, "\"Missing.json\"");
    struct Case {
        const char* name;
        std::string config; // empty: the account has none
        const char* said;
    };
    // The case without a configuration has to stay first, because what a later case stores remains
    // in the account. In the second, the four backslashes of the literal are two in the JSON text,
    // which JSON reads as one; the alert shows that single one.
    const Case cases[] = {
        {"no configuration", "", "no user configuration"},
        {"folder outside the program folder", m_endpoint.UserConfig("YES", "NO", "..\\\\outside"), "..\\outside"},
        {"list missing on the server", missingList, "Missing.json could not be downloaded"},
    };
    for (const Case& c : cases) {
        if (!c.config.empty())
            m_endpoint.SetUserConfig("demo", c.config);
        auto window = Open();
        ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login) << c.name;
        // Cleared after Open, so the count of one covers the update alone.
        m_prompt.alerts.clear();
        window->UpdateButton()->do_callback();
        Settle(*window);
        ASSERT_EQ(m_prompt.alerts.size(), 1u) << c.name;
        EXPECT_NE(LastAlert().find(c.said), std::string::npos) << c.name << ": " << LastAlert();
        EXPECT_EQ(window->LanguageChoice()->size(), 0) << c.name;
    }
    // The path leads to a folder beside the program folder; refusing it must also mean that
    // nothing was created there.
    EXPECT_FALSE(fs::exists(m_endpoint.Program().File("../outside")));
}

// The first part answers the exit question with no and then yes; the second opens a window after
// the server has stopped.
TEST_F(LoginWindowTest, ExitAsksAndUnreachableServerLeavesOnlyExit)
{
    const std::string clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
    m_endpoint.StoreClsid(clsid);
    {
        auto window = Open();
        // No decide function is set, so the prompt gives this answer to any question.
        m_prompt.answer = false;
        window->ExitButton()->do_callback();
        ASSERT_EQ(m_prompt.questions.size(), 1u);
        EXPECT_EQ(m_prompt.questions[0].rfind("Do you want to exit application?\n", 0), 0u);
        EXPECT_NE(m_prompt.questions[0].find(m_endpoint.BaseUrl()), std::string::npos) << m_prompt.questions[0];
        EXPECT_TRUE(window->shown());
        m_prompt.answer = true;
        window->ExitButton()->do_callback();
        EXPECT_FALSE(window->shown());
        EXPECT_FALSE(m_loggedIn);
    }

    // Stopped before Open, since the account is looked up while the window opens. The CLSID is
    // still stored, so the client is not taken for a new one: the mode is LookupFailed, not
    // Registration.
    m_endpoint.Stop();
    auto window = Open();
    EXPECT_EQ(window->Mode(), CClientAccount::Mode::LookupFailed);
    EXPECT_EQ(window->LoginButton(), nullptr);
    EXPECT_EQ(window->LanguageChoice(), nullptr);
    EXPECT_EQ(window->UserIdInput(), nullptr);
    ASSERT_NE(window->ExitButton(), nullptr);
    ASSERT_NE(window->MessageBox(), nullptr);
    // The message may be broken into lines to fit, so it is compared with the breaks read as
    // blanks.
    EXPECT_NE(OneLine(window->MessageBox()->label()).find("could not be read from the server"), std::string::npos);
    EXPECT_EQ(ClippedCaptions(*window), std::vector<std::string>{});
}

// Enter in the password field presses the window's button: in registration mode once the
// confirmation is typed (before, it moves there; Enter in the confirmation registers), in login
// mode at once, where the password field has the focus from the start. Enter elsewhere does not.
TEST_F(LoginWindowTest, EnterInThePasswordFieldPressesTheButton)
{
    m_endpoint.ShipLanguageDatabase();
    {
        auto window = Open();
        ASSERT_EQ(window->Mode(), CClientAccount::Mode::Registration);
        window->UserIdInput()->value("dora");
        window->PasswordInput()->value("Dora-pass");
        PressEnter(*window, *window->PasswordInput());
        // The confirmation is still empty, so Enter moves the focus there. No alert and no running
        // work show that the button was not pressed.
        EXPECT_EQ(Fl::focus(), window->ConfirmInput());
        EXPECT_TRUE(m_prompt.alerts.empty()) << LastAlert();
        EXPECT_FALSE(window->Busy());
        window->ConfirmInput()->value("Dora-pass");
        PressEnter(*window, *window->ConfirmInput());
        Settle(*window);
        EXPECT_TRUE(window->Registered()) << LastAlert();
        EXPECT_FALSE(window->shown());
    }
    CClientAccount::LogOut(*m_accounts);

    auto window = Open();
    ASSERT_EQ(window->Mode(), CClientAccount::Mode::Login);
    EXPECT_EQ(Fl::focus(), window->PasswordInput());
    window->PasswordInput()->value("Dora-pass");
    m_prompt.alerts.clear();
    PressEnter(*window, *window->UserIdInput());
    EXPECT_TRUE(m_prompt.alerts.empty()) << LastAlert();
    EXPECT_FALSE(m_loggedIn);

    // The wrong case comes first: its refusal proves that Enter pressed the button, and the window
    // stays open for the right password.
    window->PasswordInput()->value("dora-pass");
    PressEnter(*window, *window->PasswordInput());
    Settle(*window);
    EXPECT_EQ(LastAlert(), CUserInfoFLTK::kWrongPassword);
    EXPECT_TRUE(window->shown());
    window->PasswordInput()->value("Dora-pass");
    PressEnter(*window, *window->PasswordInput());
    Settle(*window);
    EXPECT_TRUE(m_loggedIn);
    EXPECT_FALSE(window->shown());
}

// The window keeps its size in every language. In English it is laid out as designed; in a
// language with longer texts the inputs move right for their labels, the buttons widen, and what
// still has no room is broken into lines or drawn smaller: no caption is cut, nothing overlaps.
TEST_F(LoginWindowTest, EveryCaptionFitsInEnglishAndInALanguageWithLongerTexts)
{
    // FLTK takes the "&" in a button's label as the mark of a shortcut letter. label() still
    // returns it, so the comparison further down includes it.
    const std::vector<std::pair<std::string, std::string>> russian = {
        {"Login_UserId", "Имя пользователя:"},
        {"Login_Password", "Пароль:"},
        {"Login_Confirm", "Повторите пароль:"},
        {"Login_Email", "Электронная почта:"},
        {"Login_Mobile", "Номер мобильного телефона:"},
        {"Login_Language", "Язык интерфейса:"},
        {"Login_LanguageUpdate", "&Загрузить базу языков с сервера (обновление через Интернет)"},
        {"Login_Login", "Войти"},
        {"Login_Register", "Зарегистрироваться"},
        {"Login_Exit", "Выйти из программы"},
    };
    const std::string clsid = m_endpoint.CreateAccount("demo", "demo-password", 7);
    m_endpoint.ShipLanguageDatabase();
    // English has to come first: UseLanguage stores ru-RU as the language in force, and nothing in
    // the loop sets it back.
    for (const bool longer : {false, true}) {
        if (longer)
            UseLanguage(m_endpoint.Program().Path(), "ru-RU", russian);
        for (const bool login : {false, true}) {
            const std::string what = std::string(longer ? "ru-RU" : "en-US") + (login ? " login" : " registration");
            // An empty CLSID unbinds the client and brings up registration mode, so both modes can
            // be laid out in turn from one program folder.
            m_endpoint.StoreClsid(login ? clsid : "");
            auto window = Open();
            ASSERT_EQ(window->Mode(), login ? CClientAccount::Mode::Login : CClientAccount::Mode::Registration);
            EXPECT_EQ(window->w(), 430);
            EXPECT_EQ(window->h(), 480);
            EXPECT_EQ(ClippedCaptions(*window), std::vector<std::string>{}) << what;
            EXPECT_EQ(OverlappingWidgets(*window), std::vector<std::string>{}) << what;
            // User ID and password exist in both modes. Of the four others registration adds three
            // and login one, so the column has five or three fields, and all must share one left
            // edge.
            std::vector<Fl_Widget*> column = {window->UserIdInput(), window->PasswordInput()};
            for (Fl_Widget* widget : std::vector<Fl_Widget*>{window->ConfirmInput(), window->EmailInput(),
                                                             window->MobileInput(), window->LanguageChoice()})
                if (widget)
                    column.push_back(widget);
            for (Fl_Widget* widget : column)
                EXPECT_EQ(widget->x(), column[0]->x()) << what << " " << OneLine(widget->label());
            // The designed English positions. The inputs end at 80 + 315 = 395, the edge that the
            // translated layout is held to below.
            if (!longer) {
                EXPECT_EQ(window->UserIdInput()->x(), 80);
                EXPECT_EQ(window->UserIdInput()->w(), 315);
                EXPECT_EQ(window->LoginButton()->x(), 110);
                EXPECT_EQ(window->LoginButton()->w(), 175);
                EXPECT_EQ(window->ExitButton()->x(), 340);
                EXPECT_EQ(window->ExitButton()->w(), 75);
                if (login) {
                    EXPECT_EQ(window->UpdateButton()->x(), 110);
                    EXPECT_EQ(window->UpdateButton()->w(), 300);
                }
                continue;
            }
            // The inputs give up width on the left and keep their right edge: one moved to x 120
            // would have to be 275 wide to end at 395 again.
            EXPECT_GT(window->UserIdInput()->x(), 80) << what;
            EXPECT_EQ(window->UserIdInput()->x() + window->UserIdInput()->w(), 395) << what;
            EXPECT_EQ(OneLine(window->UserIdInput()->label()), "Имя пользователя:");
            EXPECT_EQ(OneLine(window->ExitButton()->label()), "Выйти из программы");
            EXPECT_EQ(OneLine(window->LoginButton()->label()), login ? "Войти" : "Зарегистрироваться");
            if (login) {
                EXPECT_EQ(OneLine(window->UpdateButton()->label()),
                          "&Загрузить базу языков с сервера (обновление через Интернет)");
            } else {
                EXPECT_EQ(OneLine(window->MobileInput()->label()), "Номер мобильного телефона:");
            }
        }
    }
}

// The toolkit would draw what follows an "@" as a symbol: an alert shows such a text whole.
TEST(FltkUserPrompt, AnAlertShowsATextWithAnAtSignWhole)
{
    const std::string text = "Please enter an e-mail address of the form name@example.org, or leave Email empty.";
    // Static because a timeout callback is a plain function pointer: the lambda can capture
    // nothing and reaches these without it.
    static std::string shownWidth, textWidth; // measured while the alert is open
    shownWidth = textWidth = "none";
    static const std::string* wanted = &text;
    // Has to be set before Alert, which does not return until its window closes. The callback runs
    // from the alert's own event loop, measures the text there and closes it.
    Fl::add_timeout(0.3, [](void*) {
        Fl_Window* alert = Fl::first_window();
        for (int i = 0; alert && i < alert->children(); ++i) {
            const Fl_Widget* child = alert->child(i);
            if (!child->label() || std::string(child->label()).find("example") == std::string::npos)
                continue;
            // Both measurements use the font set here, so it must be the label's own for the
            // widths to be comparable.
            fl_font(child->labelfont(), child->labelsize());
            // A width of 0 on entry tells fl_measure not to wrap. It reads "@" as drawing does,
            // with "@@" as one sign, while fl_width takes the text literally; the two agree when
            // the alert shows each character.
            int w = 0, h = 0;
            fl_measure(child->label(), w, h);
            shownWidth = std::to_string(w);
            // fl_width gives a fraction, fl_measure whole pixels; adding 0.5 before the cast
            // rounds, so that 412.6 becomes 413.
            textWidth = std::to_string(static_cast<int>(fl_width(wanted->c_str()) + 0.5));
        }
        // Hiding the window ends the alert's loop; without it Alert would wait for a click and the
        // test would hang.
        if (alert)
            alert->hide();
    });
    CFltkUserPrompt::GetInstance().Alert(text);
    EXPECT_EQ(shownWidth, textWidth);
}
