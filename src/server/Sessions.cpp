#include "server/Sessions.h"

#include "platform/Hex.h"
#include "security/PasswordHash.h"

#include <algorithm>
#include <ctime>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace server {
namespace {

// The bounds of a hash's work factor accepted at registration: the lower one keeps hashes hard
// to reverse, the upper one keeps a login from costing the endpoint minutes.
constexpr unsigned kFewestIterations = 10000;
constexpr unsigned kMostIterations = 2000000;

long long Now()
{
    return static_cast<long long>(std::time(nullptr));
}

std::string Digest(const std::string& token)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return hex::LowerText(digest, length);
}

SqlValue Integer(long long number)
{
    SqlValue value;
    value.isInteger = true;
    value.integer = number;
    return value;
}

SqlValue Text(std::string text)
{
    SqlValue value;
    value.text = std::move(text);
    return value;
}

std::string Table(const IDatabase& database)
{
    return QuoteName(kSessionTable, database.GetDialect());
}

} // namespace

CSessionStore::CSessionStore(IDatabase& database, long long lifetimeSeconds)
    : m_database(database), m_lifetime(std::max(1LL, lifetimeSeconds))
{
}

bool CSessionStore::IsWellFormed(const std::string& token)
{
    return token.size() == 2 * kTokenBytes && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

long long CSessionStore::RefreshStep() const
{
    return std::clamp(m_lifetime / 10, 1LL, 60LL);
}

bool CSessionStore::Create(long long userId, std::string& token, std::string& error)
{
    unsigned char bytes[kTokenBytes];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        error = "no random bytes for a session token";
        return false;
    }
    token = hex::LowerText(bytes, sizeof(bytes));
    const long long now = Now();
    DbError failure;
    long long affected = 0;
    // Expired sessions are cleared now and then, when a new one starts.
    bool sweep = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto steady = std::chrono::steady_clock::now();
        if (m_lastSweep.time_since_epoch().count() == 0 || steady - m_lastSweep > std::chrono::minutes(1)) {
            m_lastSweep = steady;
            sweep = true;
        }
    }
    if (sweep && !m_database.ExecuteUncounted("DELETE FROM " + Table(m_database) + " WHERE expires_at <= :p0",
                                              {Integer(now)}, affected, failure)) {
        error = "cannot clear expired sessions: " + failure.detail;
        return false;
    }
    if (!m_database.ExecuteUncounted("INSERT INTO " + Table(m_database) +
                                         " (token_digest, user_id, expires_at) VALUES (:p0, :p1, :p2)",
                                     {Text(Digest(token)), Integer(userId), Integer(now + m_lifetime)}, affected,
                                     failure)) {
        error = "cannot store the session: " + failure.detail;
        return false;
    }
    return true;
}

bool CSessionStore::Resolve(const std::string& token, long long& userId, DbError& error)
{
    error = DbError();
    if (!IsWellFormed(token))
        return false;
    const std::string digest = Digest(token);
    const auto steady = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_known.find(digest);
        if (found != m_known.end() && steady - found->second.checked < kRecheck && found->second.expires > Now()) {
            userId = found->second.userId;
            return true;
        }
    }
    DbRows rows;
    if (!m_database.Query("SELECT user_id, expires_at FROM " + Table(m_database) + " WHERE token_digest = :p0",
                          {Text(digest)}, rows, error))
        return false;
    if (rows.empty() || rows[0].size() < 2) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_known.erase(digest);
        return false;
    }
    const long long now = Now();
    const long long expires = std::stoll(rows[0][1]);
    if (expires <= now) {
        Remove(token);
        return false;
    }
    userId = std::stoll(rows[0][0]);
    const bool refresh = now + m_lifetime - expires >= RefreshStep();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_known.size() >= 100000)
            m_known.clear();
        m_known[digest] = Known{userId, refresh ? now + m_lifetime : expires, steady};
    }
    if (refresh) {
        long long affected = 0;
        DbError ignored; // the session stays valid for what is left of it
        (void)m_database.ExecuteUncounted("UPDATE " + Table(m_database) +
                                              " SET expires_at = :p0 WHERE token_digest = :p1 AND expires_at < :p2",
                                          {Integer(now + m_lifetime), Text(digest), Integer(now + m_lifetime)},
                                          affected, ignored);
    }
    return true;
}

