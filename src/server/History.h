#pragma once

#include "server/Database.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server {

// History is kept this many days unless the endpoint is told otherwise.
inline constexpr long long kDefaultHistoryDays = 90;

// Stores how many days the history keeps; with 0 the triggers write none from now on (what is
// kept stays).
bool SetHistoryDays(IDatabase& database, long long days, std::string& error);

// Deletes the history rows changed before now minus the days, and the photos no row refers to any
// more; removed tells how many rows went.
bool PruneHistory(IDatabase& database, long long days, long long now, long long& removed, std::string& error);

// Prunes at once and then every interval while it lives (nothing with 0 days).
class CHistoryPruner {
public:
    CHistoryPruner(IDatabase& database, long long days, std::chrono::seconds interval = std::chrono::hours(1));
    ~CHistoryPruner();
    CHistoryPruner(const CHistoryPruner&) = delete;
    CHistoryPruner& operator=(const CHistoryPruner&) = delete;

private:
    void Run();

    IDatabase& m_database;
    long long m_days;
    std::chrono::seconds m_interval;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

// One stored state of a contact: the change it came before, when, by which route and account,
// and the contact's values then (none for an insert), the photo among them.
struct ContactVersion {
    std::string clsid;
    long long version = 0;
    long long changedAt = 0;
    std::string route;
    long long account = 0;
    std::string kind; // "insert", "update" or "delete"
    std::vector<std::pair<std::string, std::string>> values;
};

// The versions of an owner's contacts (of one contact when clsid is given), oldest first.
bool ReadContactHistory(IDatabase& database, long long owner, const std::string& clsid,
                        std::vector<ContactVersion>& versions, std::string& error);

// Gives the contact the values of a version again: an update when it exists, an insert when it
// was deleted. Version 0 takes the state before its last deletion. The restore is itself a change,
// kept in the history.
bool RestoreContact(IDatabase& database, long long owner, const std::string& clsid, long long version,
                    std::string& error);

// A version on one line: number, time (UTC), route, account, kind, CLSID, then name=value pairs,
// tab-separated, every field printable.
std::string VersionLine(const ContactVersion& version);

} // namespace server
