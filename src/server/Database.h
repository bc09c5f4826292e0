#pragma once

#include "server/SqlGuard.h"

#include <memory>
#include <string>
#include <vector>

namespace server {

// Changed: a guard step of a write read something else than it expected (the write was undone).
enum class DbFailure { None, Constraint, Connection, Changed, Other };

struct DbError {
    DbFailure kind = DbFailure::None;
    std::string detail; // for the server's own log only; never sent to clients
};

// Rows of a query, every value as text (NULL as an empty text).
using DbRows = std::vector<std::vector<std::string>>;

// One statement of a write, run once per set of values; affected receives the rows it changed.
// A step with read set is a query inside the write's transaction (after the owner's change counter
// was raised, so that every other write of that owner has ended or waits): it runs once, with the
// first set of values or none, and its rows go to read. With expect set too it is a guard: when the
// rows are not the ones expected, the whole write is undone and fails as Changed.
struct WriteStep {
    std::string sql;
    std::vector<std::vector<SqlValue>> rows;
    long long affected = 0;
    DbRows* read = nullptr;
    const DbRows* expect = nullptr;
};

// The owner of a write whose rows may belong to anyone, or to nobody in particular.
inline constexpr long long kAnyOwner = -1;

// The failure of a guard step whose rows were not the ones expected.
inline DbError GuardChanged()
{
    return {DbFailure::Changed, "the rows a write depends on were written meanwhile"};
}

// The database behind the endpoint. Implementations are safe to call from several threads.
class IDatabase {
public:
    virtual ~IDatabase() = default;
    virtual Dialect GetDialect() const = 0;
    [[nodiscard]] virtual bool Query(const std::string& sql, const std::vector<SqlValue>& values, DbRows& rows,
                                     DbError& error) = 0;
    // Only the rows at places every - 1, 2 * every - 1, ... (counted from 0), and how many rows the
    // query gave in all: a walk over a long order keeps what it remembers without holding the rest.
    [[nodiscard]] virtual bool QueryEvery(const std::string& sql, const std::vector<SqlValue>& values, size_t every,
                                          DbRows& rows, long long& count, DbError& error)
    {
        DbRows all;
        if (!Query(sql, values, all, error))
            return false;
        count = static_cast<long long>(all.size());
        rows.clear();
        for (size_t i = every - 1; i < all.size(); i += every)
            rows.push_back(std::move(all[i]));
        return true;
    }
    // Writes run in one transaction each, all or nothing. Every owner has a change counter, raised
    // by the database itself (triggers) for every row of the served tables that a write stores,
    // changes or deletes, so that what is remembered about an owner's rows stays valid while the
    // counter stays, however the rows were written. A write given its owner raises that owner's
    // counter first, so that it waits for every other write of the owner and they for it; on a
    // cluster, writes of different owners then never conflict on a counter.
    [[nodiscard]] bool Execute(const std::string& sql, const std::vector<SqlValue>& values, long long& affected,
                               DbError& error, long long owner = kAnyOwner)
    {
        return WriteOne(sql, {values}, error, &affected, owner);
    }
    // Runs one statement for every set of values.
    [[nodiscard]] bool ExecuteMany(const std::string& sql, const std::vector<std::vector<SqlValue>>& rows,
                                   DbError& error, long long owner = kAnyOwner)
    {
        return WriteOne(sql, rows, error, nullptr, owner);
    }
    // Runs the steps in order.
    [[nodiscard]] bool ExecuteAll(std::vector<WriteStep>& steps, DbError& error, long long owner = kAnyOwner)
    {
        return Write(steps, error, owner);
    }
    // The change counter of an owner (0 before the owner's first write).
    [[nodiscard]] bool ReadVersion(long long owner, long long& version, DbError& error);

protected:
    // Raises the owner's change counter first when an owner is given, then runs every step's
    // statement once per set of values, all in one transaction; each step's changed rows go to its
    // affected.
    [[nodiscard]] virtual bool Write(std::vector<WriteStep>& steps, DbError& error, long long owner) = 0;

private:
    bool WriteOne(const std::string& sql, const std::vector<std::vector<SqlValue>>& rows, DbError& error,
                  long long* affected, long long owner)
    {
        std::vector<WriteStep> steps{{sql, rows, 0}};
        if (!Write(steps, error, owner))
            return false;
        if (affected)
            *affected = steps[0].affected;
        return true;
    }
};

// Opens the database named by a target: "sqlite:PATH" or "mysql:<connection options>" (SOCI's
// MySQL options such as "db=orrindale user=orrindale host=127.0.0.1 port=3306"; the password
// comes separately). Creates the schema when it is missing. Null with an error text on failure.
// With keepTrying, a MySQL server that cannot be reached yet is no failure: statements fail as
// connection failures while a background thread tries again with back-off, logging each attempt,
// and creates the schema once the server answers.
std::unique_ptr<IDatabase> OpenDatabase(const std::string& target, const std::string& password,
                                        size_t connections, std::string& error, bool keepTrying = false);

// The schema statements of a dialect (tables, indexes and triggers), each safe to run again; the
// last ones store kSchemaVersion.
std::vector<std::string> SchemaStatements(Dialect dialect);
// The version of the schema that the statements make. A database that holds it is not altered at
// start-up: on a cluster, every schema statement (even one that changes nothing) is run by all
// nodes in one order and aborts the writes it meets on each. Raised with every change of the
// statements.
inline constexpr long long kSchemaVersion = 5;
inline constexpr const char* kSchemaTable = "endpoint_schema";
// The query of the stored version, and whether its rows are kSchemaVersion.
std::string SchemaVersionQuery(Dialect dialect);
bool SchemaCurrent(const DbRows& stored);

// Whether the indexes hold the column's values whole, so that an index on it gives the rows in
// the column's order; MySQL indexes long text by a prefix only.
bool IndexedWhole(const ColumnInfo& column, Dialect dialect);

// The index of the contacts that gives an owner's rows in row order, and the one that gives them in
// a column's order (for a column indexedForSort).
std::string OwnerIndexName();
std::string SortIndexName(const ColumnInfo& column);

// The statement that raises the change counter of the owner given by an expression (a placeholder
// or a trigger's row value).
std::string OwnerVersionBump(Dialect dialect, const std::string& owner);
// The change counters, a row per owner.
inline constexpr const char* kOwnerVersionTable = "endpoint_owner_versions";
// Sessions of logged-in users; never served to clients.
inline constexpr const char* kSessionTable = "endpoint_sessions";
// The change counter of every contact's last write, and of its deletion (deleted = 1), kept by
// triggers on the contact table; the address book service's tags and sync tokens come from it.
inline constexpr const char* kCardChangeTable = "endpoint_card_changes";

// The earlier states of contacts, a row per change, kept by triggers on the contact table in the
// change's own transaction: the row as it was before an update or a delete (none for an insert),
// with its version (the owner's change counter at the change, so a contact's versions grow with
// each of its changes), the time (seconds since 1970), the route of the change and
// the account of its session (0 without one). Photos are kept once per distinct photo of a
// contact, in their own table (kHistoryTable and kHistoryPhotoTable, in Schema.h).
// One row: the days history is kept (0: none is written).
inline constexpr const char* kHistorySettingTable = "endpoint_history_setting";
// SQLite only, one row: the route and account of the write transaction in progress (SQLite writes
// one transaction at a time). MySQL keeps them in the session's variables @orrindale_route and
// @orrindale_account.
inline constexpr const char* kWriteOriginTable = "endpoint_write_origin";

// Where this thread's writes come from: the route of the request ("desktop", "carddav",
// "administration"; "other" unless set) and the account of its session (0 without one).
struct WriteOrigin {
    std::string route = "other";
    long long account = 0;
};
// Sets this thread's origin for the object's life (the one before comes back after it).
class CWriteOrigin {
public:
    CWriteOrigin(std::string route, long long account);
    ~CWriteOrigin();
    CWriteOrigin(const CWriteOrigin&) = delete;
    CWriteOrigin& operator=(const CWriteOrigin&) = delete;
    static const WriteOrigin& Current();

private:
    WriteOrigin m_before;
};
// The statement that records the origin given as :p0 (route) and :p1 (account) for the write
// transaction that follows; with reset, the statement that forgets it again (its values unused).
std::string WriteOriginStatement(Dialect dialect, bool reset);

// The embedded database in a file, with prepared statements kept per connection.
std::unique_ptr<IDatabase> OpenSqliteDatabase(const std::string& path, size_t connections, std::string& error);

} // namespace server
