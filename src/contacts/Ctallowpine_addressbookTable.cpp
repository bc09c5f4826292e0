/*
 * Composes the SQL for the tallowpine_addressbook table, sends it and reads the answers back into
 * records, export values and versions. The Compose methods send nothing themselves; an empty
 * insert or update statement means that there is nothing to send, usually because a record was
 * refused. The column description is requested once, on first need, and shared by paging, export
 * and the descriptor look-ups. An export reads its rows in chunks and leaves its progress in a
 * locked queue, from which another thread can take it. Past states come from the history table,
 * and restoring one goes through the ordinary insert or update.
 */
#include "contacts/Ctallowpine_addressbookTable.h"

#include "config/UiText.h"
#include "contacts/RecordValidation.h"
#include "log/CFileLogMsg.h"
#include "net/BodyMask.h"
#include "net/CClientSession.h"
#include "remotedb/SqlText.h"
#include "security/Base64.h"

#include <set>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>

namespace pt = boost::property_tree;

namespace {

// The messages of an impossible birthday, in the language in force.
std::string InsertBirthdayMessage()
{
    return uitext::Tr("Check_BirthdayInsert",
                      "Please provide validate Date data for Birth Day!(YYYY-MM-DD HH:MM:SS, Ex: 2024-09-22 00:00:00)");
}

std::string UpdateBirthdayMessage()
{
    return uitext::Tr("Check_BirthdayUpdate",
                      "Please provide validate Date data for Birth Day!(YYYY-MM-DD HH:MM:SS , Ex: 2024-09-22 00:00:00)");
}


bool IsContactColumn(std::string_view name)
{
    // Built once, on the first call. The probe record is needed just for the names of its text
    // fields, so a field added to ContactTextFields is accepted here without a change.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = {"user_id", "gui_attribute", "user_image"};
        ContactRecord probe;
        for (const ContactTextField& field : ContactTextFields(probe))
            all.emplace_back(field.name);
        return all;
    }();
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

namespace {

// Takes the leading number of the text: "12abc" gives 12, a text without one gives 0, and a number
// out of range ends at the nearest limit of strtoll.
int64_t ToInteger(const std::string& text)
{
    return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

// The user of the process's session, whose contacts every statement is kept to; none without one.
std::optional<uint64_t> SessionOwner()
{
    const CClientSession& session = CClientSession::GetInstance();
    return session.Active() ? std::optional<uint64_t>(session.UserId()) : std::nullopt;
}

// The text starts with " and", so it must follow a condition that already stands in the where
// clause. Without an owner it is empty and the statement is left as it was.
std::string OwnerCondition(std::optional<uint64_t> owner)
{
    return owner ? " and user_id = " + std::to_string(*owner) + " " : std::string();
}

} // namespace

bool Ctallowpine_addressbookTable::LoadDescription()
{
    if (m_described)
        return !m_description.empty();
    // Set before the request, so a failed attempt counts too: later calls report the same failure
    // without asking again. An empty m_description stands for "not available" from then on.
    m_described = true;
    if (!GetTableInfo(std::string(kTableName) + " ", m_description))
        m_description.clear();
    return !m_description.empty();
}

bool Ctallowpine_addressbookTable::ReadOwnTableDescription(const std::string& languageFile, IntTextMap& headers,
                                                           IntTextMap& columns)
{
    // The description already held saves a request; ReadTableDescription is the way out when there
    // is none.
    if (!LoadDescription())
        return ReadTableDescription(languageFile, kTableName, headers, columns);
    DescribeGrid(m_description, languageFile, headers, columns);
    return true;
}

// Returns the complete statement, or an empty text with the reason in error when the birthday is
// impossible. An empty birthday is accepted.
std::string Ctallowpine_addressbookTable::ComposeInsert(const ContactRecord& record, std::string& error)
{
    const std::string birthday = ContactFieldText(record, "birthday");
    if (!birthday.empty() && !IsValidDateTime(birthday)) {
        error = InsertBirthdayMessage();
        return std::string();
    }
    std::string sql = " INSERT INTO tallowpine_addressbook( CLSID, user_id, ";
    // The names here and the values below are both taken from SavedContactColumns in its order. A
    // column added to one list alone would shift every value after it.
    for (const std::string& column : SavedContactColumns())
        sql += column + ", ";
    sql += "user_image) ";
    sql += " values( ";
    sql += sqltext::Quote(ContactFieldText(record, "CLSID")) + ",";
    sql += std::to_string(static_cast<uint32_t>(record.user_id)) + ",  ";
    for (const std::string& column : SavedContactColumns())
        sql += sqltext::Quote(ContactFieldText(record, column)) + ",";
    // Base64 text holds no quote character, so it can stand between plain quotes. A record without
    // a photo stores an empty text.
    sql += "'" + (record.user_image.empty() ? std::string() : base64::Encode(record.user_image)) + "')";
    return sql;
}

// Joins the records into one statement: the first contributes its whole insert, each later one
// just its group of values. One refused record makes the whole result empty, so no part of the
// batch is sent. An empty list gives an empty statement as well, with error left untouched.
std::string Ctallowpine_addressbookTable::ComposeInsertMany(const std::vector<const ContactRecord*>& records,
                                                           std::string& error)
{
    std::string sql;
    for (const ContactRecord* record : records) {
        const std::string one = ComposeInsert(*record, error);
        if (one.empty())
            return std::string();
        if (sql.empty()) {
            sql = one;
            continue;
        }
        // The column list holds no quotes: its end is the first " values( ".
        const size_t values = one.find(" values( ");
        // In " values( " the parenthesis is at offset 7, after the blank and the six letters. The
        // part copied therefore starts with "(" and extends the list as ", ( … )".
        sql += ", " + one.substr(values + 7);
    }
    return sql;
}

// Applies the birthday rule of ComposeInsert, with its own message. The row is picked by CLSID
// together with the record's own user_id, not the session's, so both must be filled in before the
// call.
std::string Ctallowpine_addressbookTable::ComposeUpdate(const ContactRecord& record, std::string& error)
{
    const std::string birthday = ContactFieldText(record, "birthday");
    if (!birthday.empty() && !IsValidDateTime(birthday)) {
        error = UpdateBirthdayMessage();
        return std::string();
    }
    std::string sql = " update tallowpine_addressbook\tset   ";
    const char* separator = "";
    for (const std::string& column : SavedContactColumns()) {
        sql += separator + column + "=" + sqltext::Quote(ContactFieldText(record, column));
        separator = ",\t";
    }
    // An empty photo is left out of the statement, so the stored one stays. An update made here
    // therefore cannot remove a photo.
    if (!record.user_image.empty())
        sql += ",\tuser_image='" + base64::Encode(record.user_image) + "'";
    sql += " where clsid = " + sqltext::Quote(ContactFieldText(record, "CLSID"));
    sql += OwnerCondition(static_cast<uint32_t>(record.user_id));
    return sql;
}

// Sends a composed change; an empty statement is a record the composer refused for the message.
// The reason of a failure goes to error when one is given.
bool Ctallowpine_addressbookTable::SendComposed(const std::string& sql, const std::string& message,
                                                std::string* error)
{
    // Starts out as the composer's message: for an empty statement the && below skips the request,
    // and that message is what the caller gets.
    std::string answer = message;
    const bool ok = !sql.empty() && ExecuteStatement(sql, answer);
    if (!ok && error)
        *error = answer;
    return ok;
}

bool Ctallowpine_addressbookTable::InsertRecord(const ContactRecord& record, std::string* error)
{
    std::string message;
    const std::string sql = ComposeInsert(record, message);
    return SendComposed(sql, message, error);
}

bool Ctallowpine_addressbookTable::InsertRecords(const std::vector<const ContactRecord*>& records, std::string* error)
{
    std::string message;
    const std::string sql = ComposeInsertMany(records, message);
    return SendComposed(sql, message, error);
}

bool Ctallowpine_addressbookTable::UpdateRecordString(const ContactRecord& record, std::string* error)
{
    std::string message;
    const std::string sql = ComposeUpdate(record, message);
    // Kept apart from the caller's error, which may be null, so that the reason can be logged in
    // any case. A record refused by the composer has no statement and is not logged at all.
    std::string failure;
    const bool ok = SendComposed(sql, message, &failure);
    if (!sql.empty())
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CAutoCode_User::UpdateRecordString:%s",
                                               net::MaskPasswords(sql).c_str());
    if (!ok) {
        if (!sql.empty())
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CAutoCode_User::UpdateRecordString:Err : %s",
                                                   failure.c_str());
        if (error)
            *error = failure;
    }
    return ok;
}

