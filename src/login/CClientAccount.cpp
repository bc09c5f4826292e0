#include "login/CClientAccount.h"

#include "config/CIniFileAccess.h"
#include "config/UiText.h"
#include "contacts/ContactRecord.h"
#include "log/CFileLogMsg.h"
#include "login/RegistrationChecks.h"
#include "net/CClientSession.h"
#include "remotedb/AutCodeUser.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <random>

namespace {

// What to tell the user when the server did not take the new account.
std::string InsertFailure(std::string answer, long status)
{
    // The answer is set in front of further text, so a trailing line break would split the
    // sentence.
    boost::algorithm::trim_right(answer);
    // Register presets the status to 0, so 0 is read as no answer and the answer text is left out.
    if (status == 0)
        return uitext::Tr("Login_NotCreatedNoAnswer", "The account could not be created because the server did not answer. Check the network connection and try again.");
    // A 403 gets no advice to correct the entries. Other statuses do, except 409, which Register
    // handles itself.
    if (status == 403)
        return uitext::Format(uitext::Tr("Login_NotCreated", "The server did not create the account: {1}"), {answer});
    return uitext::Format(
        uitext::Tr("Login_NotCreatedCorrect", "The server did not create the account: {1} Correct the entries and try again."),
        {answer});
}

} // namespace

// The table is held by reference and must outlive this object.
CClientAccount::CClientAccount(CUserAccountsTable& accounts, std::string settingsFile)
    : m_accounts(accounts), m_settingsFile(std::move(settingsFile))
{
}

std::string CClientAccount::DefaultSettingsFile()
{
    return CIniFileAccess::GetInstance().SettingsFile();
}

std::string CClientAccount::StoredClsid() const
{
    const std::string value = CIniFileAccess::GetInstance().ReadValue(m_settingsFile, kSection, kClsidKey);
    // A failed read counts as no CLSID, which leads Open to registration.
    return IsIniFailure(value) ? std::string() : value;
}

CClientAccount::Opening CClientAccount::Open()
{
    Opening opening;
    const std::string clsid = StoredClsid();
    if (clsid.empty()) {
        opening.mode = Mode::Registration;
        return opening;
    }
    // False means the lookup itself failed, while success with no rows means that no account has
    // this CLSID. Offering registration after a mere network failure would invite a second
    // account, whose CLSID would replace the stored one.
    if (!m_accounts.FindAccounts("CLSID", clsid, "=", opening.rows)) {
        opening.rows.clear();
        opening.mode = Mode::LookupFailed;
        opening.error = uitext::Format(
            uitext::Tr("Login_LookupFailed", "Your account could not be read from the server at {1}. Check the network connection and the server address (HttpURL in AppConfig.ini), then start the program again."),
            {m_accounts.Client().CommandAddress()});
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::Open::account lookup failed for %s",
                                               clsid.c_str());
        return opening;
    }
    opening.mode = opening.rows.empty() ? Mode::Registration : Mode::Login;
    return opening;
}

// The endpoint keeps user names and user numbers unique: a 409 that says the name is taken ends the
// registration, any other 409 means the number is taken and another is drawn. 0 is never drawn (it
// means "no user"). Each attempt has a CLSID of its own.
bool CClientAccount::Register(const NewAccount& input, std::string& clsid, uint32_t& userId, std::string& error,
                              const RandomSource& random)
{
    UserAccount account;
    if (const auto fault = registration::FirstFault(input)) {
        error = *fault;
        return false;
    }
    if (!SetFixedText(account.username, sizeof(account.username), input.username, "User ID", error) ||
        !SetFixedText(account.password, sizeof(account.password), input.password, "Password", error) ||
        !SetFixedText(account.email, sizeof(account.email), input.email, "Email", error) ||
        !SetFixedText(account.mobnumber, sizeof(account.mobnumber), input.mobile, "Mobile No", error))
        return false;
    const RandomSource draw = random ? random : SystemRandom();
    bool created = false;
    for (int attempt = 0; attempt < kUserIdAttempts && !created; ++attempt) {
        const uint32_t candidate = draw() & 0x7FFFFFFFu;
        if (candidate == 0)
            continue;
        account.user_id = candidate;
        clsid = NewAccountClsid();
        std::string ignored;
        if (!SetFixedText(account.CLSID, sizeof(account.CLSID), clsid, "CLSID", ignored))
            return false;
        std::string answer;
        long status = 0;
        created = m_accounts.InsertAccount(account, &answer, &status);
        if (created) {
            userId = candidate;
        } else if (status == 409 && answer.find(envelope::kUserNameTaken) != std::string::npos) {
            error = uitext::Tr("Login_UserNameTaken", "The user name is already taken. Please choose another one.");
            return false;
        } else if (status != 409) {
            error = InsertFailure(answer, status);
            return false;
        }
    }
    if (!created) {
        error = uitext::Tr("Login_NoFreeUserNumber", "No free user number was found. Please try again.");
        return false;
    }
    if (!CIniFileAccess::GetInstance().WriteValue(m_settingsFile, kSection, kClsidKey, clsid)) {
        error = uitext::Format(
            uitext::Tr("Login_ClsidNotSaved", "The account was created, but its identifier could not be saved in {1}. Add the line {2}={3} under [{4}] in that file, then start the program again."),
            {m_settingsFile, kClsidKey, clsid, kSection});
        return false;
    }
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::Register::account %s (user %u) created",
                                           clsid.c_str(), userId);
    return true;
}

// Before the login the endpoint shows only a few columns of an account; with the session it shows
// the account's own row (without the password).
LoginOutcome CClientAccount::LogIn(const std::string& username, const std::string& password, UserAccount& account,
                                   std::string& message)
{
    const LoginOutcome outcome = m_accounts.LogIn(username, password, message);
    if (outcome != LoginOutcome::LoggedIn)
        return outcome;
    AccountRowMap rows;
    const std::string userId = std::to_string(CClientSession::GetInstance().UserId());
    if (!m_accounts.FindAccounts("user_id", userId, "=", rows) || rows.empty()) {
        message = uitext::Format(
            uitext::Tr("Login_AccountNotRead", "You were logged in, but your account could not be read from the server at {1}. Please try again."),
            {m_accounts.Client().CommandAddress()});
        LogOut(m_accounts);
        return LoginOutcome::Refused;
    }
    account = rows.begin()->second;
    // Logged in under another name: that account is the client's from now on. Should the setting
    // not be written, this run goes on and the next start opens the previous account.
    const std::string clsid = FixedText(account.CLSID, sizeof(account.CLSID));
    if (!clsid.empty() && clsid != StoredClsid()) {
        if (CIniFileAccess::GetInstance().WriteValue(m_settingsFile, kSection, kClsidKey, clsid))
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::LogIn::client bound to account %s",
                                                   clsid.c_str());
        else
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::LogIn::binding to %s not stored in %s",
                                                   clsid.c_str(), m_settingsFile.c_str());
    }
    return LoginOutcome::LoggedIn;
}

void CClientAccount::LogOut(CCurl_Web_Interface& client)
{
    // The limit is in tenths of a second, so 20 allows two seconds.
    client.LogOut(kLogoutTimeLimit);
}

std::string CClientAccount::NewAccountClsid()
{
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

CClientAccount::RandomSource CClientAccount::SystemRandom()
{
    return [] {
        // Being static, one device serves every copy of the returned function.
        static std::random_device device;
        return static_cast<uint32_t>(device());
    };
}
