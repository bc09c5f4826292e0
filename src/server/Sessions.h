#pragma once

#include "server/Database.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

// The SHA-256 digest of the text in lower-case hexadecimal (what is kept of a session token, or of
// a login's credentials).
std::string Sha256Hex(const std::string& text);

// Sessions of logged-in users, kept in the database so that every endpoint process on one
// database knows them. A client holds the token; the database holds only its SHA-256 digest,
// the user and the expiry. The expiry slides: a session in use lives on for another lifetime.
// A session found in the database is remembered for kRecheck, so that a busy client does not
// cost a database read per request; a logout through another process is seen within that time.
class CSessionStore {
public:
    CSessionStore(IDatabase& database, long long lifetimeSeconds);

    // Starts a session for the user; false with a reason for the server's log.
    [[nodiscard]] bool Create(long long userId, std::string& token, std::string& error);
    // The user of a live session, its expiry pushed on; false for an unknown, malformed or expired
    // token, and when the database cannot be asked (then error says why).
    [[nodiscard]] bool Resolve(const std::string& token, long long& userId, DbError& error);
    // Ends the session of the token (nothing happens for an unknown one).
    void Remove(const std::string& token);

    long long Lifetime() const { return m_lifetime; }

    // Random bytes of a token, written as hexadecimal digits.
    static constexpr size_t kTokenBytes = 32;
    static constexpr std::chrono::milliseconds kRecheck{1000};
    // A token's form: 64 lower-case hexadecimal digits.
    static bool IsWellFormed(const std::string& token);

private:
    // The stored expiry is written again only when it has moved on by this much, so that a busy
    // session does not write on every request.
    long long RefreshStep() const;

    struct Known {
        long long userId = 0;
        long long expires = 0; // as stored, seconds since the epoch
        std::chrono::steady_clock::time_point checked;
    };

    IDatabase& m_database;
    long long m_lifetime;
    std::mutex m_lock;
    std::chrono::steady_clock::time_point m_lastSweep;
    std::unordered_map<std::string, Known> m_known; // by token digest
};

// Logins counted per account and per client address. An attempt is counted as a failure when it
// starts, in the same step that decides whether it may start at all, so that attempts sent at
// once get no more checks than attempts sent one after the other; a success takes its own count
// back. After kFreeFailures failures each further attempt must wait: the base delay, doubled with
// every further failure, up to kLongestDelay. A success clears the account's failures, never the
// address's: the address's count starts again only after kForgetAfter without a failure. Apart
// from failures, an account or an address may log in successfully at most a set number of times
// a minute.
class CLoginThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::milliseconds kLongestDelay{15 * 60 * 1000};
    static constexpr std::chrono::minutes kForgetAfter{60};
    static constexpr std::chrono::seconds kLoginWindow{60};

    // successesPerMinute 0: successful logins are not limited.
    CLoginThrottle(std::chrono::milliseconds baseDelay, unsigned successesPerMinute)
        : m_baseDelay(baseDelay), m_successesPerMinute(successesPerMinute)
    {
    }

    enum class Verdict { Go, TooManyFailures, TooManyLogins };
    struct Decision {
        Verdict verdict = Verdict::Go;
        std::chrono::milliseconds wait{0}; // until another attempt may start, when not Go
    };
    // Starts an attempt for the account (as keyed by CAccountLogin) from the address. When it may
    // go on, it is counted as a failure of both until Settle says otherwise.
    Decision Begin(const std::string& account, const std::string& address);
    enum class Outcome { Accepted, Refused, Unavailable };
    // Settles an attempt that Begin let go on.
    void Settle(const std::string& account, const std::string& address, Outcome outcome);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        int failures = 0;
        Clock::time_point notBefore;
        Clock::time_point last;                // of the last failure counted
        std::vector<Clock::time_point> logins; // successes within the last kLoginWindow, oldest first
        Clock::time_point LastUse() const { return logins.empty() ? last : std::max(last, logins.back()); }
    };
    Entry& Find(std::map<std::string, Entry>& entries, const std::string& key, Clock::time_point now);
    std::chrono::milliseconds LoginWait(Entry& entry, Clock::time_point now) const;
    void CountFailure(Entry& entry, Clock::time_point now) const;
    static void TakeBack(Entry& entry, Clock::time_point now);

    // Entries kept at most in each map; the ones idle longest go first.
    static constexpr size_t kMostEntries = 100000;
    std::chrono::milliseconds m_baseDelay;
    unsigned m_successesPerMinute;
    std::mutex m_lock;
    std::map<std::string, Entry> m_byAccount;
    std::map<std::string, Entry> m_byAddress;
};

// A login attempt that the throttle let start. One that ends without a verdict (its work was
// dropped: no hashing thread took it, or the endpoint stopped) is settled as not counted.
class CLoginAttempt {
public:
    CLoginAttempt(CLoginThrottle& throttle, std::string account, std::string address)
        : m_throttle(throttle), m_account(std::move(account)), m_address(std::move(address))
    {
    }
    ~CLoginAttempt()
    {
        if (!m_settled)
            m_throttle.Settle(m_account, m_address, CLoginThrottle::Outcome::Unavailable);
    }
    CLoginAttempt(const CLoginAttempt&) = delete;
    CLoginAttempt& operator=(const CLoginAttempt&) = delete;

    void Settle(CLoginThrottle::Outcome outcome)
    {
        m_settled = true;
        m_throttle.Settle(m_account, m_address, outcome);
    }

private:
    CLoginThrottle& m_throttle;
    std::string m_account, m_address;
    bool m_settled = false;
};

// Checks a user name and password against the accounts table, in two steps: Find looks the
// account up as the database compares names, so that every spelling of a name that reaches one
// row gets that row's throttle key; Verify does the slow work of the password hash. Unknown names
// cost the same work as known ones, so that the answer's timing does not tell them apart.
class CAccountLogin {
public:
    explicit CAccountLogin(IDatabase& database) : m_database(database) {}

    struct Account {
        bool known = false;
        long long userId = 0;
        std::string stored;      // the stored password (hash)
        std::string username;    // as the row stores it
        std::string throttleKey; // the folded name of the row a name reaches, or of the name itself
    };
    // False when the database cannot be asked.
    [[nodiscard]] bool Find(const std::string& username, Account& account);

    enum class Result { Accepted, Refused, Unavailable };
    // Checks the password. An accepted password stored in the clear or with another work factor
    // than the endpoint's own is stored again as a hash with the endpoint's work factor.
    Result Verify(const Account& account, const std::string& password);

private:
    IDatabase& m_database;
};

// The throttle's key of a name that reaches no account: trailing blanks dropped and ASCII letters
// in lower case, as both databases compare names.
std::string FoldedUserName(const std::string& username);

// The stored form of a password given at registration: a plain value is hashed (the slow part), a
// hash is taken as it is when its work factor lies within the endpoint's band. False with a reason
// otherwise.
[[nodiscard]] bool StoredPassword(const std::string& given, std::string& stored, std::string& error);
// Whether StoredPassword has hashing to do for the value.
bool NeedsHashing(const std::string& given);

} // namespace server
