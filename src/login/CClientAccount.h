#pragma once

#include "contacts/CUserAccountsTable.h"

#include <cstdint>
#include <functional>
#include <string>

// The account this client is bound to: which one it is (its CLSID, kept in AppConfig.ini), the
// registration of a new one, and the login at the endpoint that opens the session. No toolkit code:
// the login window calls it.
class CClientAccount {
public:
    enum class Mode { LookupFailed, Registration, Login };

    // What the login window finds when it opens.
    struct Opening {
        Mode mode = Mode::LookupFailed;
        AccountRowMap rows; // the client's account rows in answer order (login mode)
        std::string error;  // why the lookup failed
    };

    // What the user typed in registration mode.
    struct NewAccount {
        std::string username;
        std::string password;
        std::string email;
        std::string mobile;
        std::string confirmation; // the password typed again
    };

    // Random numbers from which new user numbers are drawn.
    using RandomSource = std::function<uint32_t()>;

    explicit CClientAccount(CUserAccountsTable& accounts, std::string settingsFile = DefaultSettingsFile());

    // Settings key that binds this client to its account: AppConfig.ini, [USER_ACCOUNT] AccountCLSID.
    static constexpr const char* kSection = "USER_ACCOUNT";
    static constexpr const char* kClsidKey = "AccountCLSID";
    // Attempts at drawing an unused user number before registration gives up.
    static constexpr int kUserIdAttempts = 32;
    // How long the logout at the end of a run may take, in tenths of a second.
    static constexpr int32_t kLogoutTimeLimit = 20;

    static std::string DefaultSettingsFile();
    const std::string& SettingsFile() const { return m_settingsFile; }

    // The CLSID stored in the settings; empty when none is stored.
    std::string StoredClsid() const;
    // Registration mode when no CLSID is stored or no account has it; login mode with the account's
    // rows otherwise; LookupFailed when the server gave no readable answer.
    Opening Open();

    // Inserts a new account (entries as registration::FirstFault accepts them; random v4 CLSID, a
    // random user number from 1 to 2^31 - 1, high half 0) and stores its CLSID in the settings. When the endpoint answers that
    // another account has the number, a new one is drawn (at most kUserIdAttempts). False with a
    // message for the user otherwise; a taken user name gives the text of envelope::kUserNameTaken in the
    // language in force.
    [[nodiscard]] bool Register(const NewAccount& input, std::string& clsid, uint32_t& userId, std::string& error,
                                const RandomSource& random = RandomSource());

    // Logs in at the endpoint with the user name as typed and reads the account's own row with the
    // new session into account; when that is another account than the stored CLSID names, the
    // client is bound to it from now on. Otherwise message says why: the server's text for
    // WrongPassword and Refused, the address that did not answer for NoAnswer.
    LoginOutcome LogIn(const std::string& username, const std::string& password, UserAccount& account,
                       std::string& message);
    // Ends the process's session at the endpoint (kLogoutTimeLimit; a failure is ignored).
    static void LogOut(CCurl_Web_Interface& client);
    // A random version-4 UUID in canonical lower-case form.
    static std::string NewAccountClsid();
    static RandomSource SystemRandom();

private:
    CUserAccountsTable& m_accounts;
    std::string m_settingsFile;
};
