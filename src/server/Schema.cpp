/*
 * Describes the served tables as data: column names, value kinds, length limits and flags. The
 * contact and account tables are written out by hand in MakeTables; the contact history and its
 * photo table are derived from the contact columns, so a column added there appears in the history
 * as well. Both lists are built on first use and stay unchanged, so pointers into them from Find
 * and FindTable hold for the rest of the run.
 */
#include "server/Schema.h"

#include <strings.h>

namespace server {
namespace {

// Text("city", 513) gives a limit of 512. The primary key and index flags start as false;
// MakeTables sets the index flag afterwards, for contacts only.
ColumnInfo Text(const char* name, long long fieldBytes, bool required = false)
{
    // A client field of N bytes holds N - 1 characters and its terminator.
    return {name, ValueKind::Text, "varchar", fieldBytes - 1, required, false, false};
}

ColumnInfo LongText(const char* name)
{
    // 65535 is the capacity of a MySQL text column itself, not a client field size, so nothing is
    // taken off for a terminator.
    return {name, ValueKind::Text, "text", 65535, false, false, false};
}

std::vector<TableInfo> MakeTables()
{
    // The initialisers are positional: the three flags at the end of a written-out column are
    // required, primaryKey and indexedForSort. The last is false throughout, because the loop
    // below derives it from the reported type.
    TableInfo contacts{kContactTable,
                       {
                           {"CLSID", ValueKind::Text, "varchar", 255, true, true, false},
                           {"user_id", ValueKind::Integer, "bigint", 20, true, false, false},
                           {"gui_attribute", ValueKind::Integer, "bigint", 20, false, false, false},
                           Text("firstName", 256, true),
                           Text("lastName", 256),
                           Text("street", 513),
                           Text("postalCode", 256),
                           Text("city", 513),
                           Text("address", 512),
                           {"birthday", ValueKind::Text, "datetime", 39, false, false, false},
                           Text("mobile", 256),
                           Text("email", 513),
                           Text("company", 513),
                           Text("comp_job_title", 513),
                           Text("comp_street", 513),
                           Text("comp_city", 513),
                           Text("comp_postalcode", 256),
                           Text("comp_country", 256),
                           Text("comp_phone", 513),
                           Text("comp_Mobile", 513),
                           Text("comp_Email", 513),
                           Text("comp_Web", 513),
                           Text("comp_web_Login_ID", 256),
                           Text("comp_web_LogPwd", 513),
                           Text("Notes", 4501),
                           Text("server_cfg_file", 2049),
                           {"user_image", ValueKind::Photo, "mediumblob", 16777215, false, false, false},
                       },
                       true};
    // The client offers to sort and find by every column it shows as text or a date, all but the
    // owner; each of them gets an index so that a sorted page reads only its own rows.
    for (ColumnInfo& column : contacts.columns)
        column.indexedForSort =
            column.name != "user_id" && (column.reportedType == "varchar" || column.reportedType == "text" ||
                                         column.reportedType == "datetime");
    // The index loop has already run and covered contacts only, so no account column is marked for
    // sorting. The closing false refuses updates and deletes by clients.
    TableInfo accounts{kAccountTable,
                       {
                           {"CLSID", ValueKind::Text, "varchar", 255, true, true, false},
                           {"user_id", ValueKind::Integer, "bigint", 20, true, false, false},
                           LongText("gui_attribute"),
                           Text("username", 41, true),
                           Text("password", 513, true),
                           Text("email", 256),
                           Text("mobnumber", 256),
                           LongText("user_server_folder"),
                           LongText("gpsloc"),
                           Text("User_reg_date", 40),
                           LongText("server_cfg_file"),
                       },
                       false};
    // Contacts must stay first: HistoryTables takes its source table with Tables().front().
    return {contacts, accounts};
}

} // namespace

const ColumnInfo* TableInfo::Find(const std::string& columnName) const
{
    // strcasecmp stops at the first zero byte, so without the size test a requested name such as
    // "city" followed by a zero byte and more text would match "city".
    for (const ColumnInfo& column : columns)
        if (column.name.size() == columnName.size() && strcasecmp(column.name.c_str(), columnName.c_str()) == 0)
            return &column;
    return nullptr;
}

const std::vector<TableInfo>& Tables()
{
    // Initialisation of a local static runs once even when several threads arrive together, so
    // request threads need no lock here.
    static const std::vector<TableInfo> tables = MakeTables();
    return tables;
}

const std::vector<TableInfo>& HistoryTables()
{
    static const std::vector<TableInfo> tables = [] {
        const TableInfo& contacts = Tables().front();
        auto number = [](const char* name) { return ColumnInfo{name, ValueKind::Integer, "bigint", 20, false, false, false}; };
        // Find gives null for an unknown name and the result is dereferenced at once, so CLSID and
        // user_id must keep their names in MakeTables.
        ColumnInfo clsid = *contacts.Find("CLSID");
        // A contact has one history row per kept change, so its CLSID repeats and cannot identify
        // a row.
        clsid.primaryKey = false;
        TableInfo history{kHistoryTable,
                          {clsid, *contacts.Find("user_id"), number("version"), number("changed_at"),
                           {"route", ValueKind::Text, "varchar", 16, false, false, false}, number("account"),
                           {"change_kind", ValueKind::Text, "varchar", 8, false, false, false}, number("photo_id")},
                          false,
                          true};
        // CLSID and user_id already stand at the front of the list, and photos go to a table of
        // their own; copying either again would give duplicate or misplaced columns.
        for (const ColumnInfo& column : contacts.columns)
            if (column.kind != ValueKind::Photo && column.name != "user_id" && column.name != "CLSID") {
                history.columns.push_back(column);
                // Clients never insert here, so a field that is mandatory in a contact, such as
                // firstName, is not demanded of a kept version.
                history.columns.back().required = false;
                history.columns.back().indexedForSort = false;
            }
        TableInfo photos{kHistoryPhotoTable, {number(kRowIdColumn), clsid, *contacts.Find("user_id")}, false, true};
        for (const ColumnInfo& column : contacts.columns)
            if (column.kind == ValueKind::Photo) {
                photos.columns.push_back(column);
                // The photo column loses its contact name: user_image is read here as photo. The
                // fixed name suits one photo column; a second in contacts would give two columns
                // with the same name.
                photos.columns.back().name = "photo";
            }
        return std::vector<TableInfo>{history, photos};
    }();
    return tables;
}

const TableInfo* FindTable(const std::string& tableName)
{
    // The tables clients write are searched before the history tables. Taking the addresses of
    // both lists lets one loop walk them without copying.
    for (const auto* list : {&Tables(), &HistoryTables()})
        for (const TableInfo& table : *list)
            if (table.name.size() == tableName.size() && strcasecmp(table.name.c_str(), tableName.c_str()) == 0)
                return &table;
    return nullptr;
}

} // namespace server