// With a value the column is compared with quoted text; with a null value it is compared with
// RowKey(number) instead. The column goes into the statement as it is, so it must be a column
// name.
std::string Ctallowpine_addressbookTable::ComposeDelete(const std::string& column, const std::string* value,
                                                        long number, std::optional<uint64_t> owner)
{
    if (value)
        return " DELETE FROM tallowpine_addressbook   where  " + column + "  = " + sqltext::Quote(*value) + " " +
               OwnerCondition(owner);
    return " DELETE  FROM tallowpine_addressbook   where  " + column + "  = " + RowKey(number) + " " +
           OwnerCondition(owner);
}

bool Ctallowpine_addressbookTable::DeleteRecord(const std::string& column, const std::string* value, long number,
                                                std::string& error)
{
    std::string failure;
    const std::string answer = ExecuteDelete(ComposeDelete(column, value, number, SessionOwner()), failure);
    // Success is judged by the answer: any text counts, and an empty one is a failure even when
    // the request gave no reason. The caller then gets a general message, so error is not left
    // blank.
    if (answer.empty()) {
        error = failure.empty() ? "The server gave no answer to the delete." : failure;
        return false;
    }
    return true;
}

// Only the value is quoted. The column and the operator are inserted as they stand, so they must
// already be valid SQL.
std::string Ctallowpine_addressbookTable::ComposeFind(const std::string& column, const std::string& op,
                                                      const std::string& value, std::optional<uint64_t> owner)
{
    return " SELECT * FROM tallowpine_addressbook where  " + column + "    " + op + sqltext::Quote(value) +
           OwnerCondition(owner) + "; ";
}