void CSessionStore::Remove(const std::string& token)
{
    if (!IsWellFormed(token))
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_known.erase(Digest(token));
    }
    long long affected = 0;
    DbError ignored;
    (void)m_database.ExecuteUncounted("DELETE FROM " + Table(m_database) + " WHERE token_digest = :p0",
                                      {Text(Digest(token))}, affected, ignored);
}

std::chrono::milliseconds CLoginThrottle::WaitFor(const std::map<std::string, Entry>& entries, const std::string& key,
                                                  std::chrono::steady_clock::time_point now) const
{
    auto found = entries.find(key);
    if (found == entries.end() || found->second.notBefore <= now)
        return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(found->second.notBefore - now);
}

std::chrono::milliseconds CLoginThrottle::Wait(const std::string& username, const std::string& address)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    return std::max(WaitFor(m_byName, username, now), WaitFor(m_byAddress, address, now));
}

void CLoginThrottle::Count(std::map<std::string, Entry>& entries, const std::string& key,
                           std::chrono::steady_clock::time_point now)
{
    if (entries.size() >= kMostEntries && !entries.count(key)) {
        auto idlest = std::min_element(entries.begin(), entries.end(),
                                       [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
        entries.erase(idlest);
    }
    Entry& entry = entries[key];
    entry.last = now;
    if (++entry.failures < kFreeFailures)
        return;
    const int doublings = std::min(entry.failures - kFreeFailures, 20);
    const auto delay = std::min<std::chrono::milliseconds>(m_baseDelay * (1LL << doublings), kLongestDelay);
    entry.notBefore = now + delay;
}

void CLoginThrottle::Failed(const std::string& username, const std::string& address)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    Count(m_byName, username, now);
    Count(m_byAddress, address, now);
}

void CLoginThrottle::Succeeded(const std::string& username, const std::string& address)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_byName.erase(username);
    m_byAddress.erase(address);
}

CAccountLogin::Result CAccountLogin::Check(const std::string& username, const std::string& password,
                                           long long& userId)
{
    // Compared against when the name is unknown, so that the work is the same.
    static const std::string stand_in = password::Hash("unknown user name");
    DbRows rows;
    DbError error;
    const Dialect dialect = m_database.GetDialect();
    if (!m_database.Query("SELECT " + QuoteName("user_id", dialect) + ", " + QuoteName("password", dialect) +
                              " FROM " + QuoteName(kAccountTable, dialect) + " WHERE " +
                              QuoteName("username", dialect) + " = :p0",
                          {Text(username)}, rows, error))
        return Result::Unavailable;
    const bool known = !rows.empty() && rows[0].size() == 2;
    const std::string& stored = known ? rows[0][1] : stand_in;
    if (password::Iterations(stored) > kMostIterations)
        return Result::Refused;
    const bool matches = password::Verify(password, stored);
    if (!known || !matches)
        return Result::Refused;
    userId = std::stoll(rows[0][0]);
    if (!password::IsHashed(stored)) {
        // An account made before hashing keeps its password in the clear until its next login.
        long long affected = 0;
        const std::string hashed = password::Hash(password);
        if (!hashed.empty())
            (void)m_database.Execute("UPDATE " + QuoteName(kAccountTable, dialect) + " SET " +
                                         QuoteName("password", dialect) + " = :p0 WHERE " +
                                         QuoteName("user_id", dialect) + " = :p1",
                                     {Text(hashed), Integer(userId)}, affected, error);
    }
    return Result::Accepted;
}

bool StoredPassword(const std::string& given, std::string& stored, std::string& error)
{
    const unsigned iterations = password::Iterations(given);
    if (iterations == 0) {
        stored = password::Hash(given);
        if (stored.empty()) {
            error = "the password could not be hashed";
            return false;
        }
        return true;
    }
    if (iterations < kFewestIterations || iterations > kMostIterations) {
        error = "the password hash must use from " + std::to_string(kFewestIterations) + " to " +
                std::to_string(kMostIterations) + " iterations";
        return false;
    }
    stored = given;
    return true;
}

} // namespace server
