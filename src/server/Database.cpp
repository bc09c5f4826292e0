#include "server/Database.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <random>
#include <soci/soci.h>
#include <sstream>
#include <thread>

namespace server {
namespace {

// The change counter of earlier versions: one row for all owners.
constexpr const char* kVersionTable = "endpoint_version";

// The longest VARCHAR of MySQL; longer text is a TEXT column.
constexpr long long kLongestVarchar = 512;

// Integer and text columns get a default, so an insert may leave them out. A photo may be NULL,
// which ToText later reads as an empty string. On MySQL a text column of length 512 becomes
// VARCHAR(512) and one of 513 becomes TEXT; SQLite uses TEXT for both.
std::string ColumnType(const ColumnInfo& column, Dialect dialect)
{
    const bool mysql = dialect == Dialect::MySQL;
    switch (column.kind) {
    case ValueKind::Integer:
        return "BIGINT NOT NULL DEFAULT 0";
    case ValueKind::Photo:
        return mysql ? "LONGTEXT" : "TEXT";
    case ValueKind::Text:
        break;
    }
    // Text is never NULL, so that sorted pages can continue from a known value.
    if (mysql)
        return (column.maxLength <= kLongestVarchar ? "VARCHAR(" + std::to_string(column.maxLength) + ")"
                                                    : std::string("TEXT")) +
               " NOT NULL DEFAULT ''";
    return "TEXT NOT NULL DEFAULT '' COLLATE NOCASE"; // compares and sorts as the MySQL default collation does
}

// The column as it stands in an index's column list. The prefix length goes outside the quoted
// name, because it is part of the index definition and not of the name.
std::string IndexColumn(const ColumnInfo& column, Dialect dialect)
{
    std::string name = QuoteName(column.name, dialect);
    if (!IndexedWhole(column, dialect))
        name += "(191)";
    return name;
}

// The change counters of the owners and the card changes, kept by triggers so that every way of
// writing the served tables (the command route, the address book service, the administration
// commands) counts in the write's own transaction. The card changes hold a row per contact
// identifier with the owner's counter at the contact's last write; a deleted contact keeps its
// row, marked deleted, so that a client's next sync hears of it.
void AddChangeCounterStatements(Dialect dialect, std::vector<std::string>& statements)
{
    const bool mysql = dialect == Dialect::MySQL;
    const std::string engine = mysql ? " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci" : "";
    const std::string counters = QuoteName(kOwnerVersionTable, dialect);
    const std::string changes = QuoteName(kCardChangeTable, dialect);
    const std::string contacts = QuoteName(kContactTable, dialect);
    const ColumnInfo& clsid = *FindTable(kContactTable)->Find("CLSID");
    const std::string id = QuoteName("CLSID", dialect), owner = QuoteName("user_id", dialect);
    statements.push_back("CREATE TABLE IF NOT EXISTS " + counters + " (" + owner +
                         " BIGINT NOT NULL PRIMARY KEY, version BIGINT NOT NULL)" + engine);
    // Earlier versions counted every write on one row, which every write of a cluster's nodes
    // would contend for. Its triggers give way to the ones below (which are made again with every
    // new schema), and the owners with card changes go on from its count once, so that their tags
    // and sync tokens only ever grow.
    for (const char* event : {"insert", "update", "delete"})
        statements.push_back("DROP TRIGGER IF EXISTS " +
                             QuoteName(std::string(kCardChangeTable) + "_" + event, dialect));
    for (const char* table : {kContactTable, kAccountTable})
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            statements.push_back("DROP TRIGGER IF EXISTS " +
                                 QuoteName(std::string(table) + "_counted_" + event, dialect));
    // By owner and identifier: a contact deleted by one owner stays deleted for that owner's
    // clients even when another owner later stores a contact under the same identifier. The first
    // version of the table was keyed by the identifier alone: the table is made again with the
    // key, its rows copied.
    const std::string definition = " (" + owner + " BIGINT NOT NULL, " + id + " " + ColumnType(clsid, dialect) +
                                   ", version BIGINT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (" +
                                   owner + ", " + id + "))" + engine;
    const std::string rebuilt = QuoteName(std::string(kCardChangeTable) + "_rebuilt", dialect);
    statements.push_back("CREATE TABLE IF NOT EXISTS " + changes + definition);
    statements.push_back("DROP TABLE IF EXISTS " + rebuilt);
    statements.push_back("CREATE TABLE " + rebuilt + definition);
    statements.push_back("INSERT INTO " + rebuilt + " (" + owner + ", " + id + ", version, deleted) SELECT " + owner +
                         ", " + id + ", version, deleted FROM " + changes);
    statements.push_back("DROP TABLE " + changes);
    statements.push_back(mysql ? "RENAME TABLE " + rebuilt + " TO " + changes
                               : "ALTER TABLE " + rebuilt + " RENAME TO " + changes);
    statements.push_back("CREATE INDEX IF NOT EXISTS " +
                         QuoteName(std::string(kCardChangeTable) + "_owner", dialect) + " ON " + changes +
                         " (" + owner + ", version)");
    const std::string oldCounter = QuoteName(kVersionTable, dialect);
    statements.push_back("INSERT INTO " + counters + " (" + owner + ", version) SELECT DISTINCT x." + owner +
                         ", (SELECT version FROM " + oldCounter + " WHERE id = 1) FROM " + changes +
                         " x WHERE NOT EXISTS (SELECT 1 FROM " + counters + ")");

    auto counted = [&](const std::string& row) {
        return "(SELECT version FROM " + counters + " WHERE " + owner + " = " + row + "." + owner + ")";
    };
    const std::string stamp = "INSERT INTO " + changes + " (" + owner + ", " + id +
                              ", version, deleted) VALUES (NEW." + owner + ", NEW." + id + ", " + counted("NEW") +
                              ", 0)" +
                              (mysql ? " ON DUPLICATE KEY UPDATE " + id + " = VALUES(" + id +
                                           "), version = VALUES(version), deleted = 0"
                                     : " ON CONFLICT(" + owner + ", " + id + ") DO UPDATE SET " + id +
                                           " = excluded." + id + ", version = excluded.version, deleted = 0");
    const std::string gone = "UPDATE " + changes + " SET deleted = 1, version = " + counted("OLD") + " WHERE " +
                             owner + " = OLD." + owner + " AND " + id + " = OLD." + id;
    const std::string raiseNew = OwnerVersionBump(dialect, "NEW." + owner);
    const std::string raiseOld = OwnerVersionBump(dialect, "OLD." + owner);
    auto trigger = [&](const std::string& table, const char* event, const std::string& body) {
        statements.push_back("CREATE TRIGGER IF NOT EXISTS " +
                             QuoteName(table + "_counted_" + event, dialect) + " AFTER " + event + " ON " +
                             QuoteName(table, dialect) + (mysql ? " FOR EACH ROW " : " ") + "BEGIN " + body +
                             "; END");
    };
    const std::string moved = "OLD." + owner + " <> NEW." + owner;
    const std::string contactMoved = moved + " OR OLD." + id + " <> NEW." + id;
    if (mysql) {
        trigger(kContactTable, "INSERT", raiseNew + "; " + stamp);
        trigger(kContactTable, "UPDATE",
                "IF " + contactMoved + " THEN " + raiseOld + "; " + gone + "; END IF; " + raiseNew + "; " + stamp);
        trigger(kContactTable, "DELETE", raiseOld + "; " + gone);
        trigger(kAccountTable, "UPDATE", "IF " + moved + " THEN " + raiseOld + "; END IF; " + raiseNew);
    } else {
        trigger(kContactTable, "INSERT", raiseNew + "; " + stamp);
        // A trigger's statements cannot be conditional on SQLite: the old owner's counter is raised
        // by an insert of no row unless the owner changed.
        const std::string raiseOldIfMoved = "INSERT INTO " + counters + " (" + owner + ", version) SELECT OLD." +
                                            owner + ", 1 WHERE " + moved + " ON CONFLICT(" + owner +
                                            ") DO UPDATE SET version = version + 1";
        trigger(kContactTable, "UPDATE",
                raiseOldIfMoved + "; " + gone + " AND (" + contactMoved + "); " + raiseNew + "; " + stamp);
        trigger(kContactTable, "DELETE", raiseOld + "; " + gone);
        trigger(kAccountTable, "UPDATE", raiseOldIfMoved + "; " + raiseNew);
    }
    trigger(kAccountTable, "INSERT", raiseNew);
    trigger(kAccountTable, "DELETE", raiseOld);
    // Contacts written before the triggers existed are stamped with their owner's counter of that
    // moment (once: every later write is stamped by the triggers).
    statements.push_back(std::string(mysql ? "INSERT IGNORE INTO " : "INSERT OR IGNORE INTO ") + changes +
                         " (" + owner + ", " + id + ", version, deleted) SELECT c." + owner + ", c." + id +
                         ", COALESCE(" + counted("c") + ", 0), 0 FROM " + contacts +
                         " c WHERE NOT EXISTS (SELECT 1 FROM " + changes + " x WHERE x." + owner + " = c." +
                         owner + " AND x." + id + " = c." + id + ")");
}

// The history of the contacts: its tables, and the triggers that fill them (see kHistoryTable).
void AddHistoryStatements(Dialect dialect, std::vector<std::string>& statements)
{
    const bool mysql = dialect == Dialect::MySQL;
    const std::string engine = mysql ? " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci" : "";
    const std::string autoKey = mysql ? " BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY" : " INTEGER PRIMARY KEY";
    const std::string history = QuoteName(kHistoryTable, dialect), photos = QuoteName(kHistoryPhotoTable, dialect);
    const std::string setting = QuoteName(kHistorySettingTable, dialect);
    const std::string owner = QuoteName("user_id", dialect), id = QuoteName("CLSID", dialect);
    const TableInfo& contacts = *FindTable(kContactTable);
    const ColumnInfo& clsid = *contacts.Find("CLSID");
    const ColumnInfo* photo = nullptr;

    statements.push_back("CREATE TABLE IF NOT EXISTS " + setting + " (id INTEGER PRIMARY KEY, keep_days BIGINT NOT NULL)" +
                         engine);
    statements.push_back(std::string(mysql ? "INSERT IGNORE INTO " : "INSERT OR IGNORE INTO ") + setting +
                         " (id, keep_days) VALUES (1, 90)");
    if (!mysql) {
        const std::string origin = QuoteName(kWriteOriginTable, dialect);
        statements.push_back("CREATE TABLE IF NOT EXISTS " + origin +
                             " (id INTEGER PRIMARY KEY, route TEXT NOT NULL, account BIGINT NOT NULL)");
        statements.push_back("INSERT OR IGNORE INTO " + origin + " (id, route, account) VALUES (1, 'other', 0)");
    }
    statements.push_back("CREATE TABLE IF NOT EXISTS " + photos + " (" + QuoteName(kRowIdColumn, dialect) + autoKey + ", " + owner +
                         " BIGINT NOT NULL, " + id + " " + ColumnType(clsid, dialect) + ", photo " +
                         (mysql ? "LONGTEXT" : "TEXT") + ")" + engine);
    statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(std::string(kHistoryPhotoTable) + "_contact", dialect) +
                         " ON " + photos + " (" + owner + ", " + IndexColumn(clsid, dialect) + ")");

