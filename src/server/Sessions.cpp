/*
 * Keeps login sessions in a database with a short-lived memory cache in front, and limits, checks
 * and records password logins. A session token is made at random and then looked up by its digest,
 * first in the cache and then in the table, where use also pushes its expiry on. A login is meant
 * to run in order: find the account to get its throttle key, begin the attempt, verify the
 * password, settle the attempt. The cache and the throttle's maps are each guarded by their
 * owner's mutex, which is released before any database call.
 */
#include "server/Sessions.h"

#include "platform/Hex.h"
#include "security/PasswordHash.h"

#include <algorithm>
#include <ctime>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace server {
namespace {

// The band of a ready-made hash's work factor accepted at registration, around the endpoint's own:
// below it a hash is easier to reverse, above it every login of the account costs the endpoint more.
constexpr unsigned kFewestIterations = password::kWorkFactor - password::kWorkFactor / 5;
// Both bounds are a fifth of the work factor away from it and are themselves accepted: a factor of
// 100000 would admit 80000 to 120000.
constexpr unsigned kMostIterations = password::kWorkFactor + password::kWorkFactor / 5;
// Stored hashes with more work than this are refused at login without being computed (accounts
// registered before the band was narrowed are re-hashed at their next login up to this bound).
constexpr unsigned kMostStoredIterations = 2000000;

// Wall-clock seconds, since expiries are stored in the database and compared by other processes
// and after restarts. Ages inside this process use the steady clock instead.
long long Now()
{
    return static_cast<long long>(std::time(nullptr));
}

std::string Table(const IDatabase& database)
{
    return QuoteName(kSessionTable, database.GetDialect());
}

} // namespace

std::string Sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed digest gives an empty string, otherwise the result is 64 digits long.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string();
    return hex::LowerText(digest, length);
}

CSessionStore::CSessionStore(IDatabase& database, long long lifetimeSeconds)
    : m_database(database), m_lifetime(std::max(1LL, lifetimeSeconds))
{
}

// Upper-case digits are refused too, since Create writes lower case and the digest is taken over
// the text itself. Checking the form first spares a malformed token the hashing and the database
// query.
bool CSessionStore::IsWellFormed(const std::string& token)
{
    return token.size() == 2 * kTokenBytes && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A tenth of the lifetime, held between 1 and 60 seconds: a lifetime of 300 gives 30, 3600 gives
// 60 rather than 360, and 5 gives 1 rather than 0.
long long CSessionStore::RefreshStep() const
{
    return std::clamp(m_lifetime / 10, 1LL, 60LL);
}

// The token is filled in before its row is stored, so it is of use to the caller only when this
// returns true.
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
        // A zero time point means no sweep has run yet; it is tested by itself because the steady
        // clock may have started less than a minute ago. The time is set before the delete runs,
        // so that sessions being created at the same moment do not sweep as well.
        if (m_lastSweep.time_since_epoch().count() == 0 || steady - m_lastSweep > std::chrono::minutes(1)) {
            m_lastSweep = steady;
            sweep = true;
        }
    }
    if (sweep && !m_database.Execute("DELETE FROM " + Table(m_database) + " WHERE expires_at <= :p0",
                                     {IntegerValue(now)}, affected, failure)) {
        error = "cannot clear expired sessions: " + failure.detail;
        return false;
    }
    if (!m_database.Execute("INSERT INTO " + Table(m_database) +
                                " (token_digest, user_id, expires_at) VALUES (:p0, :p1, :p2)",
                            {TextValue(Sha256Hex(token)), IntegerValue(userId), IntegerValue(now + m_lifetime)}, affected,
                            failure)) {
        error = "cannot store the session: " + failure.detail;
        return false;
    }
    return true;
}

