#include "server/SqlGuard.h"
#include "support/ClientStatements.h"

#include <gtest/gtest.h>

using server::GuardedStatement;
using server::StatementKind;

// Statements exactly as the client composes them, blanks and tabs included.
TEST(SqlGuard, AcceptsTheClientStatementShapes)
{
    struct Row {
        const char* sql;
        StatementKind kind;
    };
    const Row rows[] = {
        {"SELECT COUNT(*) as total FROM tallowpine_addressbook where city= 'abc' and user_id=7", StatementKind::Count},
        {"SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7'", StatementKind::Count},
        {"SELECT COUNT(*) as total FROM tallowpine_addressbook", StatementKind::Count},
        {"SELECT COUNT(*) as total FROM tallowpine_addressbook where firstname LIKE  'abc%' and user_id='7'",
         StatementKind::Count},
        {"select clsid , firstName , lastName  from tallowpine_addressbook where user_id=7   LIMIT 0, 5 ",
         StatementKind::Select},
        {"select clsid , firstName , lastName  from tallowpine_addressbook where user_id=7  and firstname LIKE "
         "'abc%'  ORDER BY city DESC  LIMIT 0, 5 ",
         StatementKind::Select},
        {"select * from tallowpine_addressbook where user_id=7  ORDER BY lastname ASC ", StatementKind::Select},
        {" SELECT * FROM tallowpine_addressbook where  CLSID    ='x-1'; ", StatementKind::Select},
        {" SELECT CLSID,firstName FROM tallowpine_addressbook where  user_id    =  7   LIMIT 10, 10 ",
         StatementKind::Select},
        {" SELECT * FROM tallowpine_users where  username    ='abc'; ", StatementKind::Select},
        {" DELETE FROM tallowpine_addressbook   where  CLSID  = 'x' ", StatementKind::Delete},
        {" DELETE  FROM tallowpine_addressbook   where  user_id  =  00000012  ", StatementKind::Delete},
        {" update tallowpine_addressbook\tset   firstName='a',\tlastName='O''Brien',\tNotes='n' where clsid = 'x'",
         StatementKind::Update},
        {" INSERT INTO tallowpine_users( CLSID, user_id, username, password, email, mobnumber, gpsloc, "
         "User_reg_date, server_cfg_file)  values( 'c',7,  'u','p','e','m','','','') ",
         StatementKind::Insert},
    };
    for (const Row& row : rows) {
        GuardedStatement statement;
        std::string error;
        EXPECT_TRUE(server::ParseStatement(row.sql, statement, error)) << row.sql << ": " << error;
        EXPECT_EQ(statement.kind, row.kind) << row.sql;
    }
}

TEST(SqlGuard, KeepsNamesAsWrittenAndLiteralsAsData)
{
    GuardedStatement statement;
    std::string error;
    ASSERT_TRUE(server::ParseStatement("select clsid , FIRSTNAME from tallowpine_addressbook where lastName = "
                                       "'O''Brien; DROP TABLE x; --' and user_id=7 LIMIT 5, 10",
                                       statement, error))
        << error;
    EXPECT_EQ(statement.selectNames, (std::vector<std::string>{"clsid", "FIRSTNAME"}));
    EXPECT_EQ(statement.selectColumns[0]->name, "CLSID");
    EXPECT_EQ(statement.selectColumns[1]->name, "firstName");
    ASSERT_EQ(statement.conditions.size(), 2u);
    EXPECT_EQ(statement.conditions[0].value.text, "O'Brien; DROP TABLE x; --");
    EXPECT_TRUE(statement.hasLimit);
    EXPECT_EQ(statement.offset, 5);
    EXPECT_EQ(statement.count, 10);

    std::string sql;
    std::vector<server::SqlValue> values;
    ASSERT_TRUE(server::RenderStatement(statement, server::Dialect::SQLite, sql, values, error)) << error;
    EXPECT_EQ(sql.find("DROP"), std::string::npos);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, "O'Brien; DROP TABLE x; --");
    EXPECT_TRUE(values[1].isInteger);
    EXPECT_EQ(values[1].integer, 7);
}