    // Every contact column but the owner, the identifier and the photo, as it was; NULL in the row
    // of an insert, which had no earlier state.
    std::string columns, kept;
    std::vector<std::string> names;
    for (const ColumnInfo& column : contacts.columns) {
        if (column.kind == ValueKind::Photo) {
            photo = &column;
            continue;
        }
        if (column.name == "user_id" || column.name == "CLSID")
            continue;
        std::string type = column.kind == ValueKind::Integer ? "BIGINT"
                           : mysql ? (column.maxLength <= kLongestVarchar
                                          ? "VARCHAR(" + std::to_string(column.maxLength) + ")"
                                          : std::string("TEXT"))
                                   : std::string("TEXT COLLATE NOCASE");
        columns += ", " + QuoteName(column.name, dialect) + " " + type;
        names.push_back(QuoteName(column.name, dialect));
    }
    statements.push_back("CREATE TABLE IF NOT EXISTS " + history + " (" + QuoteName(kRowIdColumn, dialect) + autoKey + ", " + owner +
                         " BIGINT NOT NULL, " + id + " " + ColumnType(clsid, dialect) +
                         ", version BIGINT NOT NULL, changed_at BIGINT NOT NULL, route VARCHAR(16) NOT NULL,"
                         " account BIGINT NOT NULL, change_kind VARCHAR(8) NOT NULL, photo_id BIGINT NOT NULL" +
                         columns + ")" + engine);
    auto index = [&](const char* suffix, const std::string& on) {
        statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(std::string(kHistoryTable) + suffix, dialect) +
                             " ON " + history + " (" + on + ")");
    };
    index("_contact", owner + ", " + IndexColumn(clsid, dialect) + ", version");
    // The deletions of an owner, latest first, for the trash. SQLite keeps only the deletions in
    // it, so that inserts and updates do not write it; MariaDB has no partial indexes.
    if (mysql) {
        index("_kind", owner + ", change_kind, changed_at");
    } else {
        statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(std::string(kHistoryTable) + "_deleted", dialect) +
                             " ON " + history + " (" + owner + ", changed_at) WHERE change_kind = 'delete'");
        statements.push_back("DROP INDEX IF EXISTS " + QuoteName(std::string(kHistoryTable) + "_kind", dialect));
    }
    // No index on the time: rows are added in time order, so pruning deletes a range of row ids.
    // No index on photo_id: every write would keep it, and pruning finds a photo's rows through
    // the contact's (a photo belongs to one contact). Earlier databases had both.
    for (const char* gone : {"_age", "_photo"})
        statements.push_back("DROP INDEX IF EXISTS " + QuoteName(std::string(kHistoryTable) + gone, dialect) +
                             (mysql ? " ON " + history : std::string()));

    const std::string from = mysql ? " FROM DUAL" : "";
    const std::string on = "(SELECT keep_days FROM " + setting + " WHERE id = 1) > 0";
    const std::string route = mysql ? "COALESCE(@orrindale_route, 'other')"
                                    : "(SELECT route FROM " + QuoteName(kWriteOriginTable, dialect) + " WHERE id = 1)";
    const std::string account = mysql ? "COALESCE(@orrindale_account, 0)"
                                      : "(SELECT account FROM " + QuoteName(kWriteOriginTable, dialect) + " WHERE id = 1)";
    const std::string now = mysql ? "UNIX_TIMESTAMP()" : "CAST(strftime('%s', 'now') AS INTEGER)";
    const std::string image = QuoteName(photo->name, dialect);
    auto sameContact = [&](const std::string& alias, const std::string& row) {
        return alias + "." + owner + " = " + row + "." + owner + " AND " + alias + "." + id + " = " + row + "." + id;
    };
    auto samePhoto = [&](const std::string& row) {
        return sameContact("p", row) + " AND p.photo = " + row + "." + image;
    };
    auto keepPhoto = [&](const std::string& row) {
        return "INSERT INTO " + photos + " (" + owner + ", " + id + ", photo) SELECT " + row + "." + owner + ", " +
               row + "." + id + ", " + row + "." + image + from + " WHERE " + on + " AND COALESCE(" + row + "." +
               image + ", '') <> '' AND NOT EXISTS (SELECT 1 FROM " + photos + " p WHERE " + samePhoto(row) + ")";
    };
    auto record = [&](const char* kind, const std::string& row, bool values) {
        std::string text = "INSERT INTO " + history + " (" + owner + ", " + id +
                           ", version, changed_at, route, account, change_kind, photo_id";
        for (const std::string& name : names)
            text += ", " + name;
        // The version is the owner's change counter at the change: it grows with every change of
        // the owner's contacts, and the write holds its row already (a look-up of the history for
        // the contact's last version would lock index gaps that concurrent writes of other owners
        // insert into, which MariaDB answers with deadlocks).
        text += ") SELECT " + row + "." + owner + ", " + row + "." + id + ", COALESCE((SELECT v.version FROM " +
                QuoteName(kOwnerVersionTable, dialect) + " v WHERE v." + owner + " = " + row + "." + owner +
                "), 0), " + now + ", " + route + ", " + account + ", '" + kind + "', " +
                (values ? "COALESCE((SELECT MAX(p." + QuoteName(kRowIdColumn, dialect) + ") FROM " + photos + " p WHERE " + samePhoto(row) + "), 0)"
                        : std::string("0"));
        for (const std::string& name : names)
            text += ", " + (values ? row + "." + name : std::string("NULL"));
        return text + from + " WHERE " + on;
    };
    auto trigger = [&](const char* event, const std::string& body) {
        const std::string name = QuoteName(std::string(kContactTable) + "_history_" + event, dialect);
        statements.push_back("DROP TRIGGER IF EXISTS " + name);
        statements.push_back("CREATE TRIGGER " + name + " AFTER " + event + " ON " + QuoteName(kContactTable, dialect) +
                             (mysql ? " FOR EACH ROW " : " ") + "BEGIN " + body + "; END");
    };
    trigger("INSERT", record("insert", "NEW", false));
    trigger("UPDATE", keepPhoto("OLD") + "; " + record("update", "OLD", true));
    trigger("DELETE", keepPhoto("OLD") + "; " + record("delete", "OLD", true));
}

} // namespace

