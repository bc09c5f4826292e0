#include "login/CUserInfoFLTK.h"

#include "config/CFltkLanguageChoice.h"
#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "contacts/ContactRecord.h"
#include "log/CFileLogMsg.h"
#include "login/CFltkUserPrompt.h"
#include "login/CLanguageDatabaseUpdate.h"
#include "login/RegistrationChecks.h"
#include "net/CCurl_Util.h"
#include "widgets/CaptionFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Secret_Input.H>
#include <boost/algorithm/string/trim.hpp>
#include <functional>
#include <vector>

namespace {

// The Exit button's place before its caption is fitted.
constexpr int kExitX = 340;
constexpr int kExitY = 430;
constexpr int kExitW = 75;
constexpr int kExitH = 30;

constexpr int kPictureWidth = 362;
constexpr int kPictureHeight = 120;
// Where captions may take room: the picture's left edge, the inputs' right edges, and the furthest
// the inputs move right for their labels (they keep at least 215 pixels).
constexpr int kLeftEdge = 25;
constexpr int kRightEdge = 410;
constexpr int kButtonRowRight = 415;
constexpr int kLabelColumnLimit = 180;

void SetLabel(Fl_Widget* widget, const std::string& text)
{
    widget->copy_label(text.c_str());
}

// The user's message for a login that did not succeed.
std::string RefusalText(LoginOutcome outcome, const std::string& message)
{
    return outcome == LoginOutcome::WrongPassword ? uitext::Tr("Login_WrongPassword", "Please provide valid password!")
                                                  : message;
}

} // namespace

// Shows the window with its picture and Exit button, then looks the client's account up off the
// toolkit's thread and builds the mode the answer decides: login mode when the client's stored
// CLSID names an account, registration mode when it names none (or none is stored), and only the
// Exit button with an explanation when the server gave no readable answer.
CUserInfoFLTK::CUserInfoFLTK(int W, int H, const char* title, uint64_t& userId, std::string& serverFolder,
                             std::string& serverCfgFile, std::string& spareText, std::string& guiAttribute,
                             bool& loggedIn, const LoginServices& services)
    : Fl_Window(W, H),
      m_accounts(services.accounts ? *services.accounts : CUserAccountsTable::GetInstance()),
      m_downloader(services.downloader ? *services.downloader : CCurl_Util::GetDownloadInstance()),
      m_prompt(services.prompt ? *services.prompt : CFltkUserPrompt::GetInstance()),
      m_client(m_accounts),
      m_languages(m_downloader),
      m_outUserId(userId),
      m_outServerFolder(serverFolder),
      m_outServerCfgFile(serverCfgFile),
      m_outSpareText(spareText),
      m_outGuiAttribute(guiAttribute),
      m_outLoggedIn(loggedIn)
{
    copy_label(title);
    m_picture = new Fl_Box(25, 10, kPictureWidth, kPictureHeight);
    m_picture->box(FL_BORDER_BOX);

    m_exit = new Fl_Button(kExitX, kExitY, kExitW, kExitH);
    SetLabel(m_exit, uitext::Tr("Login_Exit", "Exit"));
    m_exit->callback(ExitCallback, this);
    FitCaptions();

    const std::string picture = CIniFileAccess::GetInstance().GetAppFolder() + "//images//login.jpg";
    Fl_JPEG_Image loaded(picture.c_str());
    if (loaded.w() > 0 && loaded.h() > 0) {
        m_pictureImage.reset(loaded.copy(kPictureWidth, kPictureHeight));
        m_picture->image(m_pictureImage.get());
    }

    end();
    m_requests.SetCancelHook([this] { m_accounts.Client().CancelRequests(); });
    m_requests.SetBusyHook([this](bool busy) { ShowBusy(busy); });
    // Fixed size, no maximising.
    size_range(W, H, W, H);
    set_modal();
    show();
    // The look-up has its time limit; Exit ends the window meanwhile.
    auto opening = std::make_shared<CClientAccount::Opening>();
    CClientAccount* client = &m_client;
    m_cancellable = false;
    m_requests.Start([client, opening](const std::atomic<bool>&) { *opening = client->Open(); },
                     [this, opening] { ShowOpening(*opening); });
}

