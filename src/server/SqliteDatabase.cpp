/*
 * Stores the program's data in an SQLite file through a fixed pool of connections, behind the
 * IDatabase interface. Opening first restricts file permissions, then opens the connections, and
 * finally brings the schema up to date in one transaction. A query or write borrows a connection
 * for the length of the call, takes a prepared statement from that connection's cache, binds the
 * values and steps it to its end. Writes run in one immediate transaction that either commits
 * whole or is rolled back. The busy flags, the waiting count and the condition variable are what
 * threads share; a connection itself is used by its current borrower alone.
 */
#include "server/Database.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace server {
namespace {

// Creates the folder and the folders above it that are missing, each owner-only.
bool MakeFolders(const std::string& folder, std::string& error)
{
    struct stat info;
    // An empty name or an existing path ends the recursion.
    if (folder.empty() || stat(folder.c_str(), &info) == 0)
        return true;
    const size_t slash = folder.find_last_of('/');
    // Parents come first because mkdir creates only the last part of a path. For "/a/b" the call
    // recurses to "/a"; there the slash is at 0, so the root is never asked for.
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error))
        return false;
    // EEXIST counts as success, since another process may have created the folder after the stat
    // above.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Makes the file owner-only, creating it when asked and missing. A file that others could read
// is tightened and the change logged; a missing file that is not to be created is no failure.
bool RestrictFile(const std::string& path, bool create, std::string& error)
{
    // The mode 0600 applies only when open creates the file; an existing file keeps its mode and
    // is handled below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd < 0) {
        if (!create && errno == ENOENT)
            return true;
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    // The mask 077 picks the group and other bits: 0644 & 077 is 044, so that file is changed and
    // logged as "0644 to 0600", while 0600 & 077 is 0 and nothing happens. Anything but a regular
    // file is left alone. When the mode cannot be changed a warning is logged and the function
    // still succeeds, so opening goes on.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
        char modes[64];
        snprintf(modes, sizeof(modes), "%04o to 0600", static_cast<unsigned>(info.st_mode & 07777));
        if (fchmod(fd, 0600) == 0)
            std::cerr << "orrindale-server: " << path << " could be read by other users; its mode went from "
                      << modes << std::endl;
        else
            std::cerr << "orrindale-server: warning: " << path << " can be read by other users and its mode "
                      << "cannot be changed: " << std::strerror(errno) << std::endl;
    }
    close(fd);
    return true;
}

// The database file and SQLite's files beside it are owner-only: they hold password hashes and
// the contacts' web passwords. SQLite creates its -wal and -shm files with the database file's
// permissions; ones left looser by an earlier run are tightened here.
bool RestrictDatabaseFiles(const std::string& path, std::string& error)
{
    // An in-memory database has no file to restrict.
    if (path == ":memory:")
        return true;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash), error))
        return false;
    // The database file is created here, ahead of SQLite, so that it exists with owner-only
    // permissions before SQLite derives those of its side files from it. The side files are passed
    // with create false, as they exist only when SQLite has made them.
    return RestrictFile(path, true, error) && RestrictFile(path + "-wal", false, error) &&
           RestrictFile(path + "-shm", false, error) && RestrictFile(path + "-journal", false, error);
}

// One connection with the statements it has prepared, reused while their text repeats.
class CSqliteConnection {
public:
    ~CSqliteConnection()
    {
        // Statements are finalized before the close, because sqlite3_close_v2 keeps a connection
        // alive until its last statement is gone.
        for (auto& cached : m_statements)
            sqlite3_finalize(cached.second);
        if (m_db)
            sqlite3_close_v2(m_db);
    }

