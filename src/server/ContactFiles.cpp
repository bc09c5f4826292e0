/*
 * Moves one owner's contacts between contact files and the contact table. An import parses the
 * file text, drops contacts already in the owner's book, checks each value against its column,
 * settles the identifiers and only then issues its insert, so a failure before that point has
 * written nothing. An export reads the rows back in chunks and streams them as CSV lines or
 * vCards. Both directions depend on one column order, with the identifier first: rows, statements
 * and headings are matched by position, not by name.
 */
#include "server/ContactFiles.h"

#include "contactio/CsvContacts.h"
#include "security/Base64.h"
#include "server/Admin.h"
#include "server/Schema.h"

#include <algorithm>
#include <set>

namespace server {

namespace {

// Bounds the number of placeholders in the identifier look-up, which binds one value for each
// identifier.
constexpr size_t kBatchRows = 500;

std::string Describe(const DbError& error)
{
    return error.kind == DbFailure::Connection ? "the database cannot be reached (" + error.detail + ")"
                                               : "the database refused the statement (" + error.detail + ")";
}

std::vector<std::string> StoredColumns()
{
    return StoredContactColumns();
}

} // namespace

const std::vector<std::string>& StoredContactColumns()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> columns = [] {
        // CLSID must stay at place 0: Import reads and replaces the identifier through rows[i][0],
        // and Export takes row[0] as the place to continue from.
        std::vector<std::string> names = {"CLSID", "user_id"};
        for (const contactio::ColumnLimit& limit : contactio::ImportedColumns())
            names.emplace_back(limit.column);
        names.emplace_back("user_image");
        return names;
    }();
    return columns;
}

std::string Placeholders(size_t count, size_t first)
{
    std::string out;
    // Numbering starts at first, so a list can follow values already bound: count 3 with first 2
    // gives ":p2, :p3, :p4".
    for (size_t i = 0; i < count; ++i)
        out += (i ? ", :p" : ":p") + std::to_string(first + i);
    return out;
}

std::string QuotedNames(const std::vector<std::string>& columns, Dialect dialect, const std::string& prefix)
{
    std::string names;
    // The prefix stays outside the quotes, so that an alias and its dot are not read as part of
    // the column name.
    for (const std::string& column : columns)
        names += (names.empty() ? "" : ", ") + prefix + QuoteName(column, dialect);
    return names;
}

contactio::ContactValues ContactFromRow(const std::vector<std::string>& columns, const std::vector<std::string>& row)
{
    contactio::ContactValues contact;
    // Stops at the shorter of the two lists; a column without a value in the row gets no entry in
    // the contact.
    for (size_t i = 0; i < columns.size() && i < row.size(); ++i)
        contact[columns[i]] = row[i];
    auto photo = contact.find("user_image");
    if (photo != contact.end() && !photo->second.empty())
        photo->second = base64::Decode(photo->second);
    return contact;
}

bool StoredContactValue(const std::string& column, std::string& value, std::string& reason)
{
    // Encoded before the check below, so that the check sees the text that will be stored, which
    // is longer than the photo's bytes.
    if (column == "user_image" && !value.empty())
        value = base64::Encode(value);
    const ColumnInfo* info = FindTable(kContactTable)->Find(column);
    // The identifier, the owner and a column the table does not know pass unchecked, and reason is
    // then left untouched.
    return !info || column == "CLSID" || column == "user_id" || CheckStoredValue(*info, value, reason);
}