thread_local WriteOrigin t_writeOrigin;

CWriteOrigin::CWriteOrigin(std::string route, long long account) : m_before(t_writeOrigin)
{
    t_writeOrigin = {std::move(route), account};
}

CWriteOrigin::~CWriteOrigin()
{
    t_writeOrigin = m_before;
}

const WriteOrigin& CWriteOrigin::Current()
{
    return t_writeOrigin;
}

std::string WriteOriginStatement(Dialect dialect, bool reset)
{
    if (dialect == Dialect::MySQL)
        return reset ? "SET @orrindale_route = NULL, @orrindale_account = NULL"
                     : "SET @orrindale_route = :p0, @orrindale_account = :p1";
    return "UPDATE " + QuoteName(kWriteOriginTable, dialect) +
           (reset ? " SET route = 'other', account = 0 WHERE id = 1" : " SET route = :p0, account = :p1 WHERE id = 1");
}

bool IndexedWhole(const ColumnInfo& column, Dialect dialect)
{
    // An InnoDB key holds at most 3072 bytes and utf8mb4 takes up to 4 bytes a character. A
    // VARCHAR (at most 2048 bytes) is indexed whole beside the owner and the row id (8 bytes
    // each); a TEXT column only by a prefix (191 characters, 764 bytes). A prefix index finds
    // rows but cannot give their order: pages sorted by such a column are sorted by MariaDB after
    // it has read all the owner's rows.
    return dialect == Dialect::SQLite || column.kind != ValueKind::Text ||
           column.maxLength <= kLongestVarchar;
}