    bool Open(const std::string& path, std::string& error)
    {
        // Each connection serves one thread at a time, so SQLite's own locking is not needed.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        // SQLite usually hands back a handle even when opening fails. It stays in m_db, so the
        // message can be read from it and the destructor closes it.
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            error = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            return false;
        }
        // A statement that finds the database locked retries for up to 10 seconds before it
        // reports SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 10000);
        sqlite3_extended_result_codes(m_db, 1);
        // With write-ahead logging readers go on while one connection writes. With
        // synchronous=NORMAL a power loss may undo the latest commits but does not corrupt the
        // database.
        return Exec("PRAGMA journal_mode=WAL", error) && Exec("PRAGMA synchronous=NORMAL", error);
    }

    bool Exec(const std::string& sql, std::string& error)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    // A prepared statement for the text, reset and with its values bound; null on failure.
    sqlite3_stmt* Prepare(const std::string& sql, const std::vector<SqlValue>& values, DbError& error)
    {
        // The cache owns the returned statement. A later call on the same connection may finalize
        // it when the cache is emptied, so a caller steps it to the end before preparing the next
        // one.
        sqlite3_stmt* statement = nullptr;
        auto found = m_statements.find(sql);
        if (found != m_statements.end()) {
            statement = found->second;
            // SQLite refuses to bind to a statement that is still in the middle of a run, and
            // bindings survive a reset, so both calls are needed before reuse.
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        } else {
            if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                   &statement, nullptr) != SQLITE_OK) {
                Fail(error);
                return nullptr;
            }
            // A full cache is emptied as a whole. The new statement is added only afterwards, so
            // it is not among those finalized.
            if (m_statements.size() >= 512) {
                for (auto& cached : m_statements)
                    sqlite3_finalize(cached.second);
                m_statements.clear();
            }
            m_statements.emplace(sql, statement);
        }
        for (size_t i = 0; i < values.size(); ++i) {
            // Values are matched by name: values[2] goes to ":p2" wherever it stands in the text
            // and however often it is repeated. A value whose placeholder the text does not
            // contain is skipped.
            const std::string name = ":p" + std::to_string(i);
            const int index = sqlite3_bind_parameter_index(statement, name.c_str());
            if (index == 0)
                continue;
            const SqlValue& value = values[i];
            // SQLITE_TRANSIENT makes SQLite copy the text, so the values need not outlive this
            // call.
            const int rc = value.isInteger ? sqlite3_bind_int64(statement, index, value.integer)
                                           : sqlite3_bind_text(statement, index, value.text.data(),
                                                               static_cast<int>(value.text.size()), SQLITE_TRANSIENT);
            if (rc != SQLITE_OK) {
                Fail(error);
                return nullptr;
            }
        }
        return statement;
    }

    void Fail(DbError& error) const
    {
        // Reads the connection's latest error, so it has to be called before another SQLite call
        // on that connection replaces it.
        const int code = sqlite3_extended_errcode(m_db);
        // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE is 2067,
        // and 2067 & 0xFF is 19, SQLITE_CONSTRAINT.
        switch (code & 0xFF) {
        case SQLITE_CONSTRAINT:
            error.kind = DbFailure::Constraint;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
            error.kind = DbFailure::Connection;
            break;
        default:
            error.kind = DbFailure::Other;
        }
        error.detail = sqlite3_errmsg(m_db);
    }

    // Steps a statement to its end; the rows go to rows when given.
    // Keeps the rows at places every - 1, 2 * every - 1, ... and counts them all in count.
    bool Step(sqlite3_stmt* statement, DbRows* rows, DbError& error, size_t every = 1, long long* count = nullptr)
    {
        // Counts the rows seen so far. With every = 3 and seven rows, the third and sixth are kept
        // and the count is 7. The value of every must not be 0, as it is the divisor below.
        size_t place = 0;
        while (true) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                Fail(error);
                sqlite3_reset(statement);
                return false;
            }
            if (!rows || ++place % every != 0)
                continue;
            const int columns = sqlite3_column_count(statement);
            std::vector<std::string> row;
            row.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // The text is fetched before its length, because sqlite3_column_text may convert
                // the value and the length must be that of the converted text. Numbers thus arrive
                // as text, and NULL becomes an empty string.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                row.emplace_back(text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, c)))
                                      : std::string());
            }
            rows->push_back(std::move(row));
        }
        if (count)
            *count = static_cast<long long>(place);
        // The reset ends the statement's read, so a cached statement does not hold its snapshot of
        // the database open while it is idle.
        sqlite3_reset(statement);
        return true;
    }

    // Rows changed by the most recent insert, update or delete itself; those changed by triggers
    // are not included. Read it right after the step, before another write replaces the number.
    long long Changes() const { return sqlite3_changes64(m_db); }

private:
    sqlite3* m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
};

class CSqliteDatabase : public IDatabase {
public:
    explicit CSqliteDatabase(std::string path) : m_path(std::move(path)) {}

