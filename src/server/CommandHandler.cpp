#include "server/CommandHandler.h"

#include "remotedb/AutCodeUser.h"
#include "server/AccountFields.h"
#include "security/Cipher.h"
#include "server/Sessions.h"

#include <filesystem>
#include <functional>
#include <iostream>

namespace server {
namespace {

std::string HtmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

CommandAnswer Page(int status, const std::string& title, const std::vector<std::string>& lines)
{
    CommandAnswer answer;
    answer.status = status;
    answer.body = ErrorPage(status, title, lines);
    answer.contentType = "text/html; charset=utf-8";
    return answer;
}

CommandAnswer Json(std::string body)
{
    CommandAnswer answer;
    answer.body = std::move(body);
    answer.contentType = "application/json";
    return answer;
}

CommandAnswer DatabaseFailed(const DbError& error)
{
    switch (error.kind) {
    case DbFailure::Constraint:
        return Page(409, "Conflict",
                    {"The statement was refused: a row with the same identifier or user name already exists."});
    case DbFailure::Connection:
        return DatabaseUnavailable();
    default:
        // For the operator: the database's message, without the statement and its values.
        std::cerr << "orrindale-server: database error: " << error.detail.substr(0, error.detail.find(" while executing"))
                  << std::endl;
        return Page(500, "Database error", {"The database could not run the statement."});
    }
}

// The statement is of the operation kind that the envelope names.
bool KindFits(const std::string& kind, const GuardedStatement& statement)
{
    return (kind == "QUERY" && statement.kind == StatementKind::Select) ||
           (kind == "COUNT" && statement.kind == StatementKind::Count) ||
           (kind == "INSERT" && (statement.kind == StatementKind::Insert || statement.kind == StatementKind::Update)) ||
           (kind == "DELETE" && statement.kind == StatementKind::Delete);
}

std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The value the insert gives the column, or null when it gives none.
Literal* AssignedValue(GuardedStatement& statement, const char* column)
{
    for (auto& assignment : statement.assignments)
        if (assignment.first->name == column)
            return &assignment.second;
    return nullptr;
}

// Sets a text column the insert leaves out or empty.
void AssignWhenEmpty(GuardedStatement& statement, const char* column, const std::function<std::string()>& value)
{
    Literal* given = AssignedValue(statement, column);
    if (given && !given->text.empty())
        return;
    if (!given) {
        statement.assignments.push_back({statement.table->Find(column), Literal{true, std::string()}});
        given = &statement.assignments.back().second;
    }
    given->quoted = true;
    given->text = value();
}

// A new account's user configuration and server folder, unless the client sent its own.
void GiveDefaults(GuardedStatement& statement, const FilePlace& files, uint64_t userId)
{
    AssignWhenEmpty(statement, "gui_attribute", [&] {
        std::error_code ignored;
        const bool list = !files.dataRoot.empty() &&
                          std::filesystem::is_regular_file(std::filesystem::path(files.dataRoot) /
                                                               kLanguageListFolder / kLanguageListFile,
                                                           ignored);
        return Cipher::GetInstance()->EncryptForUser(NewAccountConfiguration(files.address, list),
                                                     static_cast<uint32_t>(userId & 0xFFFFFFFFu),
                                                     static_cast<uint32_t>(userId >> 32));
    });
    AssignWhenEmpty(statement, "user_server_folder", [&] { return files.address; });
}

// In the rows of a look-up before login, each user configuration is cut to the part the login
// window needs, read with the row's user number (none without it).
void ReduceConfigurations(const GuardedStatement& statement, DbRows& rows)
{
    const auto& names = statement.selectColumns;
    // Gives the position of a column in the select list, or -1 when it was not selected; rows hold
    // their values in the same order.
    const auto at = [&](const char* name) {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i]->name == name)
                return static_cast<long>(i);
        return -1L;
    };
    const long configuration = at("gui_attribute"), owner = at("user_id");
    if (configuration < 0)
        return;
    for (auto& row : rows) {
        if (static_cast<size_t>(configuration) >= row.size())
            continue;
        std::string& value = row[static_cast<size_t>(configuration)];
        // The conditional yields a temporary string whose life the reference extends, so number
        // stays readable while value is overwritten.
        const std::string& number = owner >= 0 && static_cast<size_t>(owner) < row.size() ? row[static_cast<size_t>(owner)] : "";
        // Nineteen digits stay below 2^64, so std::stoull cannot overflow here. A row without a
        // usable number loses its configuration instead of showing the stored one.
        value = number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 19
                    ? std::string()
                    : PreLoginConfiguration(value, std::stoull(number));
    }
}

} // namespace