void CUserInfoFLTK::ShowOpening(CClientAccount::Opening& opening)
{
    m_mode = opening.mode;
    m_rows = std::move(opening.rows);
    begin();
    switch (m_mode) {
    case CClientAccount::Mode::Login:
        BuildLoginMode(m_rows.begin()->second);
        break;
    case CClientAccount::Mode::Registration:
        BuildRegistrationMode();
        break;
    case CClientAccount::Mode::LookupFailed:
        ShowLookupFailure(opening.error);
        break;
    }
    end();
    // The captions are fitted again with the mode's buttons, from the Exit button's own place.
    m_exit->resize(kExitX, kExitY, kExitW, kExitH);
    FitCaptions();
    redraw();
    // In login mode only the password is typed; Enter then logs in.
    if (m_mode == CClientAccount::Mode::Login)
        m_password->take_focus();
}

CUserInfoFLTK::~CUserInfoFLTK()
{
    if (m_picture)
        m_picture->image(nullptr);
}

void CUserInfoFLTK::BuildLoginMode(const UserAccount& account)
{
    BuildAccountInputs();
    m_userId->value(FixedText(account.username, sizeof(account.username)).c_str());
    m_userId->copy_tooltip(
        uitext::Tr("Login_UserIdTip", "To log in to another account, type its user name here.").c_str());
    m_serverFolder = account.user_server_folder;
    m_password->copy_tooltip(uitext::Tr("Login_PasswordTip", "Type your password and press Enter to log in.").c_str());

    m_languageChoice = new Fl_Choice(80, 350, 330, 30);
    SetLabel(m_languageChoice, uitext::Tr("Login_Language", "Language:"));
    m_languageChoice->copy_tooltip(
        uitext::Tr("Login_LanguageTip", "The language of the program's texts, from the next window on.").c_str());
    m_languageChoice->callback(LanguageCallback, this);
    const std::string listPath = CLanguageList::DefaultListPath();
    CFltkLanguageChoice choice(*m_languageChoice);
    if (!m_languages.LoadLanguageList("", listPath, false, &choice))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::CUserInfoFLTK::no language list at %s",
                                               listPath.c_str());

    m_update = new Fl_Button(110, 390, 300, 30);
    SetLabel(m_update, uitext::Tr("Login_LanguageUpdate", "&Online Language database Update"));
    const std::string updateTip =
        uitext::Tr("Login_LanguageUpdateTip", "Fetch the languages named in your account, with their files, from the server.");
    m_update->copy_tooltip(updateTip.c_str());
    m_update->callback(UpdateCallback, this);
}

void CUserInfoFLTK::BuildRegistrationMode()
{
    UserAccount limits;
    BuildAccountInputs();
    m_userId->maximum_size(sizeof(limits.username) - 1);
    m_password->maximum_size(sizeof(limits.password) - 1);
    const std::string passwordTip =
        uitext::Tr("Login_NewPasswordTip", "Choose a password of at least {1} characters and type it again under Confirm.");
    m_password->copy_tooltip(
        uitext::Format(passwordTip, {std::to_string(registration::kMinPasswordCharacters)}).c_str());
    m_confirm = new Fl_Secret_Input(80, 250, 315, 30);
    SetLabel(m_confirm, uitext::Tr("Login_Confirm", "Confirm"));
    m_confirm->maximum_size(sizeof(limits.password) - 1);
    m_confirm->copy_tooltip(uitext::Tr("Login_ConfirmTip", "Type the password again; Enter creates the account.").c_str());
    m_confirm->when(FL_WHEN_ENTER_KEY_ALWAYS);
    m_confirm->callback(LoginCallback, this);
    m_email = new Fl_Input(80, 300, 315, 30);
    SetLabel(m_email, uitext::Tr("Login_Email", "Email"));
    m_email->maximum_size(sizeof(limits.email) - 1);
    m_email->copy_tooltip(uitext::Tr("Login_EmailTip", "Optional: your e-mail address.").c_str());
    m_mobile = new Fl_Input(80, 350, 315, 30);
    SetLabel(m_mobile, uitext::Tr("Login_Mobile", "Mobile No:"));
    m_mobile->maximum_size(sizeof(limits.mobnumber) - 1);
    m_mobile->copy_tooltip(uitext::Tr("Login_MobileTip", "Optional: digits, blanks and + - ( ) /.").c_str());
    SetLabel(m_login, uitext::Tr("Login_Register", "Register"));
}

