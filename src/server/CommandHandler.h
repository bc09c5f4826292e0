#pragma once

#include "server/Database.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace server {

// Values kept under keys, each known for one value of the database's change counter. A value of
// an older counter never replaces one of a newer counter; when full, the cache starts again empty.
template <class Value> class CVersionedCache {
public:
    static constexpr size_t kEntries = 1024;

    // Calls read(version, value) under the lock with what is kept for the key; false when nothing is.
    template <class Read> bool Find(const std::string& key, Read read)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return false;
        read(found->second.version, found->second.value);
        return true;
    }

    void Store(const std::string& key, long long version, Value value)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_entries.size() >= kEntries && !m_entries.count(key))
            m_entries.clear();
        Entry& entry = m_entries[key];
        // Work that read an older counter may finish after work that read a newer one.
        if (entry.version > version)
            return;
        entry.version = version;
        entry.value = std::move(value);
    }

private:
    struct Entry {
        long long version = -1;
        Value value{};
    };
    std::mutex m_lock;
    std::map<std::string, Entry> m_entries;
};

// Row positions of page orders, known for one value of the database's change counter. Deep pages
// start from the nearest known position before them instead of stepping over every row.
class CPageAnchorCache {
public:
    // Pages at this offset or further use anchors; every this many rows one is kept.
    static constexpr long long kFromOffset = 1000;
    static constexpr long long kEvery = 256;

    // What is remembered of an order for a page at an offset.
    struct Lookup {
        long long version = -1; // of the change counter when the order was walked; -1: never walked
        long long total = 0;    // rows of the order then
        bool anchored = false;  // anchor holds the known row nearest before the offset
        PageAnchor anchor;
    };
    Lookup Find(const std::string& key, long long offset);
    // The anchor nearest before the offset in a list.
    static bool Nearest(const std::vector<PageAnchor>& anchors, long long offset, PageAnchor& anchor);
    void Store(const std::string& key, long long version, long long total, std::vector<PageAnchor> anchors);

private:
    struct Order {
        long long total = 0;
        std::vector<PageAnchor> anchors;
    };
    CVersionedCache<Order> m_orders;
};

// Totals of count statements, each known for one value of the database's change counter. A
// client counts its rows on every page it loads; while nothing was written the total stays.
class CCountCache {
public:
    // Longer keys (statements with long find values) are not kept, so that the cache stays small.
    static constexpr size_t kLongestKey = 8192;

    // The key of a rendered count: its text and its bound values, the owner among them.
    static std::string Key(const std::string& sql, const std::vector<SqlValue>& values);
    // The total kept for the key under exactly this value of the change counter.
    bool Find(const std::string& key, long long version, long long& total);
    void Store(const std::string& key, long long version, long long total);

private:
    CVersionedCache<long long> m_totals;
};

// What the endpoint answers to one posted envelope.
struct CommandAnswer {
    int status = 200;        // 200, 400 (refused), 409 (conflict), 500/503 (database)
    std::string body;        // JSON on 200, an HTML error page otherwise
    std::string contentType; // of the body
    std::string kind;        // operation kind, for the access log
    std::string table;       // table named by the statement, for the access log
    // When set, the answer is not ready: the caller runs this (slow work, such as hashing a new
    // account's password, away from the threads that answer requests) and sends what it returns,
    // which is never deferred again.
    std::function<CommandAnswer()> deferred;
};

// An HTML error page whose element with id "container" holds one paragraph per line.
std::string ErrorPage(int status, const std::string& title, const std::vector<std::string>& lines);

// Writes a JSON string literal of the text (bytes >= 0x80 are passed through).
void AppendJsonString(std::string& out, const std::string& text);

// Where a client reaches the endpoint's files: an account it registers is given a user
// configuration that names them.
struct FilePlace {
    std::string address;  // the file location as the client reaches it; empty: no configuration is given
    std::string dataRoot; // the folder served there
};

// Runs the envelopes that clients post: reads the XML, guards the statement, runs it, and writes
// the JSON answer of its kind.
class CCommandHandler {
public:
    explicit CCommandHandler(IDatabase& database) : m_database(database) {}

    // Runs the envelope for the caller: a statement the caller may not run is refused with 401
    // (not logged in) or 403 (not the caller's rows) before the database sees it. Without a caller
    // nothing is checked (the benchmark's measure of what the check costs). A registration is given
    // a user configuration naming the files when they are given.
    CommandAnswer Handle(const std::string& body, const Caller* caller, const FilePlace* files = nullptr);

    // The JSON answers of each kind, for a statement already guarded.
    CommandAnswer RunGuarded(const std::string& kind, const GuardedStatement& statement);
    // A new account from a client: its fields are checked, a user number that still owns contacts
    // is refused like a taken one, its password is stored hashed (deferred work), and a clash on its
    // user name is told apart from one on its user number. Given the files, an account inserted
    // without a user configuration gets the default one (NewAccountConfiguration) enciphered for
    // it, and without a server folder the file location.
    CommandAnswer Register(GuardedStatement& statement, const FilePlace* files = nullptr);
    CommandAnswer DescribeTable(const std::string& tableName);

private:
    // Runs a limited select, from a cached anchor when the page lies deep in its order in the rows
    // of one owner (kAnyOwner: a page read from the start of its order).
    bool QueryPage(const GuardedStatement& statement, long long owner, DbRows& rows, DbError& failure,
                   std::string& error);
    // Runs a rendered count, or answers it from the cache while the owner's change counter stays
    // (a count not confined to one owner is always run).
    bool QueryCount(const std::string& sql, const std::vector<SqlValue>& values, long long owner, long long& total,
                    DbError& failure);
    // Inserts a registration whose password is stored as it is now.
    CommandAnswer InsertAccount(const GuardedStatement& statement, const std::string& username);

    IDatabase& m_database;
    CPageAnchorCache m_anchors;
    CCountCache m_counts;
};

CommandAnswer Refused(const std::string& reason);
// The answer to a request that needs a session and came without a valid one.
CommandAnswer NotLoggedIn();
CommandAnswer Forbidden(const std::string& reason);
// The answer while the database cannot be reached.
CommandAnswer DatabaseUnavailable();

} // namespace server