// The callback fills the Lookup from the kept order; if it is not called, the initial values go
// back, and QueryPage reads a negative version as unknown.
CPageAnchorCache::Lookup CPageAnchorCache::Find(const std::string& key, long long offset)
{
    Lookup lookup;
    m_orders.Find(key, [&](long long version, const Order& order) {
        lookup.version = version;
        lookup.total = order.total;
        lookup.anchored = Nearest(order.anchors, offset, lookup.anchor);
    });
    return lookup;
}

bool CPageAnchorCache::Nearest(const std::vector<PageAnchor>& anchors, long long offset, PageAnchor& anchor)
{
    // Anchors sit at positions kEvery - 1, 2 * kEvery - 1, ...; take the last one before the offset.
    const long long index = offset / kEvery - 1;
    // Were kEvery 100, anchors would sit at 99, 199 and 299: offset 250 gives index 1, position
    // 199, and an offset below 100 has no anchor before it.
    if (index < 0)
        return false;
    // An offset beyond the last anchor falls back to that one; more rows are then skipped, but the
    // page starts at the right place.
    if (index >= static_cast<long long>(anchors.size())) {
        if (anchors.empty())
            return false;
        anchor = anchors.back();
    } else {
        anchor = anchors[static_cast<size_t>(index)];
    }
    return anchor.position < offset;
}

void CPageAnchorCache::Store(const std::string& key, long long version, long long total,
                             std::vector<PageAnchor> anchors)
{
    m_orders.Store(key, version, {total, std::move(anchors)});
}

std::string CCountCache::Key(const std::string& sql, const std::vector<SqlValue>& values)
{
    // Each value with its length, so that no two lists of values give the same key.
    std::string key = sql;
    for (const SqlValue& value : values) {
        // The integer 5 adds a separator and i5, the text ab adds a separator and t2:ab; the
        // letter keeps the number 5 apart from the text 5.
        if (value.isInteger)
            key += "\x1fi" + std::to_string(value.integer);
        else
            key += "\x1ft" + std::to_string(value.text.size()) + ":" + value.text;
    }
    return key;
}

bool CCountCache::Find(const std::string& key, long long version, long long& total)
{
    bool current = false;
    m_totals.Find(key, [&](long long kept, long long value) {
        if (kept == version) {
            current = true;
            total = value;
        }
    });
    return current;
}

void CCountCache::Store(const std::string& key, long long version, long long total)
{
    // A key above the limit is silently not kept, which bounds the memory one request can claim;
    // such a count is run anew each time.
    if (key.size() <= kLongestKey)
        m_totals.Store(key, version, total);
}

bool CCommandHandler::QueryCount(const std::string& sql, const std::vector<SqlValue>& values, long long owner,
                                 long long& total, DbError& failure)
{
    // The counter is read before the count: a write that commits between the two raises the
    // counter past the one stored with the total, so that total is never taken for current. Read
    // after the count, the counter could already include a write the total does not.
    const std::string key = CCountCache::Key(sql, values);
    long long version = -1;
    DbError ignored;
    const bool versionRead = owner != kAnyOwner && m_database.ReadVersion(owner, version, ignored);
    if (versionRead && m_counts.Find(key, version, total))
        return true;
    DbRows rows;
    if (!m_database.Query(sql, values, rows, failure))
        return false;
    total = rows.empty() || rows[0].empty() || rows[0][0].empty() ? 0 : std::stoll(rows[0][0]);
    if (versionRead)
        m_counts.Store(key, version, total);
    return true;
}