bool IDatabase::ReadVersion(long long owner, long long& version, DbError& error)
{
    const Dialect d = GetDialect();
    DbRows rows;
    if (!Query("SELECT version FROM " + QuoteName(kOwnerVersionTable, d) + " WHERE " + QuoteName("user_id", d) +
                   " = :p0",
               {IntegerValue(owner)}, rows, error))
        return false;
    version = rows.empty() || rows[0].empty() ? 0 : std::stoll(rows[0][0]);
    return true;
}

std::string OwnerIndexName()
{
    return std::string(kContactTable) + "_owner";
}

std::string SortIndexName(const ColumnInfo& column)
{
    return std::string(kContactTable) + "_sort_" + column.name;
}

std::string OwnerVersionBump(Dialect dialect, const std::string& owner)
{
    return "INSERT INTO " + QuoteName(kOwnerVersionTable, dialect) + " (" + QuoteName("user_id", dialect) +
           ", version) VALUES (" + owner + ", 1)" +
           (dialect == Dialect::MySQL ? " ON DUPLICATE KEY UPDATE version = version + 1"
                                      : " ON CONFLICT(" + QuoteName("user_id", dialect) +
                                            ") DO UPDATE SET version = version + 1");
}

std::string SchemaVersionQuery(Dialect dialect)
{
    return "SELECT version FROM " + QuoteName(kSchemaTable, dialect) + " WHERE id = 1";
}

