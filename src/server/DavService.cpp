/*
 * Answers address book requests that log in with HTTP Basic, and keeps the costly password check
 * rare. Serve first answers what needs no account, then asks the login cache. Only on a miss does
 * it parse the header, find the account, ask the throttle and hand back a closure that checks the
 * password later. A login accepted there is stored in the cache, so the next request from the same
 * peer with the same header takes the short path. The cache is shared between threads and guarded
 * by its own mutex, which is not held during database queries.
 */
#include "server/DavService.h"

#include "security/Base64.h"

#include <iostream>
#include <memory>
#include <strings.h>

namespace server::dav {

namespace {

// The newline keeps the two parts apart: without it, peer "a" with "bc" and peer "ab" with "c"
// would give the same key.
std::string CredentialKey(const std::string& peer, const std::string& authorization)
{
    return Sha256Hex(peer + '\n' + authorization);
}

// Sent both for a missing or malformed header and for a refused password. A 401 must carry the
// WWW-Authenticate challenge, or clients do not know to ask for a login.
DavResponse LoginNeeded()
{
    DavResponse response;
    response.status = 401;
    response.contentType = "text/plain; charset=utf-8";
    response.body = "The user name or password is not correct.\n";
    response.headers.emplace_back("WWW-Authenticate", std::string("Basic realm=\"") + CDavService::kRealm +
                                                          "\", charset=\"UTF-8\"");
    return response;
}

} // namespace

bool CBasicLoginCache::Find(const std::string& peer, const std::string& authorization, DavAccount& account,
                            std::string& stored, bool& recheck)
{
    // The digest is computed before the lock is taken, so other threads do not wait for the
    // hashing.
    const std::string key = CredentialKey(peer, authorization);
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_entries.find(key);
    if (found == m_entries.end())
        return false;
    // The expiry is set by Store and moved by neither Find nor Confirmed, so even a login in
    // constant use has its password verified again after 60 seconds.
    if (found->second.expires <= now) {
        m_entries.erase(found);
        return false;
    }
    account = found->second.account;
    stored = found->second.stored;
    // With kRecheck at 1000 ms, an account checked 400 ms ago needs no look, one checked 1000 ms
    // ago does. Until one caller reports Confirmed, several threads may be told to recheck the
    // same entry.
    recheck = now - found->second.checked >= kRecheck;
    return true;
}

void CBasicLoginCache::Confirmed(const std::string& peer, const std::string& authorization)
{
    const std::string key = CredentialKey(peer, authorization);
    std::lock_guard<std::mutex> guard(m_lock);
    // The entry can vanish between Find and this call, since the lock is released in between. It
    // is then left out, not made anew.
    const auto found = m_entries.find(key);
    if (found != m_entries.end())
        found->second.checked = Clock::now();
}

void CBasicLoginCache::Forget(const std::string& peer, const std::string& authorization)
{
    const std::string key = CredentialKey(peer, authorization);
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.erase(key);
}

void CBasicLoginCache::Store(const std::string& peer, const std::string& authorization,
                             const DavAccount& account, const std::string& stored)
{
    const std::string key = CredentialKey(peer, authorization);
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    // The sweep runs only when the cache is full. If no entry has expired, all are dropped, which
    // costs each client one more password check but keeps the map within kMostEntries.
    if (m_entries.size() >= kMostEntries) {
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.expires <= now ? m_entries.erase(it) : std::next(it);
        if (m_entries.size() >= kMostEntries)
            m_entries.clear();
    }
    m_entries[key] = {account, stored, now + kRemember, now};
}

bool ReadBasicCredentials(const std::string& authorization, std::string& username, std::string& password)
{
    // The scheme is compared without regard to case, as HTTP requires. The length test also turns
    // away an empty header.
    if (authorization.size() < 6 || strncasecmp(authorization.c_str(), "Basic ", 6) != 0 ||
        authorization.size() > 4096)
        return false;
    // Tolerates extra spaces around the encoded part. A header with nothing but spaces after the
    // scheme is refused here, so the substr below has at least one character.
    const size_t first = authorization.find_first_not_of(' ', 6);
    if (first == std::string::npos)
        return false;
    const std::string encoded = authorization.substr(first, authorization.find_last_not_of(' ') - first + 1);
    if (encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
        std::string::npos)
        return false;
    const std::string decoded = base64::Decode(encoded);
    // The first colon divides the two, since a password may contain colons but a user name may
    // not: "ann:x:y" gives "ann" and "x:y". An empty name is refused, an empty password is not.
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // Both outputs are written before the length checks, so they mean something only when the
    // result is true.
    username = decoded.substr(0, colon);
    password = decoded.substr(colon + 1);
    return username.size() <= 512 && password.size() <= 1024 && username.find('\0') == std::string::npos;
}

bool CDavService::AccountUnchanged(const DavAccount& account, const std::string& stored, bool& unchanged)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    DbError failure;
    if (!m_database.Query("SELECT " + QuoteName("username", d) + ", " + QuoteName("password", d) + " FROM " +
                              QuoteName(kAccountTable, d) + " WHERE " + QuoteName("user_id", d) + " = :p0",
                          {IntegerValue(account.userId)}, rows, failure))
        return false;
    // A missing row, a new user name and a new stored password all count as changed. The stored
    // texts are compared directly, so this costs a query but no password hashing.
    unchanged = !rows.empty() && rows[0][0] == account.username && rows[0][1] == stored;
    return true;
}