// Rows are numbered from 1 on every call and keyed by RowKey of that number, so the map should
// come in empty. The result is false when the request failed, and also when a text did not fit its
// field; in that second case the rows are still delivered.
bool Ctallowpine_addressbookTable::FindRecords(const std::string& column, const std::string& op,
                                               const std::string& value, ContactRowMap& rows, std::string* error)
{
    std::string failure;
    pt::ptree tree;
    if (!QueryTree(ComposeFind(column, op, value, SessionOwner()), 0, 0, tree, failure)) {
        if (error)
            *error = failure;
        return false;
    }
    const auto found = tree.get_child_optional("AUTOCODE");
    // An answer without this node means that nothing matched, which is a success with no rows.
    if (!found)
        return true;
    long number = 0;
    bool ok = true;
    for (const auto& row : *found) {
        auto record = std::make_unique<ContactRecord>();
        ClearRecord(*record);
        // ReadRecord stands before the && so that the remaining rows are still read after one has
        // failed.
        ok = ReadRecord(row.second, *record) && ok;
        rows.emplace(RowKey(++number), *record);
    }
    return ok;
}

long Ctallowpine_addressbookTable::CountAllRecords()
{
    const std::optional<uint64_t> owner = SessionOwner();
    const std::string ownerColumn = "user_id";
    // Without a session the owner column is passed as null, and the count gets no owner to go by.
    return CountRows(kTableName, "", "", "", "", true, owner ? &ownerColumn : nullptr,
                     owner ? std::to_string(*owner) : std::string());
}

long Ctallowpine_addressbookTable::CountRecords(const std::string& column, const std::string& type,
                                                const std::string& op, const std::string& value, bool ownerUnquoted,
                                                const std::string* ownerColumn, const std::string* ownerId,
                                                std::string* error)
{
    return CountRows(kTableName, column, type, op, value, ownerUnquoted, ownerColumn, ownerId ? *ownerId : "", error);
}

