#pragma once

#include "server/DavHandler.h"
#include "server/Sessions.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace server::dav {

// Basic logins of the address book service that were verified, remembered for a short time by the
// client's address and its exact credentials, so that a sync of many cards over several
// connections costs one password check. Only a digest of the credentials is kept.
class CBasicLoginCache {
public:
    static constexpr std::chrono::seconds kRemember{60};
    // A remembered login whose account was last seen longer ago is looked up again first, so that
    // a deleted account, or a changed password, ends it within this time, as a session ends.
    static constexpr std::chrono::milliseconds kRecheck{1000};
    static constexpr size_t kMostEntries = 10000;

    // The account of a remembered login; recheck says its account must be looked up again (then
    // Confirmed or Forget).
    // stored: the account's stored password when the login was verified.
    bool Find(const std::string& peer, const std::string& authorization, DavAccount& account,
              std::string& stored, bool& recheck);
    void Store(const std::string& peer, const std::string& authorization, const DavAccount& account,
               const std::string& stored);
    void Confirmed(const std::string& peer, const std::string& authorization);
    void Forget(const std::string& peer, const std::string& authorization);

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        DavAccount account;
        std::string stored;
        Clock::time_point expires;
        Clock::time_point checked;
    };
    std::mutex m_lock;
    std::unordered_map<std::string, Entry> m_entries;
};

// The user name and password of an "Authorization: Basic …" header; false for any other.
bool ReadBasicCredentials(const std::string& authorization, std::string& username, std::string& password);

// The address book service behind the HTTP server: requests without an account (OPTIONS, the
// well-known address) are answered at once; every other request needs HTTP Basic with an account's
// user name and password, checked as the login route checks them (the same throttle, the same
// hashing threads, the same answer for an unknown name and a wrong password).
class CDavService {
public:
    CDavService(IDatabase& database, CAccountLogin& accounts, CLoginThrottle& throttle, DavLimits limits)
        : m_database(database), m_handler(database, limits), m_accounts(accounts), m_throttle(throttle)
    {
    }

    // Answers the request, or leaves the slow part (the password check and then the answer) in
    // deferred, to be run away from the threads that read requests.
    DavResponse Serve(const DavRequest& request, const std::string& authorization, const std::string& peer,
                      std::function<DavResponse()>& deferred);

    static constexpr const char* kRealm = "Orrindale contacts";

private:
    // Whether the account still exists with the password it had; false when the database cannot
    // be asked.
    bool AccountUnchanged(const DavAccount& account, const std::string& stored, bool& unchanged);

    IDatabase& m_database;
    CDavHandler m_handler;
    CBasicLoginCache m_logins;
    CAccountLogin& m_accounts;
    CLoginThrottle& m_throttle;
};

} // namespace server::dav