    bool Open(size_t connections, std::string& error)
    {
        // Has to run before the connections open: closing a descriptor of a file drops the POSIX
        // locks the process holds on it, and SQLite relies on such locks.
        if (!RestrictDatabaseFiles(m_path, error))
            return false;
        for (size_t i = 0; i < std::max<size_t>(connections, 1); ++i) {
            auto connection = std::make_unique<CSqliteConnection>();
            if (!connection->Open(m_path, error))
                return false;
            m_connections.push_back(std::move(connection));
        }
        // Made once the number of connections is final and before the first Query below, which
        // already borrows through these flags.
        m_busy = std::make_unique<std::atomic<bool>[]>(m_connections.size());
        for (size_t i = 0; i < m_connections.size(); ++i)
            m_busy[i] = false;
        DbRows stored;
        DbError ignored; // no version yet
        // On a new database this query fails or finds no current version; both lead to the schema
        // statements below.
        if (Query(SchemaVersionQuery(Dialect::SQLite), {}, stored, ignored) && SchemaCurrent(stored))
            return true;
        // All of it or nothing: tables are made again and their rows copied on the way.
        std::vector<std::string> statements = SchemaStatements(Dialect::SQLite);
        statements.insert(statements.begin(), "BEGIN IMMEDIATE");
        statements.push_back("COMMIT");
        // The first connection is used without a lease, which works because no other thread can
        // reach this object until it has been returned to the caller.
        for (const std::string& statement : statements)
            if (!m_connections.front()->Exec(statement, error)) {
                // The rollback gets its own string so that the message of the statement that
                // failed is kept.
                std::string ignored;
                (void)m_connections.front()->Exec("ROLLBACK", ignored);
                error = "cannot create the schema: " + error;
                return false;
            }
        return true;
    }

    Dialect GetDialect() const override { return Dialect::SQLite; }

    bool Query(const std::string& sql, const std::vector<SqlValue>& values, DbRows& rows, DbError& error) override
    {
        Lease lease(*this);
        rows.clear();
        sqlite3_stmt* statement = lease->Prepare(sql, values, error);
        return statement && lease->Step(statement, &rows, error);
    }

    bool QueryEvery(const std::string& sql, const std::vector<SqlValue>& values, size_t every, DbRows& rows,
                    long long& count, DbError& error) override
    {
        Lease lease(*this);
        rows.clear();
        sqlite3_stmt* statement = lease->Prepare(sql, values, error);
        return statement && lease->Step(statement, &rows, error, every, &count);
    }

private:
    // Borrows a connection for one call. A thread first tries the connection it used last, so
    // that with as many connections as threads no borrower waits or takes a lock.
    class Lease {
    public:
        // A thread must not take a second lease while it holds one: if the other connections were
        // busy, it could wait for the one it holds itself.
        explicit Lease(CSqliteDatabase& owner) : m_owner(owner), m_index(owner.Acquire()) {}
        ~Lease() { m_owner.Release(m_index); }
        CSqliteConnection* operator->() { return m_owner.m_connections[m_index].get(); }

    private:
        CSqliteDatabase& m_owner;
        size_t m_index;
    };

    bool TryAcquire(size_t& index)
    {
        // Shared by all databases the thread uses, so it may exceed this one's count; the modulo
        // brings it back into range. With 4 connections and last at 2 the order tried is 2, 3, 0,
        // 1.
        thread_local size_t last = 0;
        const size_t count = m_connections.size();
        for (size_t k = 0; k < count; ++k) {
            const size_t i = (last + k) % count;
            bool expected = false;
            // Sets the flag only if it was false, in one atomic step, so two threads cannot both
            // get connection i.
            if (m_busy[i].compare_exchange_strong(expected, true)) {
                index = last = i;
                return true;
            }
        }
        return false;
    }

    size_t Acquire()
    {
        size_t index = 0;
        if (TryAcquire(index))
            return index;
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting; // seen by Release after it frees a connection, or the scan below finds that one
        // The lock is held from the scan until wait gives it up, so a notification cannot slip in
        // between and be lost. The scan is repeated after waking because a thread that was not
        // waiting may have taken the connection first.
        while (!TryAcquire(index))
            m_available.wait(lock);
        --m_waiting;
        return index;
    }

