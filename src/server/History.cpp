/*
 * Reads, prunes and restores the earlier states of contacts kept in the history and photo tables.
 * ReadContactHistory joins the two tables into versions, and RestoreContact picks one of these and
 * writes its values back to the contact table. PruneHistory deletes what is older than the days to
 * keep, and CHistoryPruner calls it repeatedly on a thread of its own. VersionColumns fixes the
 * column order for both the SELECT and the unpacking of its rows, so the two stay in step. The
 * database functions return false with a message in error when a query fails.
 */
#include "server/History.h"

#include "server/AccountFields.h"
#include "server/Schema.h"

#include <cstdio>
#include <ctime>

namespace server {
namespace {

// The contact columns a version holds, in the history table's order: all but the owner, the
// identifier and the photo (which the photo table holds).
std::vector<const ColumnInfo*> VersionColumns()
{
    // The pointers lead into the columns of the table FindTable returns and are not owned here.
    std::vector<const ColumnInfo*> columns;
    for (const ColumnInfo& column : FindTable(kContactTable)->columns)
        if (column.kind != ValueKind::Photo && column.name != "user_id" && column.name != "CLSID")
            columns.push_back(&column);
    return columns;
}

const ColumnInfo& PhotoColumn()
{
    for (const ColumnInfo& column : FindTable(kContactTable)->columns)
        if (column.kind == ValueKind::Photo)
            return column;
    // Reached only when the table has no photo column; a reference has to be returned on every
    // path.
    return FindTable(kContactTable)->columns.back();
}

// An empty text counts as 0. std::stoll throws on text that is not a number, so this is only for
// columns that hold integers.
long long Number(const std::string& text)
{
    return text.empty() ? 0 : std::stoll(text);
}

} // namespace

// The settings are one row with id 1, which must already exist, as an UPDATE adds none.
bool SetHistoryDays(IDatabase& database, long long days, std::string& error)
{
    long long affected = 0;
    DbError failure;
    if (!database.Execute("UPDATE " + QuoteName(kHistorySettingTable, database.GetDialect()) +
                              " SET keep_days = :p0 WHERE id = 1",
                          {IntegerValue(days)}, affected, failure)) {
        error = "cannot store the days history is kept: " + failure.detail;
        return false;
    }
    return true;
}

bool PruneHistory(IDatabase& database, long long days, long long now, long long& removed, std::string& error)
{
    removed = 0;
    // Without this, 0 days would put the cutoff at the present and delete the history instead of
    // leaving it alone.
    if (days <= 0)
        return true;
    const Dialect d = database.GetDialect();
    const std::string history = QuoteName(kHistoryTable, d), photos = QuoteName(kHistoryPhotoTable, d);
    // 86400 seconds make a day: with now at 1000000 and 10 days the cutoff is 136000. A row
    // changed exactly at the cutoff stays.
    const long long cutoff = now - days * 86400;
    // Rows are added in time order, so the old ones are the row ids below the first recent row.
    // Reading from the oldest stops there, and the delete is a range of the primary key (a row
    // from a clock set back stays until the rows before it are old too).
    DbRows first;
    DbError failure;
    const std::string rowId = QuoteName(kRowIdColumn, d);
    if (!database.Query("SELECT " + rowId + " FROM " + history + " WHERE changed_at >= :p0 ORDER BY " + rowId +
                            " LIMIT 1",
                        {IntegerValue(cutoff)}, first, failure)) {
        error = "cannot prune the history: " + failure.detail;
        return false;
    }
    std::vector<WriteStep> steps;
    // With no recent row, time alone decides, and a row added since the query stays because its
    // time is recent. Otherwise the first recent row bounds the delete: if rows 1 to 5 are old, 6
    // is recent and 7 is old again, 1 to 5 go and 7 waits.
    if (first.empty())
        steps.push_back({"DELETE FROM " + history + " WHERE changed_at < :p0", {{IntegerValue(cutoff)}}, 0});
    else
        steps.push_back({"DELETE FROM " + history + " WHERE " + rowId + " < :p0 AND changed_at < :p1",
                         {{IntegerValue(std::stoll(first[0][0])), IntegerValue(cutoff)}},
                         0});
    const std::string owner = QuoteName("user_id", d), id = QuoteName("CLSID", d);
    // Has to run after the history delete, because it looks for photos that no remaining row
    // refers to. A photo shared by several versions stays until the last of them is gone.
    steps.push_back({"DELETE FROM " + photos + " WHERE NOT EXISTS (SELECT 1 FROM " + history + " h WHERE h." + owner +
                         " = " + photos + "." + owner + " AND h." + id + " = " + photos + "." + id +
                         " AND h.photo_id = " + photos + "." + QuoteName(kRowIdColumn, d) + ")",
                     {{}},
                     0});
    if (!database.ExecuteAll(steps, failure)) {
        error = "cannot prune the history: " + failure.detail;
        return false;
    }
    // Reads the count of the first step, so the history delete must stay first in the list.
    removed = steps[0].affected;
    return true;
}

// The thread starts in the body, when all members Run uses are built. With 0 days or fewer none is
// started, which is why the destructor asks whether it is joinable.
CHistoryPruner::CHistoryPruner(IDatabase& database, long long days, std::chrono::seconds interval)
    : m_database(database), m_days(days), m_interval(interval)
{
    if (m_days > 0)
        m_thread = std::thread([this] { Run(); });
}

CHistoryPruner::~CHistoryPruner()
{
    {
        // The flag is set under the lock so that Run cannot test it, find it false and then fall
        // asleep after the notification has passed.
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Waits for a prune in progress to finish, since the thread uses this object's members and the
    // database.
    if (m_thread.joinable())
        m_thread.join();
}

void CHistoryPruner::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        // The lock is released while the database works, so the destructor can set m_stopping
        // meanwhile instead of waiting for the lock.
        lock.unlock();
        long long removed = 0;
        std::string error;
        // A failed prune is only logged; the thread lives on and tries again after the interval.
        if (!PruneHistory(m_database, m_days, static_cast<long long>(std::time(nullptr)), removed, error))
            std::fprintf(stderr, "orrindale-server: %s\n", error.c_str());
        lock.lock();
        // The predicate makes the wait end at once if the stop came during the prune, and ignores
        // spurious wakeups.
        m_wake.wait_for(lock, m_interval, [this] { return m_stopping; });
    }
}

