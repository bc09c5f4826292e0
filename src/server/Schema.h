#pragma once

#include <string>
#include <vector>

namespace server {

// How a column's values are stored and checked.
enum class ValueKind { Text, Integer, Photo };

// One column of a served table. reportedType is the type name the table description gives to
// clients; maxBytes is the longest value accepted (0: no limit of ours).
struct ColumnInfo {
    std::string name;
    ValueKind kind;
    std::string reportedType;
    long long maxLength;
    bool required;   // refused when missing or empty on insert, reported with a non-null default
    bool primaryKey; // the record identifier
    // An index (owner, column, row id) gives the owner's rows in the column's order.
    bool indexedForSort;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;
    bool allowUpdateDelete; // accounts are only read and inserted by clients
    bool readOnly = false;  // clients only read it (the history); the endpoint makes it itself

    // Column by name, compared without regard to letter case; null when unknown.
    const ColumnInfo* Find(const std::string& columnName) const;
};

// The tables of the endpoint, by name compared without regard to letter case; null when unknown.
// FindTable knows the history tables too; Tables() holds only the two the clients write.
const TableInfo* FindTable(const std::string& tableName);
const std::vector<TableInfo>& Tables();
// The contacts' history and its photos, as clients may read them (the schema makes them itself).
const std::vector<TableInfo>& HistoryTables();
inline constexpr const char* kHistoryTable = "endpoint_contact_history";
inline constexpr const char* kHistoryPhotoTable = "endpoint_contact_photos";

inline constexpr const char* kContactTable = "tallowpine_addressbook";
inline constexpr const char* kAccountTable = "tallowpine_users";
// Surrogate key kept by the endpoint for stable paging; never shown to clients.
inline constexpr const char* kRowIdColumn = "row_id";

} // namespace server