// The error is cleared at the start, so after a false result an error that is still blank means
// the token was not accepted, while a filled one means the query failed.
bool CSessionStore::Resolve(const std::string& token, long long& userId, DbError& error)
{
    error = DbError();
    if (!IsWellFormed(token))
        return false;
    const std::string digest = Sha256Hex(token);
    const auto steady = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_known.find(digest);
        // A hit leaves the checked time alone, so even a constantly used session goes back to the
        // database once kRecheck has passed. That is where a logout elsewhere is noticed and the
        // expiry is pushed on.
        if (found != m_known.end() && steady - found->second.checked < kRecheck && found->second.expires > Now()) {
            userId = found->second.userId;
            return true;
        }
    }
    DbRows rows;
    // A session of an account that was deleted ends with it.
    const Dialect dialect = m_database.GetDialect();
    if (!m_database.Query("SELECT s.user_id, s.expires_at FROM " + Table(m_database) + " s JOIN " +
                              QuoteName(kAccountTable, dialect) + " a ON a." + QuoteName("user_id", dialect) +
                              " = s.user_id WHERE s.token_digest = :p0",
                          {TextValue(digest)}, rows, error))
        return false;
    if (rows.empty() || rows[0].size() < 2) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_known.erase(digest);
        return false;
    }
    const long long now = Now();
    const long long expires = std::stoll(rows[0][1]);
    // The second of expiry already counts as expired, as in Create's sweep. Remove locks m_lock
    // itself and the mutex is not recursive, so it must be called without the lock held.
    if (expires <= now) {
        Remove(token);
        return false;
    }
    userId = std::stoll(rows[0][0]);
    // The left side is the time since the expiry was last set. With a lifetime of 3600 and an
    // expiry of 4600, set at 1000, it is 50 at 1050, too little for the step of 60; at 1060 the
    // expiry is written again.
    const bool refresh = now + m_lifetime - expires >= RefreshStep();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Emptying the whole map loses no session, as the database holds them all; each one just
        // costs a query at its next use.
        if (m_known.size() >= 100000)
            m_known.clear();
        // The time stored was taken before the query, so a slow query shortens the entry's life
        // instead of letting old data live longer.
        m_known[digest] = Known{userId, refresh ? now + m_lifetime : expires, steady};
    }
    if (refresh) {
        // The condition on expires_at keeps this update from shortening an expiry that another
        // process has meanwhile moved further on.
        long long affected = 0;
        DbError ignored; // the session stays valid for what is left of it
        (void)m_database.Execute("UPDATE " + Table(m_database) +
                                     " SET expires_at = :p0 WHERE token_digest = :p1 AND expires_at < :p2",
                                 {IntegerValue(now + m_lifetime), TextValue(digest), IntegerValue(now + m_lifetime)},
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
        m_known.erase(Sha256Hex(token));
    }
    long long affected = 0;
    DbError ignored;
    (void)m_database.Execute("DELETE FROM " + Table(m_database) + " WHERE token_digest = :p0",
                             {TextValue(Sha256Hex(token))}, affected, ignored);
}

// Returns the key's entry, creating it if needed. The caller must hold m_lock while it uses the
// reference. Looking up the account and then the address is sound because they are in separate
// maps, so an eviction for one cannot remove the other's entry.
CLoginThrottle::Entry& CLoginThrottle::Find(std::map<std::string, Entry>& entries, const std::string& key,
                                            Clock::time_point now)
{
    auto found = entries.find(key);
    if (found == entries.end()) {
        if (entries.size() >= kMostEntries) {
            auto idlest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                return a.second.LastUse() < b.second.LastUse();
            });
            entries.erase(idlest);
        }
        return entries[key];
    }
    Entry& entry = found->second;
    // Attempts turned away by Begin do not move the last failure's time, so they do not put off
    // the moment the count is forgotten.
    if (entry.failures > 0 && entry.notBefore <= now && now - entry.last >= kForgetAfter) {
        entry.failures = 0;
        entry.notBefore = Clock::time_point();
    }
    return entry;
}

// Drops logins that have left the window, then finds the one that must leave before another fits.
// With a limit of 3 and logins at 10, 20 and 30 seconds, a call at 40 waits for the first: 10 + 60
// - 40 = 30 seconds.
std::chrono::milliseconds CLoginThrottle::LoginWait(Entry& entry, Clock::time_point now) const
{
    auto& logins = entry.logins;
    logins.erase(logins.begin(), std::find_if(logins.begin(), logins.end(),
                                              [&](Clock::time_point at) { return now - at < kLoginWindow; }));
    if (m_successesPerMinute == 0 || logins.size() < m_successesPerMinute)
        return std::chrono::milliseconds(0);
    // Rounded up, because Begin takes a wait of zero as leave to go on and a remainder under a
    // millisecond would otherwise become zero.
    return std::chrono::ceil<std::chrono::milliseconds>(logins[logins.size() - m_successesPerMinute] + kLoginWindow -
                                                        now);
}

void CLoginThrottle::CountFailure(Entry& entry, Clock::time_point now) const
{
    entry.last = now;
    if (++entry.failures < kFreeFailures)
        return;
    // The fifth failure waits the base delay, the sixth twice that, the seventh four times. With a
    // base of one second the fourteenth waits 512 seconds and the fifteenth is cut from 1024 to
    // 900. The cap of 20 keeps the shift within range however high the count climbs.
    const int doublings = std::min(entry.failures - kFreeFailures, 20);
    entry.notBefore = now + std::min<std::chrono::milliseconds>(m_baseDelay * (1LL << doublings), kLongestDelay);
}

void CLoginThrottle::TakeBack(Entry& entry, Clock::time_point now)
{
    // The count may already be zero, for instance when another attempt on the account succeeded
    // while this one was running.
    if (entry.failures > 0)
        --entry.failures;
    // The attempt's own wait goes with it; the count that stays sets the next failure's wait.
    if (entry.notBefore > now)
        entry.notBefore = now;
}