bool ReadContactHistory(IDatabase& database, long long owner, const std::string& clsid,
                        std::vector<ContactVersion>& versions, std::string& error)
{
    const Dialect d = database.GetDialect();
    const std::vector<const ColumnInfo*> columns = VersionColumns();
    // These six columns take places 0 to 5 of each row, the version columns follow from 6 and the
    // photo comes last. The unpacking below counts on this order.
    std::string sql = "SELECT h." + QuoteName("CLSID", d) + ", h.version, h.changed_at, h.route, h.account, h.change_kind";
    for (const ColumnInfo* column : columns)
        sql += ", h." + QuoteName(column->name, d);
    // The LEFT JOIN keeps versions without a photo, and COALESCE turns their missing photo into an
    // empty text.
    sql += ", COALESCE(p.photo, '') FROM " + QuoteName(kHistoryTable, d) + " h LEFT JOIN " +
           QuoteName(kHistoryPhotoTable, d) + " p ON p." + QuoteName(kRowIdColumn, d) + " = h.photo_id WHERE h." + QuoteName("user_id", d) +
           " = :p0";
    std::vector<SqlValue> values = {IntegerValue(owner)};
    // The condition and its value are added together, so the placeholders and the list of values
    // match with and without a CLSID.
    if (!clsid.empty()) {
        sql += " AND h." + QuoteName("CLSID", d) + " = :p1";
        values.push_back(TextValue(clsid));
    }
    // Keeps the versions of each contact together and ascending. RestoreContact relies on this to
    // find the last deletion.
    sql += " ORDER BY h." + QuoteName("CLSID", d) + ", h.version";
    DbRows rows;
    DbError failure;
    if (!database.Query(sql, values, rows, failure)) {
        error = "cannot read the history: " + failure.detail;
        return false;
    }
    // Cleared only after the query succeeded, so a failure leaves the caller's list as it was.
    versions.clear();
    for (const auto& row : rows) {
        ContactVersion version;
        version.clsid = row[0];
        version.version = Number(row[1]);
        version.changedAt = Number(row[2]);
        version.route = row[3];
        version.account = Number(row[4]);
        version.kind = row[5];
        // An insert has no earlier state, so the columns of its row are passed over and values
        // stays empty.
        if (version.kind != "insert") {
            for (size_t i = 0; i < columns.size(); ++i)
                version.values.emplace_back(columns[i]->name, row[6 + i]);
            // The photo stands right behind the version columns: with 20 of them, they are row[6]
            // to row[25] and the photo is row[26].
            version.values.emplace_back(PhotoColumn().name, row[6 + columns.size()]);
        }
        versions.push_back(std::move(version));
    }
    return true;
}