bool Ctallowpine_addressbookTable::FindPageRecords(long pageStart, uint16_t pageSize, IntTextMap* columnMap,
                                                   RowTextMap* rowMap, bool ownerUnquoted,
                                                   const std::string* ownerColumn, const std::string* ownerId,
                                                   std::string& error, const std::string& findColumn,
                                                   const std::string& findColumnType, const std::string& findOperator,
                                                   const std::string& findValue, const std::string& sortColumn,
                                                   const std::string& sortDirection, const std::string& searchText)
{
    // The result is not checked: if the description could not be had, the page is asked for with
    // an empty one.
    LoadDescription();
    return FetchTablePage(kTableName, m_description, pageStart, pageSize, columnMap, rowMap, ownerUnquoted,
                          ownerColumn, ownerId, error, findColumn, findColumnType, findOperator, findValue, sortColumn,
                          sortDirection, ComposeSearchCondition(searchText));
}

long Ctallowpine_addressbookTable::CountSearchRecords(const std::string& searchText, bool ownerUnquoted,
                                                      const std::string* ownerColumn, const std::string* ownerId,
                                                      std::string* error)
{
    // "None" stands for no find, so the matches are decided by the search condition and the owner.
    // It is the same condition FindPageRecords uses, which keeps the count in step with the pages.
    return GetRowCount(ComposeCountStatement(kTableName, "None", "", "", "", ownerUnquoted, ownerColumn,
                                             ownerId ? *ownerId : "", ComposeSearchCondition(searchText)),
                       error);
}

const std::vector<std::string>& Ctallowpine_addressbookTable::SearchColumns()
{
    static const std::vector<std::string> columns = {"firstName", "lastName", "email", "mobile", "company"};
    return columns;
}

// Gives one bracketed condition that is true when any of the SearchColumns contains the text, or
// an empty text when there is nothing to search for.
std::string Ctallowpine_addressbookTable::ComposeSearchCondition(const std::string& text)
{
    if (text.empty())
        return std::string();
    // "!" is the endpoint's escape character of patterns; a backslash would mean something else to
    // each backend.
    std::string pattern = "%";
    // Wildcards typed by the user must match themselves: "50%" becomes "%50!%%", in which the
    // outer percent signs are the wildcards and "!%" is a plain percent sign. The escape character
    // needs the same treatment, or a typed "!" would swallow the character after it.
    for (char c : text) {
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    pattern = sqltext::Quote(pattern + "%");
    std::string condition;
    // The brackets hold the ORs together. AND binds more tightly than OR, so without them an owner
    // condition joined to this text would apply to just one of the columns.
    for (const std::string& column : SearchColumns())
        condition += (condition.empty() ? "(" : " OR ") + column + " LIKE " + pattern + " ESCAPE '!'";
    return condition + ")";
}

std::string Ctallowpine_addressbookTable::ComposeExport(const std::string& filterColumn, int64_t ownerId,
                                                        const std::string& op, const ColumnValueList& selected)
{
    // Room for the longest int64_t, 20 characters with its sign, plus the two blanks and the end.
    // PRId64 is used because the printf length for int64_t differs between platforms.
    char owner[48];
    snprintf(owner, sizeof(owner), " %" PRId64 " ", ownerId);
    std::string columns;
    for (size_t i = 0; i < selected.size(); ++i)
        columns += (i ? "," : "") + selected[i].first;
    return " SELECT " + columns + " FROM tallowpine_addressbook where  " + filterColumn + "    " + op + " " + owner +
           " ";
}

void Ctallowpine_addressbookTable::PushStatus(const std::string& text)
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    m_status.push_back(text);
    // Makes the next progress text open an entry of its own instead of overwriting this one.
    m_newestIsProgress = false;
}

