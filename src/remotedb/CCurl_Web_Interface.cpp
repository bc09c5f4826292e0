#include "remotedb/CCurl_Web_Interface.h"

#include "config/CIniFileAccess.h"
#include "config/JsonNesting.h"
#include "config/UiText.h"
#include "log/CFileLogMsg.h"
#include "net/BodyMask.h"
#include "net/CClientSession.h"
#include "remotedb/AnswerRows.h"
#include "remotedb/AutCodeUser.h"
#include "remotedb/SqlText.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <strings.h>
#include <unordered_set>

namespace pt = boost::property_tree;

namespace {

bool IsSet(const std::string& criterion)
{
    return !criterion.empty() && criterion != "None";
}

std::string RowNumber(long number)
{
    char text[32];
    snprintf(text, sizeof(text), "%08ld", number);
    return text;
}

// A condition value for a column that takes numbers unquoted: a number as it is; anything else
// between quotes, escaped, so that typed text never becomes SQL.
std::string ConditionValue(const std::string& value)
{
    return sqltext::IsPlainNumber(value) ? value : sqltext::Quote(value);
}

// The digits of a count in the form the endpoint writes, {"AUTOCODE":{"total":N}} with N a JSON
// integer that is not negative; false for any other text, which the JSON reader then reads (the
// digits are what it would have found). Counts come with every page: building a tree for them cost
// more than the rest of the count's handling.
bool PlainCountDigits(const std::string& answer, std::string& digits)
{
    static const std::string prefix = "{\"AUTOCODE\":{\"total\":";
    static const std::string suffix = "}}";
    if (answer.size() <= prefix.size() + suffix.size() || answer.compare(0, prefix.size(), prefix) != 0 ||
        answer.compare(answer.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const size_t start = prefix.size();
    const size_t end = answer.size() - suffix.size();
    for (size_t i = start; i < end; ++i)
        if (answer[i] < '0' || answer[i] > '9')
            return false;
    if (answer[start] == '0' && end - start > 1)
        return false; // a leading zero is no JSON number
    digits.assign(answer, start, end - start);
    return true;
}

} // namespace

const char* const CCurl_Web_Interface::kEmptyAnswer = "The server sent an empty answer.";
const char* const CCurl_Web_Interface::kUnreadableAnswer = "The server's answer could not be read (it is not JSON).";
const char* const CCurl_Web_Interface::kNoRowsAnswer = "The server's answer holds no rows.";
const char* const CCurl_Web_Interface::kNoCountAnswer = "The server's answer holds no row count.";
const char* const CCurl_Web_Interface::kUnconfirmedChange = "The server's answer does not confirm the change.";

std::string CCurl_Web_Interface::RowKey(long number)
{
    return " " + RowNumber(number) + " ";
}

// Every server answer is read here: a text nested too deeply is refused before the reader, which
// recurses once per level, meets it.
bool ParseJsonText(const std::string& text, pt::ptree& tree, std::string* error)
{
    std::string refused;
    if (!config::CheckJsonNesting(text, refused)) {
        if (error)
            *error = refused;
        return false;
    }
    try {
        std::istringstream in(text);
        pt::read_json(in, tree);
        return true;
    } catch (const pt::json_parser_error& failure) {
        if (error)
            *error = failure.message() + " (line " + std::to_string(failure.line()) + ")";
        return false;
    }
}

bool IsTextType(const std::string& type)
{
    return type == "varchar" || type == "text" || type == "longvarchar";
}

bool CCurl_Web_Interface::Post(const std::string& kind, const std::string& sql, std::string& answer, long* status)
{
    return m_client->PostStatement(kind, sql, answer, status);
}

// Posts {"username": …, "password": …} as JSON and reads {"token", "user_id", "expires_in"}. A 401
// is a wrong user name or password; any other refusal (429 after too many failures) gives the
// server's text; a transfer that got no HTTP answer is NoAnswer. The body is never logged.
LoginOutcome CCurl_Web_Interface::LogIn(const std::string& username, const std::string& password,
                                        std::string& message)
{
    pt::ptree request;
    request.put_child("username", pt::ptree(username));
    request.put_child("password", pt::ptree(password));
    std::ostringstream body;
    pt::write_json(body, request, false);

    PostOptions options;
    options.contentType = "application/json";
    options.secretBody = true;
    const std::string address = net::SessionAddress(m_client->CommandAddress(), "login");
    std::string answer;
    long status = 0;
    const bool ok = m_client->PostToRoute("login", body.str(), options, std::nullopt, answer, &status);
    boost::algorithm::trim_right(answer);
    message.clear();
    if (status == 0) {
        // On lines of their own: the alert does not wrap its text.
        message = "The server at " + address + " did not answer (" + answer +
                  ").\nCheck the network connection and the server address\n(HttpURL in AppConfig.ini), then try "
                  "again.";
        return LoginOutcome::NoAnswer;
    }
    if (status == 401) {
        message = answer;
        return LoginOutcome::WrongPassword;
    }
    if (!ok) {
        message = status == 429 ? answer : "The server refused the login: " + answer;
        return LoginOutcome::Refused;
    }

    // The answer is small; anything longer is not a login answer.
    constexpr size_t kMaxLoginAnswer = 4096;
    pt::ptree tree;
    std::string token;
    uint64_t userId = 0;
    if (answer.size() <= kMaxLoginAnswer && ParseJsonText(answer, tree)) {
        token = tree.get<std::string>("token", "");
        const std::string user = tree.get<std::string>("user_id", "");
        char* end = nullptr;
        userId = std::strtoull(user.c_str(), &end, 10);
        if (user.empty() || *end != '\0' || user[0] == '-')
            userId = 0;
    }
    if (!CClientSession::IsWellFormedToken(token) || userId == 0) {
        message = "The server's answer to the login could not be read.";
        return LoginOutcome::Refused;
    }
    CClientSession::GetInstance().Start(token, userId);
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Web_Interface::LogIn::user %llu logged in",
                                           static_cast<unsigned long long>(userId));
    return LoginOutcome::LoggedIn;
}

void CCurl_Web_Interface::LogOut(int32_t timeLimit)
{
    PostOptions options;
    options.bearerToken = CClientSession::GetInstance().Clear();
    if (options.bearerToken.empty())
        return;
    std::string answer;
    if (!m_client->PostToRoute("logout", "", options, timeLimit, answer, nullptr))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CCurl_Web_Interface::LogOut::%s", answer.c_str());
}

// Posts a change; true only when the server confirmed it with its usual answer (JSON with an
// "AUTOCODE" member), so that a change that was not made is never taken for one that was.
bool CCurl_Web_Interface::PostChange(const std::string& kind, const std::string& statement, std::string& answer,
                                     long* status)
{
    if (!Post(kind, statement, answer, status))
        return false;
    pt::ptree tree;
    const char* reason = answer.empty()                    ? kEmptyAnswer
                         : !ParseJsonText(answer, tree)     ? kUnreadableAnswer
                         : !tree.get_child_optional("AUTOCODE") ? kUnconfirmedChange
                                                                : nullptr;
    if (!reason)
        return true;
    answer = std::string(reason) + " The change may not have been made.";
    return false;
}

// Runs an INSERT or UPDATE; the answer, or the error text, goes to answer.
bool CCurl_Web_Interface::ExecuteStatement(const std::string& statement, std::string& answer, long* status)
{
    return PostChange("INSERT", statement, answer, status);
}

// Runs a DELETE; the answer when the server confirmed it, otherwise an empty text and the error.
std::string CCurl_Web_Interface::ExecuteDelete(const std::string& statement, std::string& error)
{
    std::string answer;
    if (PostChange("DELETE", statement, answer))
        return answer;
    error = answer;
    return std::string();
}

// Runs a SELECT, with " LIMIT offset, count " appended when count is not 0.
std::string CCurl_Web_Interface::QueryRows(const std::string& statement, std::string& error, long offset, long count)
{
    std::string sql = statement;
    if (count != 0) {
        char limit[64];
        snprintf(limit, sizeof(limit), " LIMIT %ld, %ld ", offset, count);
        sql += limit;
    }
    std::string answer;
    if (!Post("QUERY", sql, answer))
        error = answer;
    else if (answer.empty())
        error = kEmptyAnswer;
    else
        return answer;
    return std::string();
}

// Runs a SELECT and reads its answer as JSON; false with the reason when the server failed, sent
// nothing or sent something else.
bool CCurl_Web_Interface::QueryTree(const std::string& statement, long offset, long count, pt::ptree& tree,
                                    std::string& error)
{
    const std::string answer = QueryRows(statement, error, offset, count);
    if (answer.empty())
        return false;
    if (ParseJsonText(answer, tree))
        return true;
    error = kUnreadableAnswer;
    return false;
}

// The "total" of a COUNT answer; 0 on any failure, whose reason goes to error when one is given.
long CCurl_Web_Interface::GetRowCount(const std::string& statement, std::string* error)
{
    const auto fail = [error](const std::string& reason) {
        if (error)
            *error = reason;
        return 0L;
    };
    std::string answer;
    if (!Post("COUNT", statement, answer))
        return fail(answer);
    if (answer.empty())
        return fail(kEmptyAnswer);
    CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CMySQLUtil::GetRowCount:%s", answer.c_str());
    std::string text;
    if (!PlainCountDigits(answer, text)) {
        pt::ptree tree;
        if (!ParseJsonText(answer, tree))
            return fail(kUnreadableAnswer);
        auto autocode = tree.get_child_optional("AUTOCODE");
        auto total = autocode ? autocode->get_child_optional("total") : boost::none;
        if (!total)
            return fail(kNoCountAnswer);
        text = total->data();
    }
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0')
        return fail(kNoCountAnswer);
    return value;
}

std::string CCurl_Web_Interface::ComposeCountStatement(const std::string& table, const std::string& column,
                                                       const std::string& type, const std::string& op,
                                                       const std::string& value, bool ownerUnquoted,
                                                       const std::string* ownerColumn, const std::string& ownerValue,
                                                       const std::string& furtherCondition)
{
    std::string sql = "SELECT COUNT(*) as total FROM " + table;
    bool condition = false;
    if (IsSet(column)) {
        if (!IsTextType(type))
            sql += " where " + column + op + ConditionValue(value);
        else
            sql += " where " + column + op + " " + sqltext::Quote(value);
        condition = true;
    }
    if (ownerColumn) {
        const std::string join = condition ? " and " : " where ";
        sql += join + *ownerColumn + "=" + (ownerUnquoted ? ConditionValue(ownerValue) : sqltext::Quote(ownerValue));
        condition = true;
    }
    if (!furtherCondition.empty())
        sql += (condition ? " and " : " where ") + furtherCondition;
    return sql;
}

long CCurl_Web_Interface::CountRows(const std::string& table, const std::string& column, const std::string& type,
                                    const std::string& op, const std::string& value, bool ownerUnquoted,
                                    const std::string* ownerColumn, const std::string& ownerValue, std::string* error)
{
    return GetRowCount(ComposeCountStatement(table, column, type, op, value, ownerUnquoted, ownerColumn, ownerValue),
                       error);
}

// Appends the columns the server describes for the table; false when nothing usable came back.
bool CCurl_Web_Interface::GetTableInfo(const std::string& table, TableDescription& description)
{
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    log->LogMessage(LOG_INFO, "CCurl_Util::GetFieldsInfo::%s", "Enter");
    log->LogMessage(LOG_INFO, "CCurl_Util::GetFieldsInfo::%s", "Enter-1");
    log->LogMessage(LOG_INFO, "CCurl_Util::GetFieldsInfo::%s", "Enter-2");
    std::string answer;
    if (!Post("TABLEINFO", table, answer) || answer.empty()) {
        log->LogMessage(LOG_INFO, " CCurl_Web_Interface::GetTableInfo:%s\r\n\r\n", answer.c_str());
        return false;
    }
    log->LogMessage(LOG_INFO, " CCurl_Web_Interface::GetTableInfo:%s\r\n\r\n", answer.c_str());
    pt::ptree tree;
    if (!ParseJsonText(answer, tree))
        return false;
    auto columns = tree.get_child_optional("AUTOCODE");
    if (!columns)
        return false;
    for (const auto& element : *columns) {
        FieldDescriptor field;
        for (const auto& member : element.second) {
            const std::string& value = member.second.data();
            if (member.first == "name") {
                field.name = value;
            } else if (member.first == "max_length") {
                field.max_length = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
            } else if (member.first == "type") {
                field.type = value;
            } else if (member.first == "default") {
                field.defaultIsNull = value == "null";
            } else if (member.first == "primary_key") {
                char* end = nullptr;
                std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0')
                    return false;
            }
        }
        field.position = static_cast<uint16_t>(description.size());
        description.push_back(field);
    }
    return true;
}

namespace {

// (max_length, name) of every column but the CLSID.
void AppendColumnList(const TableDescription& description, std::vector<std::pair<int32_t, std::string>>& columns)
{
    for (const FieldDescriptor& field : description)
        if (field.name != "CLSID" && field.name != "clsid")
            columns.emplace_back(field.max_length, field.name);
}

} // namespace

bool CCurl_Web_Interface::GetColumnList(const std::string& table, std::vector<std::pair<int32_t, std::string>>& columns)
{
    TableDescription description;
    const bool ok = GetTableInfo(table, description);
    AppendColumnList(description, columns);
    return ok;
}

// Header captions and column names of the grid, from the table description and the captions
// and visibility flags of the language file.
bool CCurl_Web_Interface::ReadTableDescription(const std::string& languageFile, const std::string& table,
                                               IntTextMap& headers, IntTextMap& columns)
{
    TableDescription description;
    if (!GetTableInfo(table, description))
        return false;
    DescribeGrid(description, languageFile, headers, columns);
    return true;
}

// The grid's headers and columns for a table description read before (nothing without columns).
void CCurl_Web_Interface::DescribeGrid(const TableDescription& description, const std::string& languageFile,
                                       IntTextMap& headers, IntTextMap& columns)
{
    std::vector<std::pair<int32_t, std::string>> list;
    AppendColumnList(description, list);
    if (list.empty())
        return;
    headers.clear();
    headers[0] = uitext::Tr("Grid_Index", "Index");
    int columnKey = static_cast<int>(columns.size());
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const auto& column : list) {
        const std::string& name = column.second;
        const std::string caption = ini.ReadValue(languageFile, "DB_TEXT", name);
        if (caption == kIniFileNotFound)
            continue;
        if (caption == kIniError) {
            headers[static_cast<int>(headers.size())] = name;
            columns[columnKey++] = name;
            continue;
        }
        const std::string visible = ini.ReadValue(languageFile, "DB_TEXT", name + "_IsVisible");
        if (IsIniFailure(visible) || std::strtol(visible.c_str(), nullptr, 10) == 0)
            continue;
        headers[static_cast<int>(headers.size())] = caption;
        columns[columnKey++] = name;
    }
}