bool CCommandHandler::QueryPage(const GuardedStatement& statement, long long owner, DbRows& rows, DbError& failure,
                                std::string& error)
{
    std::string sql;
    std::vector<SqlValue> values;
    if (statement.offset < CPageAnchorCache::kFromOffset || owner == kAnyOwner) {
        return RenderStatement(statement, m_database.GetDialect(), sql, values, error) &&
               m_database.Query(sql, values, rows, failure);
    }
    const std::string key = OrderKey(statement);
    const CPageAnchorCache::Lookup known = m_anchors.Find(key, statement.offset);
    long long version = -1;
    bool versionRead = false;
    DbError ignored;
    if (known.version >= 0 && statement.offset >= known.total) {
        // Past the end of the order as last walked: the page is empty while the counter stays.
        versionRead = m_database.ReadVersion(owner, version, ignored);
        if (versionRead && version == known.version) {
            rows.clear();
            return true;
        }
    } else if (known.anchored) {
        // The remembered anchor, checked by the change counter the page itself reads.
        PageAnchor anchor = known.anchor;
        anchor.versionOwner = owner;
        if (!RenderStatement(statement, m_database.GetDialect(), sql, values, error, &anchor))
            return false;
        if (!m_database.Query(sql, values, rows, failure))
            return false;
        bool current = !rows.empty();
        const std::string versionText = std::to_string(known.version);
        for (auto& row : rows) {
            current = current && !row.empty() && row.back() == versionText;
            if (!row.empty())
                row.pop_back();
        }
        if (current)
            return true;
        rows.clear();
    }
    // Otherwise read the counter, walk the whole order once on the index and remember every
    // kEvery-th row; without a counter the page is read from the start of its order.
    PageAnchor anchor;
    bool anchored = false;
    if (versionRead || m_database.ReadVersion(owner, version, ignored)) {
        // The walk keeps only the rows it remembers (a million rows of text took four times as
        // long as reading the index).
        DbRows kept;
        long long walked = 0;
        constexpr long long every = CPageAnchorCache::kEvery;
        if (RenderOrderWalk(statement, m_database.GetDialect(), sql, values, error) &&
            m_database.QueryEvery(sql, values, static_cast<size_t>(every), kept, walked, ignored)) {
            std::vector<PageAnchor> anchors;
            for (size_t k = 0; k < kept.size(); ++k)
                anchors.push_back({static_cast<long long>(k + 1) * every - 1, std::stoll(kept[k][0]),
                                   kept[k].size() > 1 ? kept[k][1] : std::string(), -1});
            anchored = CPageAnchorCache::Nearest(anchors, statement.offset, anchor);
            m_anchors.Store(key, version, walked, std::move(anchors));
        }
    }
    if (!RenderStatement(statement, m_database.GetDialect(), sql, values, error, anchored ? &anchor : nullptr))
        return false;
    return m_database.Query(sql, values, rows, failure);
}

std::string ErrorPage(int status, const std::string& title, const std::vector<std::string>& lines)
{
    std::string page = "<!DOCTYPE html>\n<html>\n<head><title>" + std::to_string(status) + " " + HtmlEscape(title) +
                       "</title></head>\n<body>\n<h1>" + HtmlEscape(title) + "</h1>\n<div id=\"container\">\n";
    for (const std::string& line : lines)
        page += "<p>" + HtmlEscape(line) + "</p>\n";
    return page + "</div>\n</body>\n</html>\n";
}

CommandAnswer Refused(const std::string& reason)
{
    return Page(400, "Statement refused", {"The statement was refused: " + reason + "."});
}

CommandAnswer DatabaseUnavailable()
{
    return Page(503, "Database unavailable",
                {"The database cannot be reached at the moment.", "Please try again shortly."});
}

CommandAnswer NotLoggedIn()
{
    return Page(401, "Not logged in", {envelope::kSessionEnded});
}

CommandAnswer Forbidden(const std::string& reason)
{
    return Page(403, "Forbidden", {"The statement was refused: " + reason + "."});
}

void AppendJsonString(std::string& out, const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    out += '"';
    // Runs of characters that need no escape are copied in one step.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, start, i - start);
        start = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    out.append(text, start, std::string::npos);
    out += '"';
}

