#pragma once

#include "server/Database.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server {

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

// Failed logins counted per user name and per client address. After kFreeFailures failures in a
// row, each further attempt must wait: the base delay, doubled with every further failure, up to
// kLongestDelay. A success resets the user name's and the address's count.
class CLoginThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr std::chrono::milliseconds kLongestDelay{15 * 60 * 1000};

    explicit CLoginThrottle(std::chrono::milliseconds baseDelay) : m_baseDelay(baseDelay) {}

    // How long an attempt for this name from this address must still wait; zero when it may go on.
    std::chrono::milliseconds Wait(const std::string& username, const std::string& address);
    void Failed(const std::string& username, const std::string& address);
    void Succeeded(const std::string& username, const std::string& address);

private:
    struct Entry {
        int failures = 0;
        std::chrono::steady_clock::time_point notBefore;
        std::chrono::steady_clock::time_point last;
    };
    std::chrono::milliseconds WaitFor(const std::map<std::string, Entry>& entries, const std::string& key,
                                      std::chrono::steady_clock::time_point now) const;
    void Count(std::map<std::string, Entry>& entries, const std::string& key,
               std::chrono::steady_clock::time_point now);

    // Entries kept at most; the ones idle longest go first.
    static constexpr size_t kMostEntries = 100000;
    std::chrono::milliseconds m_baseDelay;
    std::mutex m_lock;
    std::map<std::string, Entry> m_byName;
    std::map<std::string, Entry> m_byAddress;
};

// Checks a user name and password against the accounts table. Unknown names cost the same work
// as known ones, so that the answer's timing does not tell them apart.
class CAccountLogin {
public:
    explicit CAccountLogin(IDatabase& database) : m_database(database) {}

    enum class Result { Accepted, Refused, Unavailable };
    Result Check(const std::string& username, const std::string& password, long long& userId);

private:
    IDatabase& m_database;
};

// The stored form of a password given at registration: a plain value is hashed, a hash is taken
// as it is when its work factor is within bounds. False with a reason otherwise.
[[nodiscard]] bool StoredPassword(const std::string& given, std::string& stored, std::string& error);

} // namespace server
