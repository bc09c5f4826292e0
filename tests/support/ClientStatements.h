#pragma once

#include <map>
#include <string>

// A contact insert as the client composes it. The values are written as given (already escaped
// for SQL); text columns without a value are empty.
inline std::string ClientContactInsert(const std::string& clsid, unsigned owner,
                                       const std::map<std::string, std::string>& values, const std::string& photo = "")
{
    static const char* const kTextColumns[] = {
        "firstName", "lastName", "street", "postalCode", "city", "address", "birthday", "mobile", "email", "company",
        "comp_job_title", "comp_street", "comp_city", "comp_postalcode", "comp_country", "comp_phone",
        "comp_Mobile", "comp_Email", "comp_Web", "comp_web_Login_ID", "comp_web_LogPwd", "Notes"};
    std::string sql = " INSERT INTO tallowpine_addressbook( CLSID, user_id, ";
    for (const char* column : kTextColumns)
        sql += std::string(column) + ", ";
    sql += "user_image) ";
    sql += " values( '" + clsid + "'," + std::to_string(owner) + ",  ";
    for (const char* column : kTextColumns) {
        const auto found = values.find(column);
        sql += "'" + (found == values.end() ? std::string() : found->second) + "',";
    }
    return sql + "'" + photo + "')";
}

// The condition of the client's search for a pattern (already escaped for LIKE, with "!" as the
// escape character, and for SQL) in the five columns it searches.
inline std::string ClientSearchGroup(const std::string& pattern)
{
    std::string group;
    for (const char* column : {"firstName", "lastName", "email", "mobile", "company"})
        group += std::string(group.empty() ? "(" : " OR ") + column + " LIKE '" + pattern + "' ESCAPE '!'";
    return group + ")";
}