// Reads the chosen version, looks whether the contact exists now, and builds an UPDATE or an
// INSERT from the same list of values.
bool RestoreContact(IDatabase& database, long long owner, const std::string& clsid, long long version,
                    std::string& error)
{
    std::vector<ContactVersion> versions;
    if (!ReadContactHistory(database, owner, clsid, versions, error))
        return false;
    const ContactVersion* chosen = nullptr;
    // There is no break, so with version 0 the last deletion wins: of insert 1, delete 2, insert 3
    // and delete 4, it takes 4.
    for (const ContactVersion& stored : versions)
        if (version > 0 ? stored.version == version : stored.kind == "delete")
            chosen = &stored;
    if (!chosen) {
        error = version > 0 ? "contact " + PrintableField(clsid) + " has no version " + std::to_string(version)
                            : "contact " + PrintableField(clsid) + " of user " + std::to_string(owner) +
                                  " was never deleted";
        return false;
    }
    // Such a version has no values, so there would be nothing to set.
    if (chosen->kind == "insert") {
        error = "version " + std::to_string(chosen->version) + " holds no earlier state: the contact was made then";
        return false;
    }
    const Dialect d = database.GetDialect();
    const std::string contacts = QuoteName(kContactTable, d);
    DbRows present;
    DbError failure;
    if (!database.Query("SELECT 1 FROM " + contacts + " WHERE " + QuoteName("user_id", d) + " = :p0 AND " +
                            QuoteName("CLSID", d) + " = :p1",
                        {IntegerValue(owner), TextValue(clsid)}, present, failure)) {
        error = "cannot read the contact: " + failure.detail;
        return false;
    }
    // The placeholders appear in the order of the values (MySQL binds them by position).
    std::vector<SqlValue> values;
    std::string names, assignments;
    for (const auto& field : chosen->values) {
        // The names were taken from this same table by ReadContactHistory, so the lookup finds its
        // column.
        const ColumnInfo* column = FindTable(kContactTable)->Find(field.first);
        values.push_back(column->kind == ValueKind::Integer ? IntegerValue(Number(field.second))
                                                            : TextValue(field.second));
        names += ", " + QuoteName(column->name, d);
        // The numbers start at :p0 and serve the UPDATE only; the INSERT numbers its placeholders
        // anew.
        assignments += std::string(assignments.empty() ? "" : ", ") + QuoteName(column->name, d) + " = :p" +
                       std::to_string(values.size() - 1);
    }
    const std::string ownerAndId = QuoteName("user_id", d) + ", " + QuoteName("CLSID", d);
    std::string sql;
    if (present.empty()) {
        // Owner and CLSID go to the front because they lead the column list. Three fields then
        // make five values, :p0 to :p4.
        values.insert(values.begin(), {IntegerValue(owner), TextValue(clsid)});
        sql = "INSERT INTO " + contacts + " (" + ownerAndId + names + ") VALUES (";
        for (size_t i = 0; i < values.size(); ++i)
            sql += (i ? ", :p" : ":p") + std::to_string(i);
        sql += ")";
    } else {
        // Here owner and CLSID come last, as the WHERE follows the SET: with three fields as :p0
        // to :p2, they are :p3 and :p4.
        const size_t at = values.size();
        values.push_back(IntegerValue(owner));
        values.push_back(TextValue(clsid));
        sql = "UPDATE " + contacts + " SET " + assignments + " WHERE " + QuoteName("user_id", d) + " = :p" +
              std::to_string(at) + " AND " + QuoteName("CLSID", d) + " = :p" + std::to_string(at + 1);
    }
    long long affected = 0;
    if (!database.Execute(sql, values, affected, failure, owner)) {
        error = "cannot restore the contact: " + failure.detail;
        return false;
    }
    return true;
}

std::string VersionLine(const ContactVersion& version)
{
    char when[32];
    const std::time_t at = static_cast<std::time_t>(version.changedAt);
    std::tm parts{};
    // gmtime_r fills the local parts, where gmtime would use a buffer shared between threads. The
    // text takes 20 characters for a four-digit year, well within the array.
    gmtime_r(&at, &parts);
    std::strftime(when, sizeof(when), "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::string line = std::to_string(version.version) + "\t" + when + "\t" + PrintableField(version.route) + "\t" +
                       std::to_string(version.account) + "\t" + version.kind + "\t" + PrintableField(version.clsid);
    // A photo is named by its length: its text would fill pages.
    for (const auto& field : version.values)
        line += "\t" + field.first + "=" +
                (field.first == PhotoColumn().name ? "(" + std::to_string(field.second.size()) + " characters)"
                                                   : PrintableField(field.second));
    return line;
}

} // namespace server
