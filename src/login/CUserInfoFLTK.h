#pragma once

#include "config/CLanguageList.h"
#include "login/CClientAccount.h"
#include "widgets/CRequestRunner.h"

#include <FL/Fl_Window.H>
#include <cstdint>
#include <memory>
#include <string>

class CLanguageDatabaseUpdate;
class Fl_Box;
class Fl_Button;
class Fl_Choice;
class Fl_Image;
class Fl_Input;
class IDataFileDownloader;
class IUserPrompt;

// What the login window talks to; an empty member means the process-wide one.
struct LoginServices {
    CUserAccountsTable* accounts = nullptr;
    IDataFileDownloader* downloader = nullptr;
    IUserPrompt* prompt = nullptr;
};

// The first window of a run: logs the user in to the account of this client (or to the one whose
// user name is typed), or registers a new account when the client has none and logs in to it. It
// hides itself after a successful login (having filled the output slots and set loggedIn), after a
// registration whose login failed, and when the user leaves with Exit.
class CUserInfoFLTK : public Fl_Window {
public:
    CUserInfoFLTK(int W, int H, const char* title, uint64_t& userId, std::string& serverFolder,
                  std::string& serverCfgFile, std::string& spareText, std::string& guiAttribute, bool& loggedIn,
                  const LoginServices& services = LoginServices());
    ~CUserInfoFLTK() override;
    CUserInfoFLTK(const CUserInfoFLTK&) = delete;
    CUserInfoFLTK& operator=(const CUserInfoFLTK&) = delete;

    // Logs in (or registers) off the toolkit's thread; the window keeps repainting meanwhile, a second
    // click is ignored, and Escape stops waiting.
    void OnLogin();
    // Enter in the password field: in registration mode with the confirmation still empty it moves
    // there; otherwise it presses the button.
    void OnPasswordEnter();
    // A login or registration is outstanding.
    bool Busy() const { return m_requests.Busy(); }
    int handle(int event) override;
    void OnLanguageChosen();
    void OnLanguageDatabaseUpdate();
    [[nodiscard]] bool FetchLanguageDatabase(const std::string& localFolder, const std::string& remoteFolder,
                                             const std::string& remoteFileName, const std::string& localFileName,
                                             Fl_Choice* choice);
    void OnExit();

    CClientAccount::Mode Mode() const { return m_mode; }
    bool IsLanguageDbLoaded() const { return m_languages.IsLanguageDbLoaded(); }
    const CLanguageList& Languages() const { return m_languages; }
    bool Registered() const { return m_registered; }
    Fl_Box* PictureBox() const { return m_picture; }
    Fl_Box* MessageBox() const { return m_message; }
    Fl_Input* UserIdInput() const { return m_userId; }
    Fl_Input* PasswordInput() const { return m_password; }
    Fl_Input* ConfirmInput() const { return m_confirm; }
    Fl_Input* EmailInput() const { return m_email; }
    Fl_Input* MobileInput() const { return m_mobile; }
    Fl_Choice* LanguageChoice() const { return m_languageChoice; }
    Fl_Button* LoginButton() const { return m_login; }
    Fl_Button* UpdateButton() const { return m_update; }
    Fl_Button* ExitButton() const { return m_exit; }

    // English texts shown to the user (the language in force may show others).
    static constexpr const char* kNoLanguageDatabase = "Please downalod Language database.";
    static constexpr const char* kWrongPassword = "Please provide valid password!";
    static constexpr const char* kExitQuestion = "Do you want to exit application?";

private:
    static void LoginCallback(Fl_Widget*, void* data);
    static void PasswordCallback(Fl_Widget*, void* data);
    static void LanguageCallback(Fl_Widget*, void* data);
    static void UpdateCallback(Fl_Widget*, void* data);
    static void ExitCallback(Fl_Widget*, void* data);

    void BuildLoginMode(const UserAccount& account);
    void BuildRegistrationMode();
    void BuildAccountInputs();
    void FitCaptions();
    void ShowLookupFailure(const std::string& error);
    std::string UpdatePlace() const;
    void LoggedIn(LoginOutcome outcome, const UserAccount& account, const std::string& message);
    void Register();
    void ShowOpening(CClientAccount::Opening& opening);
    void ShowBusy(bool busy);

    CUserAccountsTable& m_accounts;
    IDataFileDownloader& m_downloader;
    IUserPrompt& m_prompt;
    CClientAccount m_client;
    CLanguageList m_languages;
    AccountRowMap m_rows;
    CClientAccount::Mode m_mode = CClientAccount::Mode::LookupFailed;
    bool m_registered = false;
    // The opened account's server folder; the language database update replaces it.
    std::string m_serverFolder;

    uint64_t& m_outUserId;
    std::string& m_outServerFolder;
    std::string& m_outServerCfgFile;
    std::string& m_outSpareText;
    std::string& m_outGuiAttribute;
    bool& m_outLoggedIn;

    Fl_Box* m_picture = nullptr;
    Fl_Box* m_message = nullptr;
    Fl_Input* m_userId = nullptr;
    Fl_Input* m_password = nullptr;
    Fl_Input* m_confirm = nullptr;
    Fl_Input* m_email = nullptr;
    Fl_Input* m_mobile = nullptr;
    Fl_Choice* m_languageChoice = nullptr;
    Fl_Button* m_login = nullptr;
    Fl_Button* m_update = nullptr;
    Fl_Button* m_exit = nullptr;
    std::unique_ptr<Fl_Image> m_pictureImage;
    bool m_cancellable = false;  // the outstanding request may be cancelled (a login, a registration)
    // Last: it is destroyed first, so no request outlives what it uses.
    CRequestRunner m_requests;
};