// Deciding and counting happen under one lock. Of a burst on fresh entries, the fifth attempt sets
// the wait as it starts, so the sixth is already held back before any password has been checked.
// An attempt turned away is not counted and must not be settled.
CLoginThrottle::Decision CLoginThrottle::Begin(const std::string& account, const std::string& address)
{
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    Entry& byAccount = Find(m_byAccount, account, now);
    Entry& byAddress = Find(m_byAddress, address, now);
    Decision decision;
    const auto failureWait = std::max(byAccount.notBefore, byAddress.notBefore);
    if (failureWait > now) {
        decision.verdict = Verdict::TooManyFailures;
        decision.wait = std::chrono::ceil<std::chrono::milliseconds>(failureWait - now);
        return decision;
    }
    decision.wait = std::max(LoginWait(byAccount, now), LoginWait(byAddress, now));
    if (decision.wait.count() > 0) {
        decision.verdict = Verdict::TooManyLogins;
        return decision;
    }
    CountFailure(byAccount, now);
    CountFailure(byAddress, now);
    return decision;
}

void CLoginThrottle::Settle(const std::string& account, const std::string& address, Outcome outcome)
{
    if (outcome == Outcome::Refused)
        return; // counted when it began
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(m_lock);
    Entry& byAccount = Find(m_byAccount, account, now);
    Entry& byAddress = Find(m_byAddress, address, now);
    // The address gets back only this attempt's count, so logging in to one account does not wipe
    // out failures made against others.
    TakeBack(byAddress, now);
    if (outcome == Outcome::Unavailable) {
        TakeBack(byAccount, now);
        return;
    }
    byAccount.failures = 0;
    byAccount.notBefore = Clock::time_point();
    byAccount.logins.push_back(now);
    byAddress.logins.push_back(now);
}

std::string FoldedUserName(const std::string& username)
{
    // For a name that is all blanks the search gives npos, and adding one wraps to 0, which leaves
    // an empty key. Bytes outside A to Z stay as they are, whatever the locale.
    std::string folded = username.substr(0, username.find_last_not_of(' ') + 1);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// An unknown name still returns true, with known false and a throttle key, so that it can be
// throttled and verified like any other. On false the account is left untouched.
bool CAccountLogin::Find(const std::string& username, Account& account)
{
    DbRows rows;
    DbError error;
    const Dialect dialect = m_database.GetDialect();
    if (!m_database.Query("SELECT " + QuoteName("user_id", dialect) + ", " + QuoteName("password", dialect) + ", " +
                              QuoteName("username", dialect) + " FROM " + QuoteName(kAccountTable, dialect) +
                              " WHERE " + QuoteName("username", dialect) + " = :p0",
                          {TextValue(username)}, rows, error))
        return false;
    account = Account();
    // A name that reaches a row counts under the row's own name, however it was spelt.
    if (!rows.empty() && rows[0].size() == 3) {
        account.known = true;
        account.userId = std::stoll(rows[0][0]);
        account.stored = rows[0][1];
        account.username = rows[0][2];
        account.throttleKey = FoldedUserName(rows[0][2]);
    } else {
        account.throttleKey = FoldedUserName(username);
    }
    return true;
}

CAccountLogin::Result CAccountLogin::Verify(const Account& account, const std::string& password)
{
    // Compared against when the name is unknown, so that the work is the same.
    static const std::string stand_in = password::Hash("unknown user name");
    const std::string& stored = account.known ? account.stored : stand_in;
    if (password::Iterations(stored) > kMostStoredIterations)
        return Result::Refused;
    const bool matches = password::Verify(password, stored);
    // Known is looked at only after the hash work is done, which keeps the timing even. It must be
    // tested as well as the match, since an unknown name is compared with a real hash that one
    // particular password does fit.
    if (!account.known || !matches)
        return Result::Refused;
    // A password stored in the clear counts as 0 iterations and so is replaced here too.
    if (password::Iterations(stored) != password::kWorkFactor) {
        // An account made before hashing, or with another work factor, gets the endpoint's own.
        const std::string hashed = password::Hash(password);
        // An empty hash means hashing failed, and writing it would destroy the stored password. If
        // the update fails the login still stands, and the next one tries again.
        long long affected = 0;
        DbError error;
        const Dialect dialect = m_database.GetDialect();
        if (!hashed.empty())
            (void)m_database.Execute("UPDATE " + QuoteName(kAccountTable, dialect) + " SET " +
                                         QuoteName("password", dialect) + " = :p0 WHERE " +
                                         QuoteName("user_id", dialect) + " = :p1",
                                     {TextValue(hashed), IntegerValue(account.userId)}, affected, error,
                                     account.userId);
    }
    return Result::Accepted;
}

// This must stay the same test that StoredPassword uses to choose between hashing and taking the
// value as given.
bool NeedsHashing(const std::string& given)
{
    return password::Iterations(given) == 0;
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
    // A ready-made hash is judged by its work factor alone, as the password behind it is not known
    // here.
    if (iterations < kFewestIterations || iterations > kMostIterations) {
        error = "the password hash must use from " + std::to_string(kFewestIterations) + " to " +
                std::to_string(kMostIterations) + " iterations";
        return false;
    }
    stored = given;
    return true;
}

} // namespace server