// The inputs and the button of both modes; Enter in the password field presses the button (in
// registration mode once the confirmation is typed).
void CUserInfoFLTK::BuildAccountInputs()
{
    m_userId = new Fl_Input(80, 150, 315, 36);
    SetLabel(m_userId, uitext::Tr("Login_UserId", "User ID:"));
    m_password = new Fl_Secret_Input(80, 200, 315, 36);
    SetLabel(m_password, uitext::Tr("Login_Password", "Password"));
    m_password->when(FL_WHEN_ENTER_KEY_ALWAYS);
    m_password->callback(PasswordCallback, this);
    m_login = new Fl_Button(110, 430, 175, 30);
    SetLabel(m_login, uitext::Tr("Login_Login", "Login"));
    m_login->callback(LoginCallback, this);
}

// Makes every caption fit the window: the inputs move right for long labels, the buttons widen
// into the room beside them, and the failure message gets smaller when it needs more lines.
void CUserInfoFLTK::FitCaptions()
{
    captionfit::AlignLabelColumn({m_userId, m_password, m_confirm, m_email, m_mobile, m_languageChoice},
                                 kLabelColumnLimit);
    if (m_update)
        captionfit::FitRow({m_update}, kLeftEdge, kRightEdge);
    std::vector<Fl_Widget*> buttons;
    if (m_login)
        buttons.push_back(m_login);
    buttons.push_back(m_exit);
    captionfit::FitRow(buttons, kLeftEdge, kButtonRowRight);
    if (m_message && !captionfit::FitsInside(*m_message))
        captionfit::FitInside(*m_message);
}

void CUserInfoFLTK::ShowLookupFailure(const std::string& error)
{
    m_message = new Fl_Box(25, 150, 385, 200);
    m_message->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
    m_message->labelcolor(FL_DARK_RED);
    m_message->copy_label(error.c_str());
}