bool SchemaCurrent(const DbRows& stored)
{
    return stored.size() == 1 && stored[0].size() == 1 && stored[0][0] == std::to_string(kSchemaVersion);
}

std::vector<std::string> SchemaStatements(Dialect dialect)
{
    const bool mysql = dialect == Dialect::MySQL;
    std::vector<std::string> statements;
    // The change counter of earlier versions, one for all owners (the owners' counters start from it).
    statements.push_back("CREATE TABLE IF NOT EXISTS " + QuoteName(kVersionTable, dialect) +
                         " (id INTEGER PRIMARY KEY, version BIGINT NOT NULL)");
    statements.push_back(std::string(mysql ? "INSERT IGNORE INTO " : "INSERT OR IGNORE INTO ") +
                         QuoteName(kVersionTable, dialect) + " (id, version) VALUES (1, 0)");
    const std::string sessions = QuoteName(kSessionTable, dialect);
    statements.push_back("CREATE TABLE IF NOT EXISTS " + sessions +
                         " (token_digest CHAR(64) NOT NULL PRIMARY KEY, user_id BIGINT NOT NULL,"
                         " expires_at BIGINT NOT NULL)");
    statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(std::string(kSessionTable) + "_expiry", dialect) +
                         " ON " + sessions + " (expires_at)");
    // The sessions of an account, ended when it is deleted.
    statements.push_back("CREATE INDEX IF NOT EXISTS " + QuoteName(std::string(kSessionTable) + "_user", dialect) +
                         " ON " + sessions + " (user_id)");
    for (const TableInfo& table : Tables()) {
        const std::string name = QuoteName(table.name, dialect);
        std::string create = "CREATE TABLE IF NOT EXISTS " + name + " (" + QuoteName(kRowIdColumn, dialect) +
                             (mysql ? " BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY" : " INTEGER PRIMARY KEY");
        for (const ColumnInfo& column : table.columns)
            create += ", " + QuoteName(column.name, dialect) + " " + ColumnType(column, dialect);
        create += ")";
        if (mysql)
            create += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci";
        statements.push_back(create);

        auto index = [&](const std::string& indexName, const std::string& columns, bool unique) {
            std::string text = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX IF NOT EXISTS " +
                               QuoteName(indexName, dialect) + " ON " + name + " (" + columns + ")";
            statements.push_back(text);
        };
        const ColumnInfo* clsid = table.Find("CLSID");
        const ColumnInfo* owner = table.Find("user_id");
        index(table.name + "_clsid", IndexColumn(*clsid, dialect), true);
        if (table.name == kAccountTable) {
            index(table.name + "_user_id", IndexColumn(*owner, dialect), true);
            index(table.name + "_username", IndexColumn(*table.Find("username"), dialect), true);
        } else {
            // Pages of one owner in row order, and sorted by every column the client sorts by,
            // with the row id that breaks ties. Earlier versions indexed a few of these columns
            // under other names (on MySQL some by a prefix that cannot give the order); those
            // give way to the new ones.
            index(OwnerIndexName(), IndexColumn(*owner, dialect) + ", " + QuoteName(kRowIdColumn, dialect),
                  false);
            for (const ColumnInfo& column : table.columns) {
                if (!column.indexedForSort)
                    continue;
                index(SortIndexName(column),
                      IndexColumn(*owner, dialect) + ", " + IndexColumn(column, dialect) + ", " +
                          QuoteName(kRowIdColumn, dialect),
                      false);
                statements.push_back("DROP INDEX IF EXISTS " +
                                     QuoteName(table.name + "_owner_" + column.name, dialect) +
                                     (mysql ? " ON " + name : std::string()));
            }
        }
    }
    AddChangeCounterStatements(dialect, statements);
    AddHistoryStatements(dialect, statements);
    // Last, once everything else is in place.
    statements.push_back("CREATE TABLE IF NOT EXISTS " + QuoteName(kSchemaTable, dialect) +
                         " (id INTEGER PRIMARY KEY, version BIGINT NOT NULL)");
    statements.push_back(std::string(mysql ? "REPLACE INTO " : "INSERT OR REPLACE INTO ") +
                         QuoteName(kSchemaTable, dialect) + " (id, version) VALUES (1, " +
                         std::to_string(kSchemaVersion) + ")");
    return statements;
}