bool CContactFiles::Import(uint64_t owner, const std::string& text, std::optional<contactio::FileFormat> format,
                           const std::vector<contactio::HeadingAlias>& aliases, ImportCounts& counts,
                           std::string& error)
{
    counts = ImportCounts();
    contactio::ImportRead read = contactio::ReadContactFile(text, format, aliases);
    if (!read.failure.empty()) {
        error = read.failure;
        return false;
    }
    // The reader's refusals come first and those found while storing are appended, which is why
    // the list is sorted by line at the end.
    counts.refusals = std::move(read.refused);
    const Dialect d = m_database.GetDialect();
    const std::string quotedTable = QuoteName(kContactTable, d);
    DbError failure;

    // The owner's book, for the duplicate check.
    contactio::CDuplicateIndex book;
    {
        std::string names;
        for (const std::string& column : contactio::DuplicateColumns())
            names += (names.empty() ? "" : ", ") + QuoteName(column, d);
        DbRows rows;
        if (!m_database.Query("SELECT " + names + " FROM " + quotedTable + " WHERE " + QuoteName("user_id", d) +
                                  " = :p0",
                              {IntegerValue(static_cast<long long>(owner))}, rows, failure)) {
            error = Describe(failure);
            return false;
        }
        // Values are matched to names by position, in the order the SELECT above listed them.
        for (const auto& row : rows) {
            contactio::ContactValues existing;
            for (size_t i = 0; i < row.size() && i < contactio::DuplicateColumns().size(); ++i)
                existing[contactio::DuplicateColumns()[i]] = row[i];
            book.Add(existing);
        }
    }

    // The rows to store, each checked as the statement guard checks a stored value.
    const std::vector<std::string> columns = StoredColumns();
    std::vector<std::vector<SqlValue>> rows;
    for (contactio::ImportedContact& contact : read.contacts) {
        if (book.Contains(contact.values)) {
            ++counts.skipped;
            continue;
        }
        std::vector<SqlValue> row;
        std::string reason;
        for (const std::string& column : columns) {
            if (column == "user_id") {
                row.push_back(IntegerValue(static_cast<long long>(owner)));
                continue;
            }
            std::string value = contact.values[column];
            // Leaves the row incomplete; the reason set here is what keeps it from being stored
            // below.
            if (!StoredContactValue(column, value, reason))
                break;
            row.push_back(TextValue(value));
        }
        if (!reason.empty()) {
            counts.refusals.push_back({contact.line, reason});
            continue;
        }
        // Added only once the contact has passed its checks, so a repeat later in the file is
        // skipped, while a refused contact does not block a later one like it.
        book.Add(contact.values);
        rows.push_back(std::move(row));
    }

    // An identifier from the file is kept unless another contact has it (another owner's, say):
    // then the contact gets a new one.
    for (size_t start = 0; start < rows.size(); start += kBatchRows) {
        // With 1200 rows the batches are 0 to 499, 500 to 999 and 1000 to 1199.
        const size_t end = std::min(rows.size(), start + kBatchRows);
        std::vector<SqlValue> ids;
        for (size_t i = start; i < end; ++i)
            if (!rows[i][0].text.empty())
                ids.push_back(rows[i][0]);
        std::set<std::string> taken;
        // A batch without identifiers asks nothing, since MySQL does not accept an empty IN list.
        if (!ids.empty()) {
            DbRows found;
            if (!m_database.Query("SELECT " + QuoteName("CLSID", d) + " FROM " + quotedTable + " WHERE " +
                                      QuoteName("CLSID", d) + " IN (" + Placeholders(ids.size()) + ")",
                                  ids, found, failure)) {
                error = Describe(failure);
                return false;
            }
            for (const auto& row : found)
                taken.insert(row.empty() ? std::string() : row[0]);
        }
        // Each identifier given out joins the taken ones, so repeats within the batch are caught
        // too. If the file gives A, A and none, and A is not in the table, the first contact keeps
        // A and the other two get new identifiers.
        for (size_t i = start; i < end; ++i) {
            std::string& id = rows[i][0].text;
            if (id.empty() || taken.count(id))
                id = NewUuid();
            taken.insert(id);
        }
    }

    std::string names;
    for (const std::string& column : columns)
        names += (names.empty() ? "" : ", ") + QuoteName(column, d);
    const std::string sql =
        "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + Placeholders(columns.size()) + ")";
    if (!m_database.ExecuteMany(sql, rows, failure, static_cast<long long>(owner))) {
        error = Describe(failure);
        return false;
    }
    counts.imported = rows.size();
    counts.refused = counts.refusals.size();
    std::sort(counts.refusals.begin(), counts.refusals.end(),
              [](const vcard::Refusal& a, const vcard::Refusal& b) { return a.line < b.line; });
    return true;
}

bool CContactFiles::Export(uint64_t owner, contactio::FileFormat format, contactio::CardVersion version,
                           std::ostream& out, size_t& counted, std::string& error)
{
    counted = 0;
    const Dialect d = m_database.GetDialect();
    const std::vector<std::string> columns = StoredColumns();
    std::string names;
    for (const std::string& column : columns)
        names += (names.empty() ? "" : ", ") + QuoteName(column, d);
    const bool csv = format == contactio::FileFormat::Csv;
    if (csv) {
        std::string heading;
        // Leaves out the same column as the rows below; otherwise headings and fields would no
        // longer line up.
        for (const std::string& column : columns)
            if (column != "user_id")
                heading += (heading.empty() ? "" : ",") + column;
        out << heading << "\r\n";
    }
    // In chunks, in the order of the identifier, so that memory stays small for any book.
    std::string after;
    // Each query continues after the last identifier written instead of using an offset. A book of
    // 2500 contacts takes reads of 1000, 1000 and 500 rows, then an empty one that ends the loop.
    for (;;) {
        DbRows rows;
        DbError failure;
        if (!m_database.Query("SELECT " + names + " FROM " + QuoteName(kContactTable, d) + " WHERE " +
                                  QuoteName("user_id", d) + " = :p0 AND " + QuoteName("CLSID", d) +
                                  " > :p1 ORDER BY " + QuoteName("CLSID", d) + " LIMIT 1000",
                              {IntegerValue(static_cast<long long>(owner)), TextValue(after)}, rows, failure)) {
            error = Describe(failure);
            return false;
        }
        if (rows.empty())
            break;
        for (const auto& row : rows) {
            if (csv) {
                std::string line;
                // A separate marker rather than a test for an empty line: the comma is still
                // needed when the first field added nothing.
                const char* separator = "";
                for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
                    if (columns[i] == "user_id")
                        continue;
                    line += separator;
                    separator = ",";
                    contactio::AppendCsvField(line, row[i], ",");
                }
                out << line << "\r\n";
            } else {
                // The card needs the photo's bytes, so the row is decoded first; the CSV branch
                // writes the stored Base64 as it is.
                out << contactio::CardFromContact(ContactFromRow(columns, row), version);
            }
            ++counted;
        }
        after = rows.back()[0];
    }
    // Pushes buffered output out before the state is tested, so that a late write error, such as a
    // full disk, is reported too.
    out.flush();
    if (!out) {
        error = "the contacts could not be written";
        return false;
    }
    return true;
}

} // namespace server