void Ctallowpine_addressbookTable::PushProgress(std::string text)
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    // Progress replaces the progress before it, so an export of thousands of rows does not fill
    // the queue: after "Downloading (500,1)" and "Downloading (500,2)" just the second is waiting.
    // The queue may be empty although the flag is set, since a reader may have taken that text
    // already; then a new entry is needed.
    if (m_newestIsProgress && !m_status.empty())
        m_status.back().swap(text);
    else
        m_status.push_back(std::move(text));
    m_newestIsProgress = true;
}

// The result says whether an export is running, not whether there was a text: true with an empty
// text means "nothing new yet". Once the export has ended this returns false even if texts are
// left; TakeStatusMessage fetches those.
bool Ctallowpine_addressbookTable::NextStatusMessage(std::string& text)
{
    if (!m_busy)
        return false;
    text.clear();
    std::lock_guard<std::mutex> guard(m_statusLock);
    if (!m_status.empty()) {
        text = m_status.front();
        m_status.pop_front();
    }
    return true;
}

bool Ctallowpine_addressbookTable::TakeStatusMessage(std::string& text)
{
    std::lock_guard<std::mutex> guard(m_statusLock);
    if (m_status.empty())
        return false;
    text = m_status.front();
    m_status.pop_front();
    return true;
}

bool Ctallowpine_addressbookTable::FindAllRecordsCSVInt(const std::string& filterColumn, int64_t ownerId,
                                                        const std::string& op, ColumnValueList selected,
                                                        CsvLineList& lines, const std::string& delimiter,
                                                        long chunkSize, const std::atomic<bool>* cancelled)
{
    // The line's key is the number of the delivered row, counted from 1 by ReadOwnRows.
    return ReadOwnRows(
        filterColumn, ownerId, op, std::move(selected), chunkSize,
        [&](const ColumnValueList& values, long number) { lines.emplace_back(RowKey(number), CsvLine(values, delimiter)); },
        cancelled);
}

