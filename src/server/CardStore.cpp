#include "server/CardStore.h"

#include "server/ContactFiles.h"

namespace server {

namespace {

// A write that met another write between its look and its statement is looked at again this
// many times before it gives up.
constexpr int kAttempts = 3;

} // namespace

bool CCardStore::List(long long owner, std::vector<CardChange>& cards, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    cards.clear();
    if (!m_database.Query("SELECT " + QuoteName("CLSID", d) + ", version FROM " +
                              QuoteName(kCardChangeTable, d) + " WHERE " + QuoteName("user_id", d) +
                              " = :p0 AND deleted = 0 ORDER BY " + QuoteName("CLSID", d),
                          {IntegerValue(owner)}, rows, error))
        return false;
    cards.reserve(rows.size());
    for (const auto& row : rows)
        cards.push_back({row[0], std::stoll(row[1]), false});
    return true;
}

bool CCardStore::Token(long long owner, long long& token, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    if (!m_database.Query("SELECT MAX(version) FROM " + QuoteName(kCardChangeTable, d) + " WHERE " +
                              QuoteName("user_id", d) + " = :p0",
                          {IntegerValue(owner)}, rows, error))
        return false;
    token = rows.empty() || rows[0].empty() || rows[0][0].empty() ? 0 : std::stoll(rows[0][0]);
    return true;
}

bool CCardStore::Changes(long long owner, long long since, std::vector<CardChange>& changes, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    changes.clear();
    if (!m_database.Query("SELECT " + QuoteName("CLSID", d) + ", version, deleted FROM " +
                              QuoteName(kCardChangeTable, d) + " WHERE " + QuoteName("user_id", d) +
                              " = :p0 AND version > :p1 ORDER BY version",
                          {IntegerValue(owner), IntegerValue(since)}, rows, error))
        return false;
    for (const auto& row : rows)
        changes.push_back({row[0], std::stoll(row[1]), row[2] != "0"});
    return true;
}

bool CCardStore::Read(long long owner, const std::vector<std::string>& ids,
                      std::map<std::string, StoredCard>& found, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    const std::vector<std::string>& columns = StoredContactColumns();
    const std::string select =
        "SELECT " + QuotedNames(columns, d, "c.") + ", v.version FROM " + QuoteName(kContactTable, d) +
        " c JOIN " + QuoteName(kCardChangeTable, d) + " v ON v." + QuoteName("user_id", d) + " = c." +
        QuoteName("user_id", d) + " AND v." + QuoteName("CLSID", d) + " = c." + QuoteName("CLSID", d) +
        " WHERE c." + QuoteName("user_id", d) + " = :p0 AND c." + QuoteName("CLSID", d) + " IN (";
    found.clear();
    // In groups, so that no statement has more placeholders than a database takes.
    constexpr size_t kGroup = 500;
    for (size_t start = 0; start < ids.size(); start += kGroup) {
        const size_t end = std::min(ids.size(), start + kGroup);
        std::vector<SqlValue> values = {IntegerValue(owner)};
        for (size_t i = start; i < end; ++i)
            values.push_back(TextValue(ids[i]));
        DbRows rows;
        if (!m_database.Query(select + Placeholders(end - start, 1) + ")", values, rows, error))
            return false;
        for (auto& row : rows) {
            StoredCard card;
            card.version = std::stoll(row.back());
            row.pop_back();
            card.values = ContactFromRow(columns, row);
            found[contactio::LowerText(row[0])] = std::move(card);
        }
    }
    return true;
}

bool CCardStore::ReadForSearch(long long owner, const std::vector<std::string>& columns,
                               std::vector<contactio::ContactValues>& contacts, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    std::vector<std::string> names = {"CLSID"};
    names.insert(names.end(), columns.begin(), columns.end());
    DbRows rows;
    contacts.clear();
    if (!m_database.Query("SELECT " + QuotedNames(names, d) + " FROM " + QuoteName(kContactTable, d) +
                              " WHERE " + QuoteName("user_id", d) + " = :p0",
                          {IntegerValue(owner)}, rows, error))
        return false;
    contacts.reserve(rows.size());
    for (const auto& row : rows)
        contacts.push_back(ContactFromRow(names, row));
    return true;
}

WriteStep CCardStore::Guard(long long owner, const std::string& clsid, const DbRows& expected,
                            DbRows& read) const
{
    const Dialect d = m_database.GetDialect();
    // On MariaDB the row is locked too, so that the guard does not depend on when the write's
    // snapshot was taken.
    WriteStep step{"SELECT " + QuoteName("user_id", d) + ", version FROM " + QuoteName(kCardChangeTable, d) +
                       " WHERE " + QuoteName("user_id", d) + " = :p0 AND " + QuoteName("CLSID", d) +
                       " = :p1 AND deleted = 0" + (d == Dialect::MySQL ? " FOR UPDATE" : ""),
                   {{IntegerValue(owner), TextValue(clsid)}}};
    step.read = &read;
    step.expect = &expected;
    return step;
}

bool CCardStore::Look(const std::string& clsid, bool& known, long long& owner, long long& version,
                      DbError& error)
{
    const Dialect d = m_database.GetDialect();
    DbRows rows;
    if (!m_database.Query("SELECT c." + QuoteName("user_id", d) + ", v.version FROM " +
                              QuoteName(kContactTable, d) + " c LEFT JOIN " + QuoteName(kCardChangeTable, d) +
                              " v ON v." + QuoteName("user_id", d) + " = c." + QuoteName("user_id", d) +
                              " AND v." + QuoteName("CLSID", d) + " = c." + QuoteName("CLSID", d) +
                              " WHERE c." + QuoteName("CLSID", d) + " = :p0",
                          {TextValue(clsid)}, rows, error))
        return false;
    known = !rows.empty();
    if (known) {
        owner = std::stoll(rows[0][0]);
        version = rows[0][1].empty() ? 0 : std::stoll(rows[0][1]);
    }
    return true;
}

CCardStore::Outcome CCardStore::Put(long long owner, const std::string& clsid,
                                    contactio::ContactValues contact, const CardPrecondition& precondition,
                                    long long& version, std::string& reason, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    // A card never carries the web login and its password: a write of a card leaves them as they are.
    std::vector<std::string> columns;
    for (const std::string& column : StoredContactColumns())
        if (column != "comp_web_Login_ID" && column != "comp_web_LogPwd")
            columns.push_back(column);
    std::vector<SqlValue> stored;
    for (const std::string& column : columns) {
        if (column == "user_id") {
            stored.push_back(IntegerValue(owner));
            continue;
        }
        std::string value = column == "CLSID" ? clsid : contactio::ValueOf(contact, column);
        if (!StoredContactValue(column, value, reason))
            return Outcome::Refused;
        stored.push_back(TextValue(std::move(value)));
    }
    const std::string table = QuoteName(kContactTable, d);
    const std::string changes = QuoteName(kCardChangeTable, d);
    const std::string id = QuoteName("CLSID", d);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool known = false;
        long long holder = 0, seen = 0;
        if (!Look(clsid, known, holder, seen, error))
            return Outcome::Failed;
        if (known && holder != owner)
            return Outcome::TakenElsewhere;
        if (known ? precondition.mustNotExist || !precondition.Matches(seen)
                  : precondition.mustExist || precondition.matchVersion)
            return Outcome::PreconditionFailed;

        DbRows read;
        const DbRows expected = {{std::to_string(owner), std::to_string(seen)}};
        std::vector<WriteStep> steps;
        if (known) {
            // Replaced only as it was looked at: a write in between makes the look start again.
            std::string sets;
            std::vector<SqlValue> values;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (columns[i] == "CLSID" || columns[i] == "user_id")
                    continue;
                sets += (sets.empty() ? "" : ", ") + QuoteName(columns[i], d) + " = :p" +
                        std::to_string(values.size());
                values.push_back(stored[i]);
            }
            const size_t n = values.size();
            values.push_back(TextValue(clsid));
            values.push_back(IntegerValue(owner));
            steps.push_back(Guard(owner, clsid, expected, read));
            steps.push_back({"UPDATE " + table + " SET " + sets + " WHERE " + id + " = :p" +
                                 std::to_string(n) + " AND " + QuoteName("user_id", d) + " = :p" +
                                 std::to_string(n + 1),
                             {values}});
        } else {
            steps.push_back({"INSERT INTO " + table + " (" + QuotedNames(columns, d) + ") VALUES (" +
                                 Placeholders(columns.size()) + ")",
                             {stored}});
        }
        DbRows written;
        steps.push_back({"SELECT version FROM " + changes + " WHERE " + QuoteName("user_id", d) +
                             " = :p0 AND " + id + " = :p1",
                         {{IntegerValue(owner), TextValue(clsid)}},
                         0,
                         &written});
        if (!m_database.ExecuteAll(steps, error, owner)) {
            if ((error.kind == DbFailure::Constraint && !known) || error.kind == DbFailure::Changed)
                continue; // made or written meanwhile: looked at again
            return Outcome::Failed;
        }
        version = written.empty() ? 0 : std::stoll(written[0][0]);
        return known ? Outcome::Replaced : Outcome::Created;
    }
    return Outcome::PreconditionFailed;
}

CCardStore::Outcome CCardStore::Remove(long long owner, const std::string& clsid,
                                       const CardPrecondition& precondition, DbError& error)
{
    const Dialect d = m_database.GetDialect();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool known = false;
        long long holder = 0, seen = 0;
        if (!Look(clsid, known, holder, seen, error))
            return Outcome::Failed;
        if (!known || holder != owner)
            return Outcome::NotFound;
        if (precondition.mustNotExist || !precondition.Matches(seen))
            return Outcome::PreconditionFailed;
        DbRows read;
        const DbRows expected = {{std::to_string(owner), std::to_string(seen)}};
        std::vector<WriteStep> steps = {
            Guard(owner, clsid, expected, read),
            {"DELETE FROM " + QuoteName(kContactTable, d) + " WHERE " + QuoteName("CLSID", d) +
                 " = :p0 AND " + QuoteName("user_id", d) + " = :p1",
             {{TextValue(clsid), IntegerValue(owner)}}},
        };
        if (m_database.ExecuteAll(steps, error, owner))
            return Outcome::Deleted;
        if (error.kind != DbFailure::Changed)
            return Outcome::Failed;
    }
    return Outcome::PreconditionFailed;
}

} // namespace server