namespace {

DbFailure Classify(const soci::soci_error& failure)
{
    const std::string text = failure.what();
    if (failure.get_error_category() == soci::soci_error::constraint_violation)
        return DbFailure::Constraint;
    if (failure.get_error_category() == soci::soci_error::connection_error)
        return DbFailure::Connection;
    if (text.find("Duplicate entry") != std::string::npos)
        return DbFailure::Constraint;
    if (text.find("server has gone away") != std::string::npos || text.find("Lost connection") != std::string::npos ||
        text.find("Can't connect") != std::string::npos || text.find("(2006)") != std::string::npos ||
        text.find("(2013)") != std::string::npos)
        return DbFailure::Connection;
    // A cluster node that is not part of the cluster's primary component (cut off, or still
    // catching up) serves nothing until it is.
    if (text.find("WSREP has not yet prepared node") != std::string::npos || text.find("(1047)") != std::string::npos)
        return DbFailure::Connection;
    return DbFailure::Other;
}

// The type must be asked of the row first, since SOCI's get throws when the type asked for does
// not match the column's. NULL and unlisted types both become an empty string, so a caller cannot
// tell them from empty text.
std::string ToText(const soci::row& row, std::size_t i)
{
    if (row.get_indicator(i) == soci::i_null)
        return std::string();
    switch (row.get_properties(i).get_data_type()) {
    case soci::dt_string:
        return row.get<std::string>(i);
    case soci::dt_integer:
        return std::to_string(row.get<int>(i));
    case soci::dt_long_long:
        return std::to_string(row.get<long long>(i));
    case soci::dt_unsigned_long_long:
        return std::to_string(row.get<unsigned long long>(i));
    case soci::dt_double: {
        std::ostringstream out;
        out << row.get<double>(i);
        return out.str();
    }
    case soci::dt_date: {
        std::tm value = row.get<std::tm>(i);
        char text[32];
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &value);
        return text;
    }
    default:
        return std::string();
    }
}

// MariaDB or MySQL through a fixed set of sessions; each call borrows one for its whole statement.
class CSociDatabase : public IDatabase {
public:
    // Makes the slots without connecting them. The size must be at least 1: Open creates the
    // schema on the first slot, and Borrow waits until one is free.
    CSociDatabase(std::string connect, size_t size) : m_connect(std::move(connect))
    {
        for (size_t i = 0; i < size; ++i)
            m_free.push_back(std::make_unique<Slot>());
    }

    // The flag is set under the lock so that the connector cannot miss the wake-up between testing
    // it and going to sleep. An attempt already under way is finished before the join returns. The
    // thread must be joined here, as destroying a joinable std::thread ends the program.
    ~CSociDatabase() override
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_stop.notify_all();
        if (m_connector.joinable())
            m_connector.join();
    }

    // Connects every session and creates the schema.
    bool Open(std::string& error)
    {
        for (auto& slot : m_free) {
            if (!Connect(*slot, error))
                return false;
        }
        if (!CreateSchema(*m_free.front(), error))
            return false;
        // Set last, because Run lets statements through from this moment and they rely on the
        // tables.
        m_ready = true;
        return true;
    }

    // After a failed Open: tries again in the background until the server answers. Until then
    // every statement fails as a connection failure.
    void KeepTrying(const std::string& firstError)
    {
        // The failed Open counts as attempt 1, which is why the background loop starts at 2.
        LogAttempt(1, firstError, kFirstDelay);
        m_connector = std::thread([this] { TryUntilReady(); });
    }

    Dialect GetDialect() const override { return Dialect::MySQL; }

    bool Query(const std::string& sql, const std::vector<SqlValue>& values, DbRows& rows, DbError& error) override
    {
        return Run(error, [&](soci::session& session) { ReadRows(session, sql, values, rows); });
    }

    bool QueryEvery(const std::string& sql, const std::vector<SqlValue>& values, size_t every, DbRows& rows,
                    long long& count, DbError& error) override
    {
        return Run(error, [&](soci::session& session) { ReadRows(session, sql, values, rows, every, &count); });
    }