// Counts the matching rows, then fetches them chunk by chunk and passes each to onRow on the
// calling thread. A chunk that fails leaves a gap and the rest is still read, so false can mean an
// incomplete export as well as a cancelled one; m_exportFailure tells which. Rows delivered before
// a cancel are not taken back.
bool Ctallowpine_addressbookTable::ReadOwnRows(const std::string& filterColumn, int64_t ownerId, const std::string& op,
                                               ColumnValueList selected, long chunkSize, const RowSink& onRow,
                                               const std::atomic<bool>* cancelled)
{
    const auto stopped = [cancelled] { return cancelled && cancelled->load(); };
    const std::string sql = ComposeExport(filterColumn, ownerId, op, selected);
    {
        // Texts of an earlier export that nobody read do not belong to this one.
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_status.clear();
    }
    // The old texts and the old failure are cleared before m_busy is set, so that a reader polling
    // NextStatusMessage does not get them as part of this export.
    m_exportFailure.clear();
    m_busy = true;
    PushStatus(uitext::Tr("Export_Started", "Import Started!"));
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CMySQLUtil::FindAllRecordsCSVInt:SQL {%s}", sql.c_str());
    long total = 0;
    bool ok = true;
    FieldDescriptor filter;
    LoadDescription();
    if (FindColumn(m_description, filterColumn, filter)) {
        std::string error;
        total = CountRows(kTableName, filterColumn, filter.type, op, std::to_string(ownerId), false, nullptr, "",
                          &error);
        // An error after a cancel is put down to the cancel, so no failed count is reported to the
        // user.
        if (!error.empty() && stopped()) {
            m_exportFailure = kExportCancelled;
            m_busy = false;
            return false;
        }
        if (!error.empty()) {
            m_exportFailure = uitext::Tr("Export_CountFailed", "the contacts could not be counted: ") + error;
            PushStatus(m_exportFailure);
            ok = false;
        }
    }
    // A length of zero or less would keep fetched from advancing, and the loop below would not
    // end.
    if (chunkSize <= 0)
        chunkSize = 10;
    long fetched = 0;
    long number = 0;
    const std::string downloading = uitext::Tr("Export_Downloading", "Downloading ({1},{2})");
    std::vector<ColumnValueList> chunk;
    const auto readRow = [&](const answerrows::Row& row) {
        // Every row carries exactly its own values: nothing stays from the row before.
        for (auto& value : selected)
            value.second.clear();
        ReadRecordValues(row, selected);
        chunk.push_back(selected);
    };
    while (fetched < total) {
        if (stopped()) {
            m_exportFailure = kExportCancelled;
            ok = false;
            break;
        }
        // The last chunk is cut to what is left: 25 rows in chunks of 10 are fetched as 10, 10 and
        // 5.
        const long length = std::min(chunkSize, total - fetched);
        std::string error;
        std::string answer = QueryRows(sql, error, fetched, length);
        chunk.clear();
        if (!answer.empty()) {
            // An answer that cannot be used is turned into an error text, so that it takes the
            // same path below as a failed request.
            switch (answerrows::Read(answer, readRow)) {
            case answerrows::Outcome::Rows: break;
            case answerrows::Outcome::NotJson: error = kUnreadableAnswer; break;
            case answerrows::Outcome::NoRows: error = kNoRowsAnswer; break;
            }
        }
        if (!error.empty() && stopped()) {
            // The transfer was ended by the cancel: no gap to report.
            m_exportFailure = kExportCancelled;
            ok = false;
            break;
        }
        if (!error.empty()) {
            CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CMySQLUtil::FindAllRecordsCSVInt:SQL Error {%s}",
                                                   error.c_str());
            // The chunk is abandoned; the export goes on with the next one and reports the gap.
            const std::string reason =
                uitext::Format(uitext::Tr("Export_RowsUnread", "Rows {1} to {2} could not be read: "),
                               {std::to_string(fetched + 1), std::to_string(fetched + length)}) +
                error;
            PushStatus(reason);
            // The first failure is kept as the export's reason; later gaps appear just in the
            // status queue.
            if (m_exportFailure.empty())
                m_exportFailure = reason;
            ok = false;
        } else {
            // The rows of a chunk are handed over only once its whole answer has been read.
            for (const ColumnValueList& values : chunk) {
                // Counts the rows delivered, not their position in the table. If rows 11 to 20 of
                // 25 are lost, row 21 gets number 11 and the numbering has no hole.
                ++number;
                PushProgress(uitext::Format(downloading, {std::to_string(total), std::to_string(number)}));
                onRow(values, number);
            }
        }
        // Moves on by the length asked for, not by the rows received, so a failed or short chunk
        // is passed over and the loop still ends.
        fetched += length;
    }
    m_busy = false;
    return ok;
}

// Writes the members it knows into the record and ignores the others. Fields that the row does not
// mention keep their content, which is why the callers run ClearRecord first. A text too long for
// its field leaves that field empty and makes the result false, but the rest of the row is still
// read.
bool Ctallowpine_addressbookTable::ReadRecord(const pt::ptree& row, ContactRecord& record)
{
    bool ok = true;
    for (const auto& member : row) {
        const std::string& name = member.first;
        const std::string& value = member.second.data();
        if (name == "user_id") {
            record.user_id = ToInteger(value);
        } else if (name == "gui_attribute") {
            record.gui_attribute = ToInteger(value);
        } else if (name == "user_image") {
            if (!value.empty())
                record.user_image = base64::Decode(value);
        } else {
            for (const ContactTextField& field : ContactTextFields(record)) {
                if (name != field.name)
                    continue;
                std::string error;
                if (!SetFixedText(field.data, field.size, value, name, error)) {
                    field.data[0] = '\0';
                    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "Ctallowpine_addressbookTable::ReadRecord:%s",
                                                           error.c_str());
                    ok = false;
                }
            }
        }
    }
    return ok;
}