CommandAnswer CCommandHandler::Handle(const std::string& body, const Caller* caller, const FilePlace* files)
{
    AutCodeUser record;
    std::string error;
    if (!envelope::ParseRequestBody(body, record, error)) {
        CommandAnswer answer = Refused(error);
        answer.kind = "-";
        return answer;
    }
    const std::string& kind = record.m_strFindType;
    // The history of a contact names the desktop route and, with a session, its account.
    const CWriteOrigin origin("desktop", caller && caller->loggedIn ? caller->userId : 0);
    CommandAnswer answer;
    if (record.m_strCmd != "SQL_FIND") {
        answer = Refused("the command family must be SQL_FIND");
    } else if (kind == "TABLEINFO") {
        answer = DescribeTable(Trim(record.m_strFindSqlQuery));
    } else if (kind == "QUERY" || kind == "COUNT" || kind == "INSERT" || kind == "DELETE") {
        GuardedStatement statement;
        if (!ParseStatement(record.m_strFindSqlQuery, statement, error)) {
            // Without a session nothing but the few shapes allowed before login is looked into.
            answer = !caller || caller->loggedIn ? Refused(error) : NotLoggedIn();
        } else if (!caller || !KindFits(kind, statement)) {
            answer = RunGuarded(kind, statement);
        } else {
            switch (ConfineStatement(statement, *caller, error)) {
            case Access::NotLoggedIn: answer = NotLoggedIn(); break;
            case Access::Forbidden: answer = Forbidden(error); break;
            case Access::Allowed:
                answer = statement.table->name == kAccountTable && statement.kind == StatementKind::Insert
                             ? Register(statement, files)
                             : RunGuarded(kind, statement);
            }
        }
        if (statement.table)
            answer.table = statement.table->name;
    } else {
        answer = Refused("unknown operation kind \"" + kind.substr(0, 32) + "\"");
    }
    answer.kind = kind.substr(0, 16);
    return answer;
}

CommandAnswer CCommandHandler::RunGuarded(const std::string& kind, const GuardedStatement& statement)
{
    if (!KindFits(kind, statement))
        return Refused("the statement does not match the operation kind " + kind);

    std::string sql, error;
    std::vector<SqlValue> values;
    const bool page = statement.kind == StatementKind::Select && statement.hasLimit;
    if (!page && !RenderStatement(statement, m_database.GetDialect(), sql, values, error))
        return Refused(error);

    DbError failure;
    long long owner = kAnyOwner;
    if (!StatementOwner(statement, owner) || owner < 0)
        owner = kAnyOwner;
    if (statement.kind == StatementKind::Count) {
        long long total = 0;
        if (!QueryCount(sql, values, owner, total, failure))
            return DatabaseFailed(failure);
        return Json("{\"AUTOCODE\":{\"total\":" + std::to_string(total) + "}}");
    }
    if (statement.kind == StatementKind::Select) {
        DbRows rows;
        const bool ok = page ? QueryPage(statement, owner, rows, failure, error) : m_database.Query(sql, values, rows, failure);
        if (!ok)
            return failure.kind == DbFailure::None ? Refused(error) : DatabaseFailed(failure);
        if (statement.preLoginAccount)
            ReduceConfigurations(statement, rows);
        std::string json = "{\"AUTOCODE\":[";
        json.reserve(4096);
        for (size_t r = 0; r < rows.size(); ++r) {
            json += r == 0 ? "{" : ",{";
            for (size_t c = 0; c < rows[r].size() && c < statement.selectNames.size(); ++c) {
                if (c > 0)
                    json += ',';
                AppendJsonString(json, statement.selectNames[c]);
                json += ':';
                AppendJsonString(json, rows[r][c]);
            }
            json += '}';
        }
        json += "]}";
        return Json(std::move(json));
    }
    long long affected = 0;
    if (!statement.moreRows.empty()) {
        // Every row in one transaction: all of them are stored, or none.
        std::vector<std::vector<SqlValue>> rows = {std::move(values)};
        if (!BindMoreRows(statement, rows, error))
            return Refused(error);
        if (!m_database.ExecuteMany(sql, rows, failure, owner))
            return DatabaseFailed(failure);
        return Json("{\"AUTOCODE\":{\"affected\":" + std::to_string(rows.size()) + "}}");
    }
    if (!m_database.Execute(sql, values, affected, failure, owner))
        return DatabaseFailed(failure);
    return Json("{\"AUTOCODE\":{\"affected\":" + std::to_string(affected) + "}}");
}

