#include "server/SqlGuard.h"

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
        "DELETE FROM tallowpine_users where username='x'",
        "UPDATE tallowpine_users SET password='x' where username='y'",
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