void Ctallowpine_addressbookTable::ReadRecordValues(const answerrows::Row& row, ColumnValueList& values)
{
    for (const answerrows::Member& member : row) {
        // The columns asked for are few: a look-up by name costs less than any index.
        auto target = std::find_if(values.begin(), values.end(),
                                   [&member](const auto& pair) { return pair.first == member.name; });
        // A member is taken when it was asked for and is also a known contact column; otherwise
        // the target keeps the empty text that ReadOwnRows gave it.
        if (target == values.end() || !IsContactColumn(member.name))
            continue;
        // Numbers are written anew from their integer value, so "007" becomes "7" and an empty
        // text becomes "0". The photo, unlike in ReadRecord, is copied as the text received and
        // not decoded.
        if (member.name == "user_id" || member.name == "gui_attribute")
            target->second = std::to_string(ToInteger(std::string(member.value)));
        else if (member.name != "user_image" || !member.value.empty())
            target->second.assign(member.value.data(), member.value.size());
    }
}

void Ctallowpine_addressbookTable::ClearRecord(ContactRecord& record)
{
    // Clears each buffer to its full size, so no remains of a longer earlier text stay behind the
    // end of a shorter one.
    for (const ContactTextField& field : ContactTextFields(record))
        std::memset(field.data, 0, field.size);
    record.user_id = 0;
    record.gui_attribute = 0;
    record.user_image.clear();
}

bool Ctallowpine_addressbookTable::GetDescriptorList(std::vector<FieldDescriptor>& list)
{
    LoadDescription();
    if (m_description.empty())
        return false;
    // Appends to what the caller's list already holds; without a description the list is left
    // untouched.
    list.insert(list.end(), m_description.begin(), m_description.end());
    return true;
}

bool Ctallowpine_addressbookTable::GetDescriptorMap(std::map<std::string, FieldDescriptor>& map)
{
    LoadDescription();
    if (m_description.empty())
        return false;
    for (const FieldDescriptor& field : m_description)
        map[field.name] = field;
    return true;
}

bool Ctallowpine_addressbookTable::GetDescriptorAt(size_t index, FieldDescriptor& field)
{
    LoadDescription();
    // This also covers a missing description: its size is 0, so every index is refused.
    if (index >= m_description.size())
        return false;
    field = m_description[index];
    return true;
}

namespace {

long long TreeNumber(const pt::ptree& row, const char* name)
{
    // A member missing from the row reads as 0, which RestoreVersion takes as "no photo" in the
    // case of photoId.
    return ToInteger(row.get<std::string>(name, "0"));
}

} // namespace

// Descending order with a limit picks the newest versions, and the reversal at the end puts them
// in order of time. With versions 1 to 5 and a limit of 3, the rows arrive as 5, 4, 3 and are
// returned as 3, 4, 5.
bool Ctallowpine_addressbookTable::ReadVersions(uint64_t owner, const std::string& clsid, size_t limit,
                                                std::vector<ContactVersion>& versions, std::string& error)
{
    // The newest versions, read newest first and kept oldest first.
    pt::ptree tree;
    const std::string sql = " SELECT * FROM " + std::string(kHistoryTable) + " where user_id = " +
                            std::to_string(owner) + " and CLSID = " + sqltext::Quote(clsid) +
                            " ORDER BY version DESC LIMIT 0, " + std::to_string(limit) + " ";
    if (!QueryTree(sql, 0, 0, tree, error))
        return false;
    versions.clear();
    if (const auto rows = tree.get_child_optional("AUTOCODE")) {
        for (const auto& row : *rows) {
            ContactVersion version;
            version.clsid = row.second.get<std::string>("CLSID", clsid);
            version.version = TreeNumber(row.second, "version");
            version.changedAt = TreeNumber(row.second, "changed_at");
            version.route = row.second.get<std::string>("route", "");
            version.account = TreeNumber(row.second, "account");
            version.kind = row.second.get<std::string>("change_kind", "");
            version.photoId = TreeNumber(row.second, "photo_id");
            // An insert has no state before it, so its record stays blank apart from the CLSID and
            // the owner set below.
            version.hasState = version.kind != "insert";
            version.state = std::make_shared<ContactRecord>();
            ClearRecord(*version.state);
            // The result is ignored on purpose: a text that does not fit leaves one field empty,
            // and the version is still listed.
            if (version.hasState)
                (void)ReadRecord(row.second, *version.state);
            (void)SetFixedText(version.state->CLSID, sizeof(version.state->CLSID), version.clsid, "CLSID", error);
            version.state->user_id = static_cast<int64_t>(owner);
            versions.push_back(std::move(version));
        }
    }
    // SetFixedText may have left a message here, but the read as a whole succeeded.
    error.clear();
    std::reverse(versions.begin(), versions.end());
    return true;
}