CommandAnswer CCommandHandler::Register(GuardedStatement& statement, const FilePlace* files)
{
    std::string username, reason;
    long long number = 0;
    bool plainPassword = false; // hashed as deferred work
    for (auto& assignment : statement.assignments) {
        const ColumnInfo& column = *assignment.first;
        Literal& value = assignment.second;
        if (column.name == "user_id" &&
            (value.text.find_first_not_of("0123456789") != std::string::npos ||
             value.text.size() > 10 || (number = std::stoll(value.text)) < 1 || number > 0xFFFFFFFFLL))
            return Refused("user_id takes a number from 1 to 4294967295");
        for (const char* field : {"username", "email", "mobnumber", "user_server_folder", "server_cfg_file"})
            if (column.name == field && !CheckAccountField(column.name, value.text, column.maxLength, reason))
                return Refused(reason);
        if (column.name == "password") {
            plainPassword = NeedsHashing(value.text);
            if (!plainPassword && !StoredPassword(value.text, value.text, reason))
                return Refused(reason);
        }
        if (column.name == "username")
            username = value.text;
    }
    // Contacts left by a deleted account stay with its number; a new account must not read them.
    DbRows rows;
    DbError failure;
    const Dialect dialect = m_database.GetDialect();
    SqlValue owner;
    owner.isInteger = true;
    owner.integer = number;
    if (!m_database.Query("SELECT 1 FROM " + QuoteName(kContactTable, dialect) + " WHERE " +
                              QuoteName("user_id", dialect) + " = :p0 LIMIT 1",
                          {owner}, rows, failure))
        return DatabaseFailed(failure);
    if (!rows.empty())
        return Page(409, "Conflict", {"The account was refused: its user number is already taken."});
    if (files && !files->address.empty() && number > 0)
        GiveDefaults(statement, *files, static_cast<uint64_t>(number));
    if (!plainPassword)
        return InsertAccount(statement, username);
    CommandAnswer answer;
    answer.deferred = [this, statement, username]() mutable {
        for (auto& assignment : statement.assignments) {
            std::string error;
            if (assignment.first->name == "password" &&
                !StoredPassword(assignment.second.text, assignment.second.text, error))
                return Refused(error);
        }
        return InsertAccount(statement, username);
    };
    return answer;
}

CommandAnswer CCommandHandler::InsertAccount(const GuardedStatement& statement, const std::string& username)
{
    CommandAnswer answer = RunGuarded("INSERT", statement);
    // Other outcomes, success included, pass through; a 409 is worth one more query to find which
    // value clashed.
    if (answer.status != 409)
        return answer;
    // Tell the user when the name is taken; otherwise the number or CLSID clashed and the client
    // draws another one.
    DbRows rows;
    DbError failure;
    const Dialect dialect = m_database.GetDialect();
    SqlValue name;
    name.text = username;
    if (m_database.Query("SELECT 1 FROM " + QuoteName(kAccountTable, dialect) + " WHERE " +
                             QuoteName("username", dialect) + " = :p0",
                         {name}, rows, failure) &&
        !rows.empty())
        return Page(409, "Conflict", {envelope::kUserNameTaken});
    return Page(409, "Conflict", {"The account was refused: its user number is already taken."});
}

CommandAnswer CCommandHandler::DescribeTable(const std::string& tableName)
{
    const TableInfo* table = FindTable(tableName);
    if (!table)
        return Refused("unknown table \"" + tableName.substr(0, 64) + "\"");
    std::string json = "{\"AUTOCODE\":[";
    bool first = true;
    for (const ColumnInfo& column : table->columns) {
        json += first ? "{" : ",{";
        first = false;
        json += "\"name\":";
        AppendJsonString(json, column.name);
        json += ",\"max_length\":\"" + std::to_string(column.maxLength) + "\",\"type\":";
        AppendJsonString(json, column.reportedType);
        json += ",\"default\":";
        // An optional column reports null, a required integer the string 0 and another required
        // column an empty string.
        if (!column.required)
            json += "null";
        else
            json += column.kind == ValueKind::Integer ? "\"0\"" : "\"\"";
        json += ",\"primary_key\":" + std::string(column.primaryKey ? "1" : "0") + "}";
    }
    CommandAnswer answer = Json(json + "]}");
    answer.table = table->name;
    return answer;
}

} // namespace server