private:
    // A write that a deadlock or a cluster's certification conflict undid is run again, a few
    // times with a short random pause: the server rolled it back whole, so it can never apply twice.
    bool Write(std::vector<WriteStep>& steps, DbError& error, long long owner) override
    {
        for (int attempt = 1;; ++attempt) {
            if (WriteOnce(steps, error, owner))
                return true;
            if (attempt >= kWriteAttempts || !RolledBackByConflict(error))
                return false;
            // Growing pauses: a conflict with another write is over at once, while a schema change
            // replicated to every node (an endpoint starting on an older schema) aborts writes for
            // as long as it runs.
            thread_local std::mt19937 random(std::random_device{}());
            const int longest = 2000 << (2 * (attempt - 1)); // 2, 8, 32, 128 ms
            std::this_thread::sleep_for(
                std::chrono::microseconds(std::uniform_int_distribution<int>(longest / 4, longest)(random)));
        }
    }

    static constexpr int kWriteAttempts = 5;

    static bool RolledBackByConflict(const DbError& error)
    {
        const std::string& text = error.detail;
        return error.kind == DbFailure::Other &&
               (text.find("Deadlock found") != std::string::npos || text.find("(1213)") != std::string::npos ||
                text.find("WSREP detected deadlock") != std::string::npos);
    }

    bool WriteOnce(std::vector<WriteStep>& steps, DbError& error, long long owner)
    {
        bool changed = false;
        const bool ran = Run(error, [&](soci::session& session) {
            // Where the write comes from, for the history the triggers keep; a session's variables
            // outlive the transaction, so they are forgotten at its end (also when it fails).
            const WriteOrigin& origin = CWriteOrigin::Current();
            ExecuteRow(session, WriteOriginStatement(Dialect::MySQL, false),
                       {TextValue(origin.route), IntegerValue(origin.account)});
            struct Forget {
                soci::session& session;
                ~Forget()
                {
                    try {
                        session << WriteOriginStatement(Dialect::MySQL, true);
                    } catch (const std::exception&) {
                        // A broken session is opened afresh, without the variables.
                    }
                }
            } forget{session};
            soci::transaction transaction(session);
            if (owner != kAnyOwner)
                ExecuteRow(session, OwnerVersionBump(Dialect::MySQL, ":p0"), {IntegerValue(owner)});
            for (WriteStep& step : steps) {
                step.affected = 0;
                if (step.read) {
                    ReadRows(session, step.sql, step.rows.empty() ? std::vector<SqlValue>() : step.rows[0],
                             *step.read);
                    if (step.expect && *step.read != *step.expect) {
                        changed = true;
                        return; // the transaction's end undoes what was written
                    }
                    continue;
                }
                for (const std::vector<SqlValue>& values : step.rows)
                    step.affected += ExecuteRow(session, step.sql, values);
            }
            transaction.commit();
        });
        if (ran && changed) {
            error = GuardChanged();
            return false;
        }
        return ran;
    }

    // Runs a statement with one set of values; the rows it changed.
    static long long ExecuteRow(soci::session& session, const std::string& sql, const std::vector<SqlValue>& values)
    {
        soci::statement statement(session);
        Bind(statement, values);
        statement.alloc();
        statement.prepare(sql);
        statement.define_and_bind();
        statement.execute(true);
        return statement.get_affected_rows();
    }

    // Keeps the rows at places every - 1, 2 * every - 1, ... and counts them all in count.
    static void ReadRows(soci::session& session, const std::string& sql, const std::vector<SqlValue>& values,
                         DbRows& rows, size_t every = 1, long long* count = nullptr)
    {
        rows.clear();
        size_t place = 0;
        soci::row row;
        soci::statement statement(session);
        Bind(statement, values);
        statement.exchange(soci::into(row));
        statement.alloc();
        statement.prepare(sql);
        statement.define_and_bind();
        statement.execute(false);
        while (statement.fetch()) {
            if (++place % every != 0)
                continue;
            std::vector<std::string> texts;
            texts.reserve(row.size());
            for (std::size_t i = 0; i < row.size(); ++i)
                texts.push_back(ToText(row, i));
            rows.push_back(std::move(texts));
        }
        if (count)
            *count = static_cast<long long>(place);
    }

    struct Slot {
        soci::session session;
        // True from the start, so a session never opened is connected by the same path in Run as
        // one that was lost.
        bool broken = true;
    };

    // The waits double up to the limit: 0.5, 1, 2, 4, 8 and then 10 seconds each time.
    static constexpr std::chrono::milliseconds kFirstDelay{500};
    static constexpr std::chrono::milliseconds kLongestDelay{10000};

    static void LogAttempt(unsigned attempt, const std::string& error, std::chrono::milliseconds delay)
    {
        std::cerr << "orrindale-server: the database cannot be reached (attempt " << attempt << "): " << error
                  << "; next attempt in " << delay.count() / 1000.0 << " s" << std::endl;
    }

    bool CreateSchema(Slot& slot, std::string& error)
    {
        try {
            DbRows stored;
            try {
                ReadRows(slot.session, SchemaVersionQuery(Dialect::MySQL), {}, stored);
            } catch (const soci::soci_error& failure) {
                if (Classify(failure) == DbFailure::Connection)
                    throw;
                stored.clear(); // no version yet
            }
            if (SchemaCurrent(stored))
                return true;
            for (const std::string& statement : SchemaStatements(Dialect::MySQL))
                slot.session << statement;
            return true;
        } catch (const soci::soci_error& failure) {
            error = std::string("cannot create the schema: ") + failure.what();
            slot.broken = Classify(failure) == DbFailure::Connection;
            return false;
        }
    }

    // The background attempts: one session is connected and the schema created; the other
    // sessions connect on their first use.
    void TryUntilReady()
    {
        std::chrono::milliseconds delay = kFirstDelay;
        for (unsigned attempt = 2;; ++attempt) {
            {
                // The wait gives up the lock while it sleeps, so the destructor can set the flag.
                // The block ends before Borrow, which takes the same mutex and would otherwise
                // deadlock.
                std::unique_lock<std::mutex> lock(m_lock);
                if (m_stop.wait_for(lock, delay, [this] { return m_stopping; }))
                    return;
            }
            std::unique_ptr<Slot> slot = Borrow();
            std::string error;
            const bool ready = Connect(*slot, error) && CreateSchema(*slot, error);
            // Given back whether the attempt worked or not, and before m_ready is set, so the
            // connected session is in the pool when the first statements arrive.
            Return(std::move(slot));
            if (ready) {
                m_ready = true;
                std::cerr << "orrindale-server: the database is reachable (attempt " << attempt
                          << "); schema ready" << std::endl;
                return;
            }
            delay = std::min(delay * 2, kLongestDelay);
            LogAttempt(attempt, error, delay);
        }
    }

    bool Connect(Slot& slot, std::string& error)
    {
        try {
            // SOCI refuses to open a session that is already open, so a former connection is
            // closed first. The two settings below last only as long as a connection and must be
            // made again on each new one. Strict mode makes the server reject a value that does
            // not fit its column instead of cutting it short.
            if (slot.session.get_backend())
                slot.session.close();
            slot.session.open("mysql", m_connect);
            slot.session << "SET NAMES utf8mb4";
            slot.session << "SET SESSION sql_mode='STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'";
            slot.broken = false;
            return true;
        } catch (const soci::soci_error& failure) {
            error = failure.what();
            slot.broken = true;
            return false;
        }
    }

    // Values are bound by position, in the order of the placeholders. SOCI keeps references to
    // them, so the vector must outlive the statement's execution.
    static void Bind(soci::statement& statement, const std::vector<SqlValue>& values)
    {
        for (const SqlValue& value : values) {
            if (value.isInteger)
                statement.exchange(soci::use(value.integer));
            else
                statement.exchange(soci::use(value.text));
        }
    }

    // Waits without a time limit while all sessions are in use. The one returned last is taken
    // first, so after a background start further sessions are connected only when several are
    // needed at once.
    std::unique_ptr<Slot> Borrow()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_available.wait(lock, [this] { return !m_free.empty(); });
        auto slot = std::move(m_free.back());
        m_free.pop_back();
        return slot;
    }

    void Return(std::unique_ptr<Slot> slot)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_free.push_back(std::move(slot));
        m_available.notify_one();
    }

    // Work that failed is not repeated here; a broken session is only marked, and its next
    // borrower opens it again. Past the readiness test, success and handled failures alike reach
    // the single Return at the end, without which the pool would shrink. soci_error is caught
    // first because it is itself a std::exception and would lose its classification in the second
    // handler.
    template <class Work> bool Run(DbError& error, Work work)
    {
        if (!m_ready) {
            error = {DbFailure::Connection, "the database has not been reached since the start"};
            return false;
        }
        std::unique_ptr<Slot> slot = Borrow();
        bool ok = true;
        // A session whose connection broke is opened again before it serves the next statement.
        std::string connectError;
        if (slot->broken && !Connect(*slot, connectError)) {
            error = {DbFailure::Connection, connectError};
            ok = false;
        } else {
            try {
                work(slot->session);
            } catch (const soci::soci_error& failure) {
                error = {Classify(failure), failure.what()};
                if (error.kind == DbFailure::Connection)
                    slot->broken = true;
                ok = false;
            } catch (const std::exception& failure) {
                error = {DbFailure::Other, failure.what()};
                ok = false;
            }
        }
        Return(std::move(slot));
        return ok;
    }

    // Not changed after construction, so several threads may read it in Connect without the lock.
    std::string m_connect;
    // Guards m_free and m_stopping, but not a borrowed slot, and is not held while a statement
    // runs.
    std::mutex m_lock;
    std::condition_variable m_available;
    std::vector<std::unique_ptr<Slot>> m_free;
    std::atomic<bool> m_ready{false}; // connected once and the schema is in place
    bool m_stopping = false;          // under m_lock
    // Kept apart from m_available, so that the single wake-up sent by Return reaches a waiting
    // borrower and not the connector.
    std::condition_variable m_stop;
    std::thread m_connector;
};