TEST(SqlGuard, RefusesEverythingElse)
{
    const char* const refused[] = {
        "",
        "SELECT * FROM tallowpine_addressbook; DELETE FROM tallowpine_addressbook where user_id=7",
        "SELECT * FROM tallowpine_addressbook where user_id=7 -- comment",
        "SELECT * FROM tallowpine_addressbook /* c */ where user_id=7",
        "SELECT * FROM tallowpine_addressbook where user_id=7 UNION SELECT * FROM tallowpine_users",
        "SELECT * FROM tallowpine_addressbook where user_id=(SELECT user_id FROM tallowpine_users)",
        "SELECT password FROM tallowpine_addressbook",
        "SELECT * FROM sqlite_master",
        "SELECT * FROM tallowpine_addressbook where user_id=7 or 1=1",
        "SELECT lower(firstName) FROM tallowpine_addressbook",
        "SELECT * FROM tallowpine_addressbook where firstName = 'unterminated",
        "SELECT * FROM tallowpine_addressbook where firstName = \"double\"",
        "SELECT * FROM tallowpine_addressbook where `firstName` = 'x'",
        "DELETE FROM tallowpine_addressbook",
        "UPDATE tallowpine_addressbook SET firstName='x'",
        "UPDATE tallowpine_addressbook SET CLSID='x' where CLSID='y'",
        "INSERT INTO tallowpine_addressbook(CLSID, user_id) values('a')",
        "INSERT INTO tallowpine_addressbook(CLSID, firstName) values('a', 'b')",
        "SELECT * FROM tallowpine_addressbook LIMIT -1, 5",
        "SELECT * FROM tallowpine_addressbook ORDER BY user_image",
        "DROP TABLE tallowpine_addressbook",
        "SELECT * FROM tallowpine_addressbook where firstName = 'a' \x01",
        "SELECT COUNT(*) as other FROM tallowpine_addressbook",
        "SELECT * FROM tallowpine_addressbook where firstName = x'00'",
    };
    for (const char* sql : refused) {
        GuardedStatement statement;
        std::string error;
        EXPECT_FALSE(server::ParseStatement(sql, statement, error)) << sql;
        EXPECT_FALSE(error.empty()) << sql;
    }
}

TEST(SqlGuard, ValuesMustFitTheirColumns)
{
    const std::string tooLong(256, 'x');
    const std::string fits(255, 'x');
    struct Row {
        std::string sql;
        bool accepted;
    };
    const Row rows[] = {
        {"update tallowpine_addressbook set firstName='" + fits + "' where clsid = 'x'", true},
        {"update tallowpine_addressbook set firstName='" + tooLong + "' where clsid = 'x'", false},
        {"update tallowpine_addressbook set firstName='' where clsid = 'x'", false},
        {"update tallowpine_addressbook set user_image='AAEC/w==' where clsid = 'x'", true},
        {"update tallowpine_addressbook set user_image='not base64!' where clsid = 'x'", false},
        {"SELECT * FROM tallowpine_addressbook where user_id='7 or 1'", false},
        {"SELECT * FROM tallowpine_addressbook where user_id='007'", true},
        {"SELECT * FROM tallowpine_addressbook where user_id LIKE '7%'", true},
        // Long values are fine in conditions: only what is stored must fit.
        {"SELECT * FROM tallowpine_addressbook where firstName='" + tooLong + "'", true},
    };
    for (const Row& row : rows) {
        GuardedStatement statement;
        std::string error, sql;
        std::vector<server::SqlValue> values;
        ASSERT_TRUE(server::ParseStatement(row.sql, statement, error)) << row.sql << ": " << error;
        EXPECT_EQ(server::RenderStatement(statement, server::Dialect::MySQL, sql, values, error), row.accepted)
            << row.sql.substr(0, 80) << ": " << error;
    }
}