// Lists contacts whose newest version is a deletion and that are not in the table now, latest
// deletion first. Each candidate costs up to two more requests. If one of them fails the result is
// false, and deleted may already hold some entries.
bool Ctallowpine_addressbookTable::ReadDeleted(uint64_t owner, size_t limit, std::vector<ContactVersion>& deleted,
                                               std::string& error)
{
    pt::ptree tree;
    // Four times the limit is read because repeated and restored contacts drop out below: a limit
    // of 5 looks at up to 20 deletions. When many drop out, fewer than the limit are returned.
    const std::string sql = " SELECT CLSID, version FROM " + std::string(kHistoryTable) + " where user_id = " +
                            std::to_string(owner) + " and change_kind = 'delete' ORDER BY changed_at DESC LIMIT 0, " +
                            std::to_string(limit * 4) + " ";
    if (!QueryTree(sql, 0, 0, tree, error))
        return false;
    deleted.clear();
    std::set<std::string> seen;
    const auto rows = tree.get_child_optional("AUTOCODE");
    if (!rows)
        return true;
    for (const auto& row : *rows) {
        const std::string clsid = row.second.get<std::string>("CLSID", "");
        // A contact deleted several times is looked at once, at its latest deletion. The limit is
        // tested first, so once the list is full the remaining rows cost no requests.
        if (deleted.size() >= limit || !seen.insert(clsid).second)
            continue;
        // A contact restored since is not in the trash.
        const std::string ownerText = std::to_string(owner);
        const std::string column = "user_id";
        std::string failure;
        const long present = CountRecords("CLSID", "varchar", "=", clsid, false, &column, &ownerText, &failure);
        // The failure text is tested before the count, since the count means nothing when the
        // request failed.
        if (!failure.empty()) {
            error = failure;
            return false;
        }
        if (present > 0)
            continue;
        std::vector<ContactVersion> versions;
        // With a limit of 1 this yields the newest version alone, complete with the state that
        // RestoreVersion needs.
        if (!ReadVersions(owner, clsid, 1, versions, error))
            return false;
        if (!versions.empty() && versions.back().kind == "delete")
            deleted.push_back(versions.back());
    }
    return true;
}

bool Ctallowpine_addressbookTable::RestoreVersion(uint64_t owner, const ContactVersion& version, std::string& error)
{
    if (!version.hasState) {
        error = uitext::Tr("History_NoState", "This version holds no earlier state: the contact was added then.");
        return false;
    }
    // Works on a copy, because the state is held through a shared pointer and other copies of the
    // version may refer to it.
    ContactRecord record = *version.state;
    record.user_id = static_cast<int64_t>(owner);
    // The photo is kept in a table of its own and fetched when the version names one. If no row
    // comes back the contact is restored without it, and an update then leaves the stored photo in
    // place.
    if (version.photoId > 0) {
        pt::ptree tree;
        if (!QueryTree(" SELECT photo FROM " + std::string(kHistoryPhotoTable) + " where user_id = " +
                           std::to_string(owner) + " and row_id = " + std::to_string(version.photoId) + " ",
                       0, 0, tree, error))
            return false;
        const auto rows = tree.get_child_optional("AUTOCODE");
        if (rows && !rows->empty())
            record.user_image = base64::Decode(rows->begin()->second.get<std::string>("photo", ""));
    }
    ContactRowMap present;
    // A failed look-up ends the restore before anything is written, as it would be unclear whether
    // to insert or to update.
    if (!FindRecords("CLSID", "=", version.clsid, present, &error))
        return false;
    // A deleted contact has no row that an update could match, so it is inserted again under its
    // old CLSID; one that still exists is overwritten.
    return present.empty() ? InsertRecord(record, &error) : UpdateRecordString(record, &error);
}