    void Release(size_t index)
    {
        // The flag is cleared before the waiting count is read, the reverse of the order in
        // Acquire. So either this thread sees the waiter and wakes it, or the waiter's scan sees
        // the free connection. One wake-up is enough for one freed connection.
        m_busy[index].store(false);
        if (m_waiting.load() > 0) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_available.notify_one();
        }
    }

    bool Write(std::vector<WriteStep>& steps, DbError& error, long long owner) override
    {
        Lease lease(*this);
        std::string text;
        // IMMEDIATE takes the write lock at the start, so what the steps read cannot be changed by
        // another connection before the commit.
        if (!lease->Exec("BEGIN IMMEDIATE", text)) {
            error = {DbFailure::Connection, text};
            return false;
        }
        bool ok = true;
        // The owner's version goes up within the same transaction, so it changes only if the write
        // does.
        if (owner != kAnyOwner) {
            sqlite3_stmt* bump = lease->Prepare(OwnerVersionBump(Dialect::SQLite, ":p0"), {IntegerValue(owner)}, error);
            ok = bump && lease->Step(bump, nullptr, error);
        }
        // Where the write comes from, for the history the triggers keep (forgotten before the commit).
        const WriteOrigin& origin = CWriteOrigin::Current();
        sqlite3_stmt* from = ok ? lease->Prepare(WriteOriginStatement(Dialect::SQLite, false),
                                                 {TextValue(origin.route), IntegerValue(origin.account)}, error)
                                : nullptr;
        ok = ok && from && lease->Step(from, nullptr, error);
        for (WriteStep& step : steps) {
            if (!ok)
                break;
            // Added up over the step's rows: three rows that each update one record give 3. After
            // a failed write the numbers describe changes that were rolled back.
            step.affected = 0;
            if (step.read) {
                step.read->clear();
                sqlite3_stmt* statement =
                    lease->Prepare(step.sql, step.rows.empty() ? std::vector<SqlValue>() : step.rows[0], error);
                ok = statement && lease->Step(statement, step.read, error);
                // A read step with an expected result acts as a guard: if the rows differ from it,
                // the whole write is given up, including steps already done.
                if (ok && step.expect && *step.read != *step.expect) {
                    error = GuardChanged();
                    ok = false;
                }
                continue;
            }
            for (const auto& values : step.rows) {
                sqlite3_stmt* statement = lease->Prepare(step.sql, values, error);
                if (!statement || !lease->Step(statement, nullptr, error)) {
                    ok = false;
                    break;
                }
                step.affected += lease->Changes();
            }
        }
        if (ok) {
            sqlite3_stmt* forget = lease->Prepare(WriteOriginStatement(Dialect::SQLite, true), {}, error);
            ok = forget && lease->Step(forget, nullptr, error);
        }
        if (ok) {
            ok = lease->Exec("COMMIT", text);
            // Exec reports only a text, so the failure kind is set here, unless a more exact error
            // is already stored.
            if (!ok && error.kind == DbFailure::None)
                error = {DbFailure::Other, text};
        }
        if (!ok) {
            // A failed COMMIT can leave the transaction open, so it is rolled back too; otherwise
            // the next borrower's BEGIN would fail. The result is ignored, because SQLite may
            // already have rolled back by itself.
            lease->Exec("ROLLBACK", text);
            return false;
        }
        return true;
    }

    std::string m_path;
    // Filled by Open and unchanged afterwards, so threads read it without a lock; m_busy[i]
    // belongs to the connection at index i.
    std::vector<std::unique_ptr<CSqliteConnection>> m_connections;
    std::unique_ptr<std::atomic<bool>[]> m_busy;
    std::atomic<int> m_waiting{0};
    std::mutex m_lock;
    std::condition_variable m_available;
};

} // namespace

std::unique_ptr<IDatabase> OpenSqliteDatabase(const std::string& path, size_t connections, std::string& error)
{
    // Without memory statistics SQLite's allocations take no process-wide lock, which the worker
    // threads would otherwise queue on. This applies only before SQLite's first use.
    static std::once_flag configured;
    // Run once per process, however many databases are opened, since sqlite3_config is not
    // thread-safe and is refused once SQLite is initialized.
    std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    auto database = std::make_unique<CSqliteDatabase>(path);
    // On failure the object is destroyed on return, which closes the connections opened so far;
    // the caller gets null and the reason in error.
    if (!database->Open(connections, error))
        return nullptr;
    return database;
}

} // namespace server