// Quotes and backslashes are escaped so that the value stays one option: a'b\c becomes 'a\'b\\c'.
std::string QuoteOption(const std::string& value)
{
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

} // namespace

// With keepTrying a MySQL database is returned even when the first attempt failed, and error then
// still holds the reason; success is told by the pointer, not by an empty error. SQLite targets do
// not use keepTrying.
std::unique_ptr<IDatabase> OpenDatabase(const std::string& target, const std::string& password,
                                        size_t connections, std::string& error, bool keepTrying)
{
    if (target.rfind("sqlite:", 0) == 0) {
        const std::string path = target.substr(7);
        if (path.empty()) {
            error = "the SQLite target names no file";
            return nullptr;
        }
        return OpenSqliteDatabase(path, connections, error);
    }
    if (target.rfind("mysql:", 0) != 0) {
        error = "unknown database target (use sqlite:PATH or mysql:OPTIONS)";
        return nullptr;
    }
    std::string options = target.substr(6);
    // Searched anywhere in the options, so a database or user name containing "password" is
    // refused as well.
    if (options.find("password") != std::string::npos || options.find("pass=") != std::string::npos) {
        error = "the MySQL target must not hold a password; give it through the environment or a file";
        return nullptr;
    }
    // Without a password the option is left out altogether instead of being passed empty.
    if (!password.empty())
        options += " password=" + QuoteOption(password);
    auto database = std::make_unique<CSociDatabase>(options, connections);
    if (!database->Open(error)) {
        if (!keepTrying)
            return nullptr;
        database->KeepTrying(error);
    }
    return database;
}

} // namespace server