bool CCurl_Web_Interface::FindColumn(const TableDescription& description, const std::string& name,
                                     FieldDescriptor& out)
{
    for (const FieldDescriptor& field : description)
        if (field.name == name) {
            out = field;
            return true;
        }
    return false;
}

bool CCurl_Web_Interface::FindColumnAt(const TableDescription& description, uint16_t position, FieldDescriptor& out)
{
    for (const FieldDescriptor& field : description)
        if (field.position == position) {
            out = field;
            return true;
        }
    return false;
}

bool CCurl_Web_Interface::SetValueByName(ColumnValueList& pairs, const std::string& name, const std::string& value)
{
    for (auto& pair : pairs)
        if (pair.first == name) {
            pair.second = value;
            return true;
        }
    return false;
}

std::string CCurl_Web_Interface::ComposePageStatement(const std::string& table, const TableDescription& description,
                                                      long pageStart, uint16_t pageSize, const IntTextMap* columnMap,
                                                      bool ownerUnquoted, const std::string* ownerColumn,
                                                      const std::string* ownerValue, const std::string& findColumn,
                                                      const std::string& findOperator, const std::string& findValue,
                                                      const std::string& sortColumn, const std::string& sortDirection,
                                                      const std::string& furtherCondition)
{
    std::string sql;
    if (columnMap && !columnMap->empty()) {
        sql = "select clsid , ";
        for (const auto& entry : *columnMap) {
            FieldDescriptor field;
            if (FindColumn(description, entry.second, field) && field.type != "mediumblob" && field.type != "blob") {
                sql += entry.second;
                sql += " , ";
            }
        }
        sql.erase(sql.rfind(','));
        sql += " from ";
    } else {
        sql = "select * from ";
    }
    sql += table;

    const bool owner = ownerColumn != nullptr;
    const bool find = IsSet(findOperator) && IsSet(findColumn);
    const bool sort = IsSet(sortDirection);
    if (owner) {
        const std::string value = ownerValue ? *ownerValue : std::string();
        sql += " where " + *ownerColumn + "=" +
               (ownerUnquoted ? ConditionValue(value) : sqltext::Quote(value));
    }
    if (find) {
        sql += (owner ? "  and " : " where ") + findColumn + findOperator + sqltext::Quote(findValue) + " ";
    } else if (owner) {
        sql += sort ? " " : "  ";
    }
    if (!furtherCondition.empty())
        sql += (owner || find ? " and " : " where ") + furtherCondition + " ";
    if (sort)
        sql += " ORDER BY " + sortColumn + " " + sortDirection + " ";
    if (pageSize != 0) {
        char limit[64];
        snprintf(limit, sizeof(limit), " LIMIT %ld, %d ", pageStart, static_cast<int>(pageSize));
        sql += limit;
    }
    return sql;
}

