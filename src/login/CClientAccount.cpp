#include "login/CClientAccount.h"

#include "addressbook/ContactRecord.h"
#include "config/CIniFileAccess.h"
#include "log/CFileLogMsg.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <random>

namespace {

// What to tell the user when the server did not take the new account.
std::string InsertFailure(std::string answer)
{
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
        answer.pop_back();
    if (answer.empty() || answer == "timeout")
        return "The account could not be created because the server did not answer. Check the network "
               "connection and try again.";
    return "The server did not create the account: " + answer + " Correct the entries and try again.";
}

} // namespace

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
    if (!m_accounts.FindAccounts("CLSID", clsid, "=", opening.rows)) {
        opening.rows.clear();
        opening.mode = Mode::LookupFailed;
        opening.error = "Your account could not be read from the server at " + m_accounts.GetPostURL() +
                        ". Check the network connection and the server address (HttpURL in AppConfig.ini), "
                        "then start the program again.";
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::Open::account lookup failed for %s",
                                               clsid.c_str());
        return opening;
    }
    opening.mode = opening.rows.empty() ? Mode::Registration : Mode::Login;
    return opening;
}

// Draws at most kUserIdAttempts numbers; each candidate is looked up by user_id and taken when no
// account has it. 0 is never a candidate (it means "no user").
bool CClientAccount::ChooseNewUserId(const RandomSource& random, uint32_t& userId, std::string& error)
{
    for (int attempt = 0; attempt < kUserIdAttempts; ++attempt) {
        const uint32_t candidate = random() & 0x7FFFFFFFu;
        if (candidate == 0)
            continue;
        AccountRowMap rows;
        if (!m_accounts.FindAccounts("user_id", std::to_string(candidate), "=", rows)) {
            error = "The server could not be asked for a free user number. Check the network connection and "
                    "try again.";
            return false;
        }
        if (rows.empty()) {
            userId = candidate;
            return true;
        }
    }
    error = "No free user number was found. Please try again.";
    return false;
}

bool CClientAccount::Register(const NewAccount& input, std::string& clsid, uint32_t& userId, std::string& error,
                              const RandomSource& random)
{
    UserAccount account;
    if (input.username.empty()) {
        error = "Please enter a user name in the User ID field.";
        return false;
    }
    if (!SetFixedText(account.username, sizeof(account.username), input.username, "User ID", error) ||
        !SetFixedText(account.password, sizeof(account.password), input.password, "Password", error) ||
        !SetFixedText(account.email, sizeof(account.email), input.email, "Email", error) ||
        !SetFixedText(account.mobnumber, sizeof(account.mobnumber), input.mobile, "Mobile No", error))
        return false;
    if (!ChooseNewUserId(random ? random : SystemRandom(), userId, error))
        return false;
    account.user_id = userId;
    clsid = NewAccountClsid();
    std::string ignored;
    if (!SetFixedText(account.CLSID, sizeof(account.CLSID), clsid, "CLSID", ignored))
        return false;

    std::string answer;
    if (!m_accounts.InsertAccount(account, &answer)) {
        error = InsertFailure(answer);
        return false;
    }
    if (!CIniFileAccess::GetInstance().WriteValue(m_settingsFile, kSection, kClsidKey, clsid)) {
        error = "The account was created, but its identifier could not be saved in " + m_settingsFile +
                ". Add the line " + std::string(kClsidKey) + "=" + clsid + " under [" + kSection +
                "] in that file, then start the program again.";
        return false;
    }
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CClientAccount::Register::account %s (user %u) created",
                                           clsid.c_str(), userId);
    return true;
}

bool CClientAccount::CheckPassword(const AccountRowMap& rows, const std::string& typed)
{
    return !rows.empty() && CUserAccountsTable::VerifyPassword(typed, rows.begin()->second);
}

std::string CClientAccount::NewAccountClsid()
{
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

CClientAccount::RandomSource CClientAccount::SystemRandom()
{
    return [] {
        static std::random_device device;
        return static_cast<uint32_t>(device());
    };
}
