#pragma once

#include "remotedb/EndpointClient.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One column of a server table as the server describes it.
struct FieldDescriptor {
    std::string name;
    int32_t max_length = 0;
    std::string type;
    bool defaultIsNull = false;
    uint16_t position = 0;
};

using TableDescription = std::vector<FieldDescriptor>;
// Ordered (column name, value) pairs.
using ColumnValueList = std::vector<std::pair<std::string, std::string>>;
using IntTextMap = std::map<int, std::string>;
using RowTextMap = std::map<std::string, std::string>;

// Reads a JSON text that came from outside; false, with the reason in error when one is given, when
// it is not JSON or nests deeper than config::kMaxJsonNesting.
bool ParseJsonText(const std::string& text, boost::property_tree::ptree& tree, std::string* error = nullptr);

// True for the column types whose values are written between quotes.
bool IsTextType(const std::string& type);

// What a login at the endpoint came to.
enum class LoginOutcome { LoggedIn, WrongPassword, Refused, NoAnswer };

// The remote table service: every table class derives from it. Each operation wraps its SQL text
// into an envelope, posts it through the endpoint client it was given and reads the answer. Making
// one sends nothing and reads or writes no file.
class CCurl_Web_Interface {
public:
    explicit CCurl_Web_Interface(IEndpointClient& client) : m_client(&client) {}
    virtual ~CCurl_Web_Interface() = default;

    IEndpointClient& Client() const { return *m_client; }

    // Reasons given for answers that are not what the statement asked for.
    static const char* const kEmptyAnswer;
    static const char* const kUnreadableAnswer;
    static const char* const kNoRowsAnswer;
    static const char* const kNoCountAnswer;
    static const char* const kUnconfirmedChange;

    // Logs in at the login address beside the command address; on success the process's session
    // (CClientSession) holds the token and the user. Otherwise message says why.
    LoginOutcome LogIn(const std::string& username, const std::string& password, std::string& message);
    // Ends the process's session at the endpoint, waiting at most timeLimit tenths of a second, and
    // forgets it; a failure is only logged.
    void LogOut(int32_t timeLimit);

    // The HTTP status of the answer goes to status when one is given (0: no answer).
    [[nodiscard]] bool ExecuteStatement(const std::string& statement, std::string& answer, long* status = nullptr);
    std::string ExecuteDelete(const std::string& statement, std::string& error);
    // Runs a SELECT; the answer, or an empty text and the reason (an empty answer is one).
    std::string QueryRows(const std::string& statement, std::string& error, long offset, long count);
    // The "total" of a COUNT answer; 0 on any failure, whose reason goes to error when one is given.
    long GetRowCount(const std::string& statement, std::string* error = nullptr);
    long CountRows(const std::string& table, const std::string& column, const std::string& type,
                   const std::string& op, const std::string& value, bool ownerUnquoted, const std::string* ownerColumn,
                   const std::string& ownerValue, std::string* error = nullptr);
    [[nodiscard]] bool GetTableInfo(const std::string& table, TableDescription& description);
    [[nodiscard]] bool GetColumnList(const std::string& table, std::vector<std::pair<int32_t, std::string>>& columns);
    [[nodiscard]] bool ReadTableDescription(const std::string& languageFile, const std::string& table,
                                            IntTextMap& headers, IntTextMap& columns);
    // The grid headers and columns of a description read before, with the language file's captions.
    static void DescribeGrid(const TableDescription& description, const std::string& languageFile,
                             IntTextMap& headers, IntTextMap& columns);

    static bool FindColumn(const TableDescription& description, const std::string& name, FieldDescriptor& out);
    static bool FindColumnAt(const TableDescription& description, uint16_t position, FieldDescriptor& out);
    static bool SetValueByName(ColumnValueList& pairs, const std::string& name, const std::string& value);

    // The page statement for the criteria (owner, find and sort conditions, paging). A further
    // condition, SQL text composed by the caller (a search), is joined to the others by AND.
    static std::string ComposePageStatement(const std::string& table, const TableDescription& description,
                                            long pageStart, uint16_t pageSize, const IntTextMap* columnMap,
                                            bool ownerUnquoted, const std::string* ownerColumn,
                                            const std::string* ownerValue, const std::string& findColumn,
                                            const std::string& findOperator, const std::string& findValue,
                                            const std::string& sortColumn, const std::string& sortDirection,
                                            const std::string& furtherCondition = std::string());
    // The count statement of CountRows, with a further condition as the page statement takes one.
    static std::string ComposeCountStatement(const std::string& table, const std::string& column,
                                             const std::string& type, const std::string& op, const std::string& value,
                                             bool ownerUnquoted, const std::string* ownerColumn,
                                             const std::string& ownerValue,
                                             const std::string& furtherCondition = std::string());

    // Fetches one page and turns it into row texts. False, with the reason in error, when the server
    // gave no answer, an error, or an answer that is not a page of rows.
    [[nodiscard]] bool FetchTablePage(const std::string& table, const TableDescription& description, long pageStart,
                        uint16_t pageSize, IntTextMap* columnMap, RowTextMap* rowMap, bool ownerUnquoted,
                        const std::string* ownerColumn, const std::string* ownerValue, std::string& error,
                        const std::string& findColumn, const std::string& findColumnType,
                        const std::string& findOperator, const std::string& findValue, const std::string& sortColumn,
                        const std::string& sortDirection, const std::string& furtherCondition = std::string());
    // Turns a QUERY answer into row texts; false, with the reason in error when one is given, when
    // the answer is not JSON or holds no "AUTOCODE" rows.
    static bool UpdateTableData(std::string answer, IntTextMap* columnMap, RowTextMap* rowMap,
                                std::string* error = nullptr);

protected:
    // The key of the row with this number in the tables' row maps: " 00000001 ".
    static std::string RowKey(long number);
    // Posts one envelope of the kind with the SQL text; the answer or the error text.
    bool Post(const std::string& kind, const std::string& sql, std::string& answer, long* status = nullptr);
    [[nodiscard]] bool QueryTree(const std::string& statement, long offset, long count,
                                 boost::property_tree::ptree& tree, std::string& error);
    bool PostChange(const std::string& kind, const std::string& statement, std::string& answer,
                    long* status = nullptr);

private:
    IEndpointClient* m_client;
};