bool CCurl_Web_Interface::FetchTablePage(const std::string& table, const TableDescription& description,
                                         long pageStart, uint16_t pageSize, IntTextMap* columnMap, RowTextMap* rowMap,
                                         bool ownerUnquoted, const std::string* ownerColumn,
                                         const std::string* ownerValue, std::string& error,
                                         const std::string& findColumn, const std::string& /*findColumnType*/,
                                         const std::string& findOperator, const std::string& findValue,
                                         const std::string& sortColumn, const std::string& sortDirection,
                                         const std::string& furtherCondition)
{
    const std::string sql =
        ComposePageStatement(table, description, pageStart, pageSize, columnMap, ownerUnquoted, ownerColumn,
                             ownerValue, findColumn, findOperator, findValue, sortColumn, sortDirection,
                             furtherCondition);
    std::string queryError;
    std::string answer = QueryRows(sql, queryError, 0, 0);
    if (answer.empty()) {
        error = queryError;
        return false;
    }
    return UpdateTableData(std::move(answer), columnMap, rowMap, &error);
}

// Turns a QUERY answer into row texts keyed by position and clsid; new member names are added to
// the column map. A "$" inside a value is carried escaped (see rowtext). Nothing changes unless
// the whole answer reads.
bool CCurl_Web_Interface::UpdateTableData(std::string answer, IntTextMap* columnMap, RowTextMap* rowMap,
                                          std::string* error)
{
    const auto fail = [error](const char* reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!rowMap)
        return true;
    rowMap->clear();
    if (answer.empty())
        return fail(kEmptyAnswer);
    CFileLogMsg* log = CFileLogMsg::GetInstance();
    const bool logRows = log->Logs(LOG_INFO);
    // The column map is copied only when a member name is new to it (most pages bring none).
    std::optional<IntTextMap> grown;
    // The member names of the row before: rows of a page name the same members in the same order,
    // so a name met at the same place again needs no look-up in the column map.
    std::vector<std::string> seen;
    // The names in the column map (views of its texts, which stay where they are), filled when a
    // member name is first met that is not at its place of the row before.
    std::unordered_set<std::string_view> known;
    const auto addColumn = [&](std::string_view name) {
        if (known.empty())
            for (const auto& entry : *columnMap)
                known.insert(entry.second);
        if (known.find(name) != known.end())
            return;
        if (!grown)
            grown = *columnMap;
        known.insert((*grown)[static_cast<int>(grown->size())] = std::string(name));
    };
    RowTextMap read;
    long counter = 0;
    std::string key, text, logged;
    const auto onRow = [&](const answerrows::Row& row) {
        key.clear();
        text.clear();
        logged.clear();
        for (size_t i = 0; i < row.size(); ++i) {
            const answerrows::Member& member = row[i];
            // In ASCII: a comparison through the locale cost more than the rest of the row.
            const bool clsid = member.name.size() == 5 && strncasecmp(member.name.data(), "clsid", 5) == 0;
            if (columnMap && !clsid && (i >= seen.size() || seen[i] != member.name)) {
                addColumn(member.name);
                if (i >= seen.size())
                    seen.resize(i + 1);
                seen[i] = std::string(member.name);
            }
            if (clsid) {
                key = RowNumber(++counter) + "_";
                key += member.value;
            } else {
                rowtext::AppendEscapedValue(text, member.value);
                text += '$';
                if (logRows) {
                    if (net::IsSecretColumn(std::string(member.name)))
                        logged += "*****";
                    else
                        rowtext::AppendEscapedValue(logged, member.value);
                    logged += '$';
                }
            }
        }
        read.emplace(key, text);
        if (logRows)
            log->LogMessage(LOG_INFO, " CMySQLUtil::UpdateTableData::[%s]{%s}\r\n\r\n", key.c_str(), logged.c_str());
    };
    switch (answerrows::Read(answer, onRow)) {
    case answerrows::Outcome::NotJson: return fail(kUnreadableAnswer);
    case answerrows::Outcome::NoRows: return fail(kNoRowsAnswer);
    case answerrows::Outcome::Rows: break;
    }
    rowMap->swap(read);
    if (grown)
        columnMap->swap(*grown);
    return true;
}