// Login mode: refuses while no language can be chosen; otherwise logs in at the endpoint with the
// typed user name (the opened account's unless another is typed) and password and, when that
// succeeds, hands the account's values over and hides the window. Registration mode: see
// Register. Both run off the toolkit's thread.
void CUserInfoFLTK::OnLogin()
{
    if (m_mode == CClientAccount::Mode::Registration) {
        Register();
        return;
    }
    if (m_mode != CClientAccount::Mode::Login)
        return;
    if (m_languageChoice->size() < 2) {
        m_prompt.Alert(uitext::Tr("Login_NoLanguageDatabase", "Please downalod Language database."));
        return;
    }
    if (Busy())
        return;
    // Registration refuses names with blanks at either end, so none are meant.
    const std::string username = boost::algorithm::trim_copy(std::string(m_userId->value()));
    if (username.empty()) {
        m_prompt.Alert(uitext::Tr("Login_UserNameMissing", "Please enter a user name in the User ID field."));
        return;
    }
    struct Attempt {
        std::string username;
        std::string password;
        UserAccount account;
        std::string message;
        LoginOutcome outcome = LoginOutcome::NoAnswer;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->username = username;
    attempt->password = m_password->value();
    CClientAccount* client = &m_client;
    m_cancellable = true;
    m_requests.Start(
        [client, attempt](const std::atomic<bool>&) {
            attempt->outcome =
                client->LogIn(attempt->username, attempt->password, attempt->account, attempt->message);
        },
        [this, attempt] { LoggedIn(attempt->outcome, attempt->account, attempt->message); });
}

// Checks the entries, creates the account and logs in to it, so that the main window follows. When
// the account was created but the login failed, says so and hides the window: the next start
// opens the new account in login mode.
void CUserInfoFLTK::Register()
{
    if (Busy())
        return;
    struct Registration {
        CClientAccount::NewAccount input;
        std::string clsid;
        uint32_t userId = 0;
        std::string error;
        bool ok = false;
        UserAccount account;
        std::string message;
        LoginOutcome outcome = LoginOutcome::NoAnswer;
    };
    auto registration = std::make_shared<Registration>();
    CClientAccount::NewAccount& input = registration->input;
    input.username = m_userId->value();
    input.password = m_password->value();
    input.confirmation = m_confirm->value();
    input.email = m_email->value();
    input.mobile = m_mobile->value();
    if (const auto fault = registration::FirstFault(input)) {
        m_prompt.Alert(*fault);
        return;
    }
    CClientAccount* client = &m_client;
    m_cancellable = true;
    m_requests.Start(
        [client, registration](const std::atomic<bool>& cancelled) {
            Registration& r = *registration;
            r.ok = client->Register(r.input, r.clsid, r.userId, r.error);
            if (r.ok && !cancelled)
                r.outcome = client->LogIn(r.input.username, r.input.password, r.account, r.message);
        },
        [this, registration] {
            const Registration& r = *registration;
            if (!r.ok) {
                m_prompt.Alert(r.error);
                return;
            }
            m_registered = true;
            if (r.outcome == LoginOutcome::LoggedIn) {
                LoggedIn(r.outcome, r.account, r.message);
                return;
            }
            const std::string created = uitext::Tr(
                "Login_RegisteredNotLoggedIn",
                "Your account \"{1}\" has been created, but the login failed: {2}\nStart the program again and log in with your password.");
            m_prompt.Alert(uitext::Format(created, {r.input.username, RefusalText(r.outcome, r.message)}));
            hide();
        });
}

// What a login came to: a wrong password or a refusal is shown; a login hands the account's values
// over and hides the window.
void CUserInfoFLTK::LoggedIn(LoginOutcome outcome, const UserAccount& account, const std::string& message)
{
    if (outcome != LoginOutcome::LoggedIn) {
        m_prompt.Alert(RefusalText(outcome, message));
        return;
    }
    m_outUserId = account.user_id;
    m_outServerFolder = account.user_server_folder;
    m_outServerCfgFile = account.server_cfg_file;
    if (!account.gui_attribute.empty())
        m_outGuiAttribute = account.gui_attribute;
    m_outLoggedIn = true;
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::OnLogin::user %u logged in",
                                           static_cast<unsigned>(account.user_id & 0xFFFFFFFFu));
    hide();
}

void CUserInfoFLTK::OnPasswordEnter()
{
    if (m_mode == CClientAccount::Mode::Registration && m_confirm && !*m_confirm->value()) {
        m_confirm->take_focus();
        return;
    }
    OnLogin();
}

// While a login or an update is slow the busy cursor shows and the buttons wait.
void CUserInfoFLTK::ShowBusy(bool busy)
{
    cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
    for (Fl_Widget* button : {static_cast<Fl_Widget*>(m_login), static_cast<Fl_Widget*>(m_update)})
        if (button)
            busy ? button->deactivate() : button->activate();
}

// Escape while a login is outstanding stops waiting for it (the window stays). A language update
// is not cancelled: it changes the language list as it goes, and its downloads have their limits.
int CUserInfoFLTK::handle(int event)
{
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape && Busy() && m_cancellable) {
        m_requests.Cancel();
        return 1;
    }
    return Fl_Window::handle(event);
}

void CUserInfoFLTK::OnLanguageChosen()
{
    // The list is being replaced by an update: the choice is read again when it ends.
    if (Busy())
        return;
    const int index = m_languageChoice->value();
    const auto& languages = m_languages.Languages();
    if (index < 0 || static_cast<size_t>(index) >= languages.size())
        return;
    if (!m_languages.ChooseLanguage(languages[static_cast<size_t>(index)].first))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::OnLanguageChosen::%s", "not stored");
}