DavResponse CDavService::Serve(const DavRequest& request, const std::string& authorization,
                               const std::string& peer, std::function<DavResponse()>& deferred)
{
    if (request.method == "OPTIONS")
        return CDavHandler::Options();
    if (request.target.rfind(kWellKnown, 0) == 0)
        return CDavHandler::WellKnown();
    DavAccount known;
    std::string stored;
    bool recheck = false;
    if (!authorization.empty() && m_logins.Find(peer, authorization, known, stored, recheck)) {
        // Stays true when no recheck is due, so a login checked within the last second goes to the
        // handler without this account query.
        bool unchanged = true;
        // When the database cannot be asked, the entry is neither confirmed nor forgotten, and the
        // next request tries the recheck again.
        if (recheck && !AccountUnchanged(known, stored, unchanged))
            return CDavHandler::Unavailable();
        if (unchanged) {
            if (recheck)
                m_logins.Confirmed(peer, authorization);
            return m_handler.Handle(request, known);
        }
        m_logins.Forget(peer, authorization); // the account is gone or changed: the login is checked again
    }
    std::string username, password;
    if (!ReadBasicCredentials(authorization, username, password))
        return LoginNeeded();
    CAccountLogin::Account account;
    if (!m_accounts.Find(username, account))
        return CDavHandler::Unavailable();
    // The throttle is asked before any hashing, so a blocked attempt costs no password check.
    const CLoginThrottle::Decision decision = m_throttle.Begin(account.throttleKey, peer);
    if (decision.verdict != CLoginThrottle::Verdict::Go) {
        // Rounds up to whole seconds, so a client that obeys Retry-After does not return too
        // early: 1200 ms gives 2, 1000 ms gives 1.
        const long long seconds = (decision.wait.count() + 999) / 1000;
        DavResponse response;
        response.status = 429;
        response.contentType = "text/plain; charset=utf-8";
        response.body =
            "Too many logins. Please wait " + std::to_string(seconds) + " seconds and try again.\n";
        response.headers.emplace_back("Retry-After", std::to_string(seconds));
        return response;
    }
    // std::function needs a copyable callable; through the shared pointer all copies of the
    // closure settle the same attempt.
    auto attempt = std::make_shared<CLoginAttempt>(m_throttle, account.throttleKey, peer);
    // The arguments are captured by copy because the closure runs after Serve has returned. Only
    // this is a bare pointer, so the service must outlive each closure it hands out.
    deferred = [this, request, authorization, peer, username, password, account, attempt]() {
        switch (m_accounts.Verify(account, password)) {
        case CAccountLogin::Result::Unavailable:
            // Reported apart from Refused, so that a failed lookup does not reach the throttle as
            // a wrong password.
            attempt->Settle(CLoginThrottle::Outcome::Unavailable);
            return CDavHandler::Unavailable();
        case CAccountLogin::Result::Refused:
            attempt->Settle(CLoginThrottle::Outcome::Refused);
            std::cerr << "orrindale-server: failed address book login from " << peer << std::endl;
            return LoginNeeded();
        case CAccountLogin::Result::Accepted:
            break;
        }
        attempt->Settle(CLoginThrottle::Outcome::Accepted);
        const DavAccount verified{account.userId, account.username};
        // account.stored is the value read before the check. If the password was changed
        // meanwhile, the next recheck sees the difference and forgets this login.
        m_logins.Store(peer, authorization, verified, account.stored);
        return m_handler.Handle(request, verified);
    };
    // Only a placeholder: when deferred is set, the caller must run it and send its result
    // instead.
    return DavResponse();
}

} // namespace server::dav