namespace {

// "a AND a AND ..." with the given number of conditions.
std::string Conditions(size_t count, const std::string& condition)
{
    std::string text = condition;
    text.reserve(count * (condition.size() + 5));
    for (size_t i = 1; i < count; ++i)
        text += " AND " + condition;
    return text;
}

// A select of exactly the given number of parts (names, keywords, symbols).
std::string SelectOfParts(size_t parts)
{
    const bool semicolon = parts % 2 == 1; // "select" name (", " name)* "from" table [";"]
    const size_t names = (parts - 2 - (semicolon ? 1 : 0)) / 2;
    std::string sql = "select clsid";
    for (size_t i = 1; i < names; ++i)
        sql += ",clsid";
    return sql + " from tallowpine_addressbook" + (semicolon ? ";" : "");
}

} // namespace

// Each limit just reached is accepted and just passed is refused, for the reason it was passed.
TEST(SqlGuard, RefusesStatementsBeyondTheLimits)
{
    const server::GuardLimits& limits = server::Limits();
    const std::string count = "SELECT COUNT(*) as total FROM tallowpine_addressbook";
    const std::string photo(limits.photoLength, 'A');
    struct Row {
        std::string name;
        std::string sql;
        const char* refusal; // null: accepted
    };
    const Row rows[] = {
        {"length at the limit", count + std::string(limits.statementLength - count.size(), ' '), nullptr},
        {"length past the limit", count + std::string(limits.statementLength - count.size() + 1, ' '),
         "longer"},
        {"conditions at the limit", count + " where " + Conditions(limits.conditions, "user_id=7"), nullptr},
        {"conditions past the limit", count + " where " + Conditions(limits.conditions + 1, "user_id=7"),
         "more than 64 conditions"},
        {"a million conditions", count + " where " + Conditions(1000000, "user_id=7"),
         "more than 64 conditions"},
        {"parts at the limit", SelectOfParts(limits.parts), nullptr},
        {"parts past the limit", SelectOfParts(limits.parts + 1), "parts"},
        {"a million names", SelectOfParts(2000001), "parts"},
        {"value at the limit", count + " where Notes LIKE '" + std::string(limits.valueLength, 'x') + "'",
         nullptr},
        {"value past the limit",
         count + " where Notes LIKE '" + std::string(limits.valueLength + 1, 'x') + "'", "a value is longer"},
        {"quotes count once", count + " where Notes = '" + std::string(2 * limits.valueLength, '\'') + "'",
         nullptr},
        {"number past the limit", count + " where user_id = " + std::string(limits.valueLength + 1, '7'),
         "a value is longer"},
        {"photo at the limit", "update tallowpine_addressbook set user_image='" + photo + "' where clsid='x'",
         nullptr},
        {"photo past the limit",
         "update tallowpine_addressbook set user_image='" + photo + "AAAA' where clsid='x'", "photo"},
        {"photo-sized text", ClientContactInsert("c-1", 7, {{"firstName", "Ann"}, {"Notes", photo}}),
         "a value"},
    };
    for (const Row& row : rows) {
        GuardedStatement statement;
        std::string error;
        const bool accepted = server::ParseStatement(row.sql, statement, error);
        if (!row.refusal) {
            EXPECT_TRUE(accepted) << row.name << ": " << error;
        } else {
            EXPECT_FALSE(accepted) << row.name;
            EXPECT_NE(error.find(row.refusal), std::string::npos) << row.name << ": " << error;
        }
    }
}