// Fetches the language lists that the account's user configuration names, with their language
// files, and refills the choice; tells the user what went wrong otherwise.
void CUserInfoFLTK::OnLanguageDatabaseUpdate()
{
    if (m_mode != CClientAccount::Mode::Login || Busy())
        return;
    // What the update does to the language choice is recorded on the request thread and done to
    // the choice here, on the toolkit's thread, when it has ended.
    class CRecordedChoice : public ILanguageChoice {
    public:
        void Clear() override { m_steps.push_back([](ILanguageChoice& c) { c.Clear(); }); }
        void Add(const std::string& name) override { m_steps.push_back([name](ILanguageChoice& c) { c.Add(name); }); }
        void Select(int index) override { m_steps.push_back([index](ILanguageChoice& c) { c.Select(index); }); }
        void ReplayOn(ILanguageChoice& choice) const
        {
            for (const auto& step : m_steps)
                step(choice);
        }

    private:
        std::vector<std::function<void(ILanguageChoice&)>> m_steps;
    };
    struct Update {
        std::string guiAttribute;
        uint64_t userId = 0;
        std::string serverFolder;
        CRecordedChoice choice;
        bool ok = false;
        std::string error;
        std::string report;
    };
    auto update = std::make_shared<Update>();
    const UserAccount& account = m_rows.begin()->second;
    update->guiAttribute = account.gui_attribute;
    update->userId = account.user_id;
    update->serverFolder = m_serverFolder;
    CLanguageList* languages = &m_languages;
    IDataFileDownloader* downloader = &m_downloader;
    m_cancellable = false;
    m_requests.Start(
        [update, languages, downloader](const std::atomic<bool>&) {
            CLanguageDatabaseUpdate run(*languages, *downloader);
            update->ok = run.Update(update->guiAttribute, update->userId, update->serverFolder, &update->choice,
                                    update->error);
            update->report = run.Report();
        },
        [this, update] {
            m_serverFolder = update->serverFolder;
            CFltkLanguageChoice choice(*m_languageChoice);
            update->choice.ReplayOn(choice);
            m_languageChoice->redraw();
            if (!update->ok) {
                m_prompt.Alert(update->error);
                return;
            }
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::OnLanguageDatabaseUpdate::%s",
                                                   update->report.c_str());
            m_prompt.Alert(update->report);
        });
}

bool CUserInfoFLTK::FetchLanguageDatabase(const std::string& localFolder, const std::string& remoteFolder,
                                          const std::string& remoteFileName, const std::string& localFileName,
                                          Fl_Choice* choice)
{
    CLanguageDatabaseUpdate update(m_languages, m_downloader);
    std::string error;
    if (choice) {
        CFltkLanguageChoice adapter(*choice);
        return update.FetchLanguageDatabase(m_serverFolder, localFolder, remoteFolder, remoteFileName, localFileName,
                                            &adapter, error);
    }
    return update.FetchLanguageDatabase(m_serverFolder, localFolder, remoteFolder, remoteFileName, localFileName,
                                        nullptr, error);
}

std::string CUserInfoFLTK::UpdatePlace() const
{
    const std::string settings = CClientAccount::DefaultSettingsFile();
    const std::string url = CIniFileAccess::GetInstance().ReadValue(settings, "HTTP_SERVER_DATA", "HttpURL");
    if (IsIniFailure(url) || url.empty())
        return uitext::Tr("Login_UpdatesFromAdministrator",
                          "Program updates are available from the administrator of your server.");
    return uitext::Format(uitext::Tr("Login_UpdatesFromServer", "Program updates can be downloaded from your server at {1}."),
                          {url});
}

// Asks before leaving; on "Yes" the window hides without a login, which ends the run.
void CUserInfoFLTK::OnExit()
{
    if (!m_prompt.AskYesNo(uitext::Tr("Question_ExitApplication", "Do you want to exit application?") + "\n" +
                           UpdatePlace()))
        return;
    hide();
}

void CUserInfoFLTK::LoginCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnLogin();
}

void CUserInfoFLTK::PasswordCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnPasswordEnter();
}

void CUserInfoFLTK::LanguageCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnLanguageChosen();
}

void CUserInfoFLTK::UpdateCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnLanguageDatabaseUpdate();
}

void CUserInfoFLTK::ExitCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnExit();
}
