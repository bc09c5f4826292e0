/*
 * Builds the SQL for registering and finding rows of tallowpine_users, sends it through the
 * inherited web interface and turns the JSON answers into UserAccount values. An insert runs from
 * the hash through ComposeInsert to ExecuteStatement; a search runs from ComposeFind through
 * QueryRows and ParseJsonText to ReadAccountRow, once per row. Rows are matched to fields by
 * column name, so the order of columns in an answer does not matter.
 */
#include "contacts/CUserAccountsTable.h"

#include "contacts/ContactRecord.h"
#include "remotedb/SqlText.h"
#include "security/PasswordHash.h"

#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace pt = boost::property_tree;

namespace {

// A value that SetFixedText refuses leaves the field empty instead of cut, and the reading of the
// row goes on. A 41 character username does not fit the 41 byte field, so it is logged and becomes
// "".
template <size_t N> void Store(char (&field)[N], const std::string& value, const char* name)
{
    std::string error;
    if (!SetFixedText(field, N, value, name, error)) {
        field[0] = '\0';
        std::cerr << "CUserAccountsTable::ReadAccountRow: " << error << std::endl;
    }
}

} // namespace

CUserAccountsTable& CUserAccountsTable::GetInstance()
{
    // The object is never deleted, so the reference stays usable even while other static objects
    // are destroyed at exit.
    static CUserAccountsTable* instance = new CUserAccountsTable(CEndpointClient::Shared());
    return *instance;
}

std::string CUserAccountsTable::ComposeInsert(const UserAccount& account, const std::string& storedPassword)
{
    std::string sql = " INSERT INTO tallowpine_users( CLSID, user_id, username, password, email, mobnumber, gpsloc, "
                      "User_reg_date, server_cfg_file)  values( ";
    sql += sqltext::Quote(FixedText(account.CLSID, sizeof(account.CLSID))) + ",";
    sql += std::to_string(static_cast<uint32_t>(account.user_id)) + ",  ";
    sql += sqltext::Quote(FixedText(account.username, sizeof(account.username))) + ",";
    sql += sqltext::Quote(storedPassword) + ",";
    sql += sqltext::Quote(FixedText(account.email, sizeof(account.email))) + ",";
    sql += sqltext::Quote(FixedText(account.mobnumber, sizeof(account.mobnumber))) + ",";
    sql += sqltext::Quote(account.gpsloc) + ",";
    sql += sqltext::Quote(FixedText(account.User_reg_date, sizeof(account.User_reg_date))) + ",";
    sql += sqltext::Quote(account.server_cfg_file) + ") ";
    return sql;
}

bool CUserAccountsTable::InsertAccount(const UserAccount& account, std::string* answerOut, long* status)
{
    const std::string typed = FixedText(account.password, sizeof(account.password));
    const std::string stored = password::Hash(typed);
    // An empty hash counts as failure: nothing is sent, and answerOut and status keep what they
    // held.
    if (stored.empty())
        return false;
    std::string answer;
    const bool ok = ExecuteStatement(ComposeInsert(account, stored), answer, status);
    if (answerOut)
        *answerOut = answer;
    // A refusal's answer is the server's text; only a confirmed insert's answer is JSON (and
    // ExecuteStatement has read it).
    return ok;
}

std::string CUserAccountsTable::ComposeFind(const std::string& column, const std::string& value, const std::string& op)
{
    // Both tests must hold to leave out the quotes: user_id with "42" and "=" ends in "=42; ",
    // while the same "42" for username is quoted.
    const bool number = column == "user_id" && sqltext::IsPlainNumber(value);
    return " SELECT * FROM tallowpine_users where  " + column + "    " + op +
           (number ? value : sqltext::Quote(value)) + "; ";
}

// New rows are added to the map without clearing it first, and emplace keeps an entry whose key
// already exists, so pass an empty map to get just this answer's rows.
bool CUserAccountsTable::FindAccounts(const std::string& column, const std::string& value, const std::string& op,
                                      AccountRowMap& rows)
{
    std::string error;
    const std::string answer = QueryRows(ComposeFind(column, value, op), error, 0, 0);
    if (answer.empty())
        return false;
    pt::ptree tree;
    if (!ParseJsonText(answer, tree))
        return false;
    try {
        long number = 0;
        // get_child throws when the answer has no AUTOCODE node; the handler below turns that into
        // false.
        for (const auto& row : tree.get_child("AUTOCODE")) {
            UserAccount account;
            ReadAccountRow(row.second, account);
            // Keys count from 1 in the order of the answer.
            rows.emplace(RowKey(++number), account);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Columns without a branch here are ignored, and fields without a column keep their value. The
// password field receives the value as stored, so an account read here must not go to
// InsertAccount, which would hash it again.
void CUserAccountsTable::ReadAccountRow(const pt::ptree& row, UserAccount& account)
{
    for (const auto& member : row) {
        const std::string& name = member.first;
        const std::string& value = member.second.data();
        if (name == "CLSID")
            Store(account.CLSID, value, "CLSID");
        else if (name == "user_id")
            account.user_id = std::strtoull(value.c_str(), nullptr, 10);
        else if (name == "gui_attribute")
            account.gui_attribute = value;
        else if (name == "username")
            Store(account.username, value, "username");
        else if (name == "password")
            Store(account.password, value, "password");
        else if (name == "email")
            Store(account.email, value, "email");
        else if (name == "mobnumber")
            Store(account.mobnumber, value, "mobnumber");
        else if (name == "user_server_folder")
            account.user_server_folder = value;
        else if (name == "gpsloc")
            account.gpsloc = value;
        else if (name == "server_cfg_file")
            account.server_cfg_file = value;
    }
}