// The longest statements that can be written are accepted: an insert and an update of a row of
// each table with every text value at its column's width, each character a quote written twice,
// and the photo at its limit.
TEST(SqlGuard, LimitsLeaveRoomForTheWidestRows)
{
    const server::GuardLimits& limits = server::Limits();
    for (const server::TableInfo& table : server::Tables()) {
        std::string names, values, assignments;
        for (const server::ColumnInfo& column : table.columns) {
            std::string value = "4294967295";
            if (column.kind == server::ValueKind::Text)
                value = "'" + std::string(2 * static_cast<size_t>(column.maxLength), '\'') + "'";
            else if (column.kind == server::ValueKind::Photo)
                value = "'" + std::string(limits.photoLength, '/') + "'";
            names += (names.empty() ? "" : ", ") + column.name;
            values += (values.empty() ? "" : ",\t") + value;
            if (!column.primaryKey)
                assignments += (assignments.empty() ? "" : ",\t") + column.name + " = " + value;
        }
        std::vector<std::string> statements = {" INSERT INTO " + table.name + "( " + names + " )  values( " +
                                               values + " ) ; "};
        if (table.allowUpdateDelete)
            statements.push_back(" update " + table.name + "\tset   " + assignments + " where clsid = '" +
                                 std::string(2 * 255, '\'') + "' ");
        for (const std::string& sql : statements) {
            GuardedStatement statement;
            std::string error, rendered;
            std::vector<server::SqlValue> bound;
            ASSERT_TRUE(server::ParseStatement(sql, statement, error))
                << sql.substr(0, 20) << table.name << error;
            EXPECT_TRUE(server::RenderStatement(statement, server::Dialect::SQLite, rendered, bound, error))
                << sql.substr(0, 20) << table.name << ": " << error;
        }
    }
}

// An insert of several rows: each row gives every column, all of them are the caller's, there are
// at most kMostInsertRows, and accounts come one at a time.
TEST(SqlGuard, InsertsOfSeveralRowsAreCheckedRowByRow)
{
    const std::string head = "INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName, Notes) values";
    const auto rows = [&](size_t count, const std::string& last = "") {
        std::string sql = head;
        for (size_t i = 0; i < count; ++i)
            sql += std::string(i ? ", " : " ") + "('c" + std::to_string(i) + "', 7, 'n" + std::to_string(i) +
                   "', 'a, b')";
        return sql + last;
    };
    GuardedStatement statement;
    std::string error;
    ASSERT_TRUE(server::ParseStatement(rows(3), statement, error)) << error;
    ASSERT_EQ(statement.moreRows.size(), 2u);
    std::vector<std::vector<server::SqlValue>> bound;
    ASSERT_TRUE(server::BindMoreRows(statement, bound, error)) << error;
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[1][0].text, "c2");
    EXPECT_EQ(bound[1][1].integer, 7);
    EXPECT_EQ(bound[1][3].text, "a, b");
    server::Caller caller{true, 7};
    EXPECT_EQ(server::ConfineStatement(statement, caller, error), server::Access::Allowed) << error;

    struct Case {
        const char* name;
        std::string sql;
        const char* error;  // of the parser; null when it parses and the caller is refused
    };
    const Case cases[] = {
        {"a row short of a value", rows(2, ", ('c9', 7, 'n9')"), "a row of the insert gives 3 values for 4 columns"},
        {"too many rows", rows(server::kMostInsertRows + 1), "an insert gives at most 100 rows"},
        {"another owner's row", rows(2, ", ('c9', 8, 'n9', '')"), nullptr},
        {"several accounts",
         " INSERT INTO tallowpine_users( CLSID, user_id, username, password) values( 'a',7,'u','p'), ('b',8,'v','q')",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedStatement refused;
        error.clear();
        const bool parsed = server::ParseStatement(c.sql, refused, error);
        if (c.error) {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(server::ConfineStatement(refused, caller, error), server::Access::Forbidden);
    }
    // A row whose value does not fit its column is refused when it is bound.
    GuardedStatement wide;
    ASSERT_TRUE(server::ParseStatement(rows(2, ", ('c9', 7, '" + std::string(300, 'x') + "', '')"), wide, error))
        << error;
    bound.clear();
    EXPECT_FALSE(server::BindMoreRows(wide, bound, error));
    EXPECT_NE(error.find("firstName takes at most 255 characters"), std::string::npos) << error;
}
