#include "login/CUserInfoFLTK.h"

#include "addressbook/ContactRecord.h"
#include "config/CFltkLanguageChoice.h"
#include "config/CIniFileAccess.h"
#include "log/CFileLogMsg.h"
#include "login/CFltkUserPrompt.h"
#include "login/CLanguageDatabaseUpdate.h"
#include "net/CCurl_Util.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Secret_Input.H>

namespace {

constexpr int kPictureWidth = 362;
constexpr int kPictureHeight = 120;

} // namespace

// Builds the window in the mode that the account lookup decides and shows it: login mode when the
// client's stored CLSID names an account, registration mode when it names none (or none is stored),
// and only the Exit button with an explanation when the server gave no readable answer.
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

    CClientAccount::Opening opening = m_client.Open();
    m_mode = opening.mode;
    m_rows = std::move(opening.rows);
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

    m_exit = new Fl_Button(340, 430, 75, 30, "Exit");
    m_exit->callback(ExitCallback, this);

    const std::string picture = CIniFileAccess::GetInstance().GetAppFolder() + "//images//login.jpg";
    Fl_JPEG_Image loaded(picture.c_str());
    if (loaded.w() > 0 && loaded.h() > 0) {
        m_pictureImage.reset(loaded.copy(kPictureWidth, kPictureHeight));
        m_picture->image(m_pictureImage.get());
    }

    end();
    // Fixed size, no maximising.
    size_range(W, H, W, H);
    set_modal();
    show();
}

CUserInfoFLTK::~CUserInfoFLTK()
{
    if (m_picture)
        m_picture->image(nullptr);
}

void CUserInfoFLTK::BuildLoginMode(const UserAccount& account)
{
    m_userId = new Fl_Input(80, 150, 315, 36, "User ID:");
    m_password = new Fl_Secret_Input(80, 200, 315, 36, "Password");
    m_login = new Fl_Button(110, 430, 175, 30, "Login");
    m_login->callback(LoginCallback, this);

    m_userId->value(FixedText(account.username, sizeof(account.username)).c_str());
    m_serverFolder = account.user_server_folder;

    m_languageChoice = new Fl_Choice(80, 350, 330, 30, "Language:");
    m_languageChoice->callback(LanguageCallback, this);
    const std::string listPath = CLanguageList::DefaultListPath();
    CFltkLanguageChoice choice(*m_languageChoice);
    if (!m_languages.LoadLanguageList("", listPath, false, &choice))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::CUserInfoFLTK::no language list at %s",
                                               listPath.c_str());

    m_update = new Fl_Button(110, 390, 300, 30, "&Online Language database Update");
    m_update->callback(UpdateCallback, this);
}

void CUserInfoFLTK::BuildRegistrationMode()
{
    UserAccount limits;
    m_userId = new Fl_Input(80, 150, 315, 36, "User ID:");
    m_userId->maximum_size(sizeof(limits.username) - 1);
    m_password = new Fl_Secret_Input(80, 200, 315, 36, "Password");
    m_password->maximum_size(sizeof(limits.password) - 1);
    m_login = new Fl_Button(110, 430, 175, 30, "Login");
    m_login->callback(LoginCallback, this);
    m_email = new Fl_Input(80, 250, 315, 30, "Email");
    m_email->maximum_size(sizeof(limits.email) - 1);
    m_mobile = new Fl_Input(80, 300, 315, 30, "Mobile No:");
    m_mobile->maximum_size(sizeof(limits.mobnumber) - 1);
    m_login->label("Register");
}

void CUserInfoFLTK::ShowLookupFailure(const std::string& error)
{
    m_message = new Fl_Box(25, 150, 385, 200);
    m_message->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
    m_message->labelcolor(FL_DARK_RED);
    m_message->copy_label(error.c_str());
}

// Login mode: refuses while no language can be chosen; otherwise logs in at the endpoint with the
// opened account's user name (the User ID field only shows it) and the typed password and, when
// that succeeds, hands the account's values over and hides the window. Registration mode: creates
// the account and ends the run (the next start logs in).
void CUserInfoFLTK::OnLogin()
{
    if (m_mode == CClientAccount::Mode::Login) {
        if (m_languageChoice->size() < 2) {
            m_prompt.Alert(kNoLanguageDatabase);
            return;
        }
        const UserAccount& opened = m_rows.begin()->second;
        UserAccount account;
        std::string message;
        cursor(FL_CURSOR_WAIT);
        const LoginOutcome outcome = m_client.LogIn(FixedText(opened.username, sizeof(opened.username)),
                                                    m_password->value(), account, message);
        cursor(FL_CURSOR_DEFAULT);
        if (outcome == LoginOutcome::WrongPassword) {
            m_prompt.Alert(kWrongPassword);
            return;
        }
        if (outcome != LoginOutcome::LoggedIn) {
            m_prompt.Alert(message);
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
        return;
    }
    if (m_mode != CClientAccount::Mode::Registration)
        return;

    CClientAccount::NewAccount input;
    input.username = m_userId->value();
    input.password = m_password->value();
    input.email = m_email->value();
    input.mobile = m_mobile->value();
    std::string clsid;
    uint32_t userId = 0;
    std::string error;
    if (!m_client.Register(input, clsid, userId, error)) {
        m_prompt.Alert(error);
        return;
    }
    m_registered = true;
    m_prompt.Alert("Your account \"" + input.username +
                   "\" has been created. The program ends now; start it again and log in with your password.");
    hide();
}

void CUserInfoFLTK::OnLanguageChosen()
{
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
    if (m_mode != CClientAccount::Mode::Login)
        return;
    const UserAccount& account = m_rows.begin()->second;
    CFltkLanguageChoice choice(*m_languageChoice);
    CLanguageDatabaseUpdate update(m_languages, m_downloader);
    std::string error;
    cursor(FL_CURSOR_WAIT);
    Fl::flush();
    const bool ok = update.Update(account.gui_attribute, account.user_id, m_serverFolder, &choice, error);
    cursor(FL_CURSOR_DEFAULT);
    m_languageChoice->redraw();
    if (!ok)
        m_prompt.Alert(error);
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
        return "Program updates are available from the administrator of your server.";
    return "Program updates can be downloaded from your server at " + url + ".";
}

// Asks before leaving; on "Yes" the window hides without a login, which ends the run.
void CUserInfoFLTK::OnExit()
{
    if (!m_prompt.AskYesNo(std::string(kExitQuestion) + "\n" + UpdatePlace()))
        return;
    hide();
}

void CUserInfoFLTK::LoginCallback(Fl_Widget*, void* data)
{
    static_cast<CUserInfoFLTK*>(data)->OnLogin();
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
