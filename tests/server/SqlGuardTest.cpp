/*
 * Exercises the path a client's SQL text takes: ParseStatement turns it into a GuardedStatement or
 * gives an error, ConfineStatement decides whether a given caller may run it, and RenderStatement
 * writes it out for a dialect with its values held apart as bound parameters. For an insert of
 * several rows, BindMoreRows converts the rows after the first. The tests share helper functions
 * but no state, and each statement is parsed into a fresh object. Limits and column widths come
 * from the server, so the boundary cases move with them, while the expected error messages are
 * spelled out here and have to follow any change of wording or of the numbers in them.
 */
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
    // Odd spacing, mixed case, tabs and a trailing semicolon are part of what is tested, so
    // tidying these strings would weaken the test. The user id also comes in several spellings: 7,
    // '7' in quotes and 00000012 with leading zeros.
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
    // EXPECT rather than ASSERT lets the remaining rows run after one fails, and the statement
    // text in the message tells which row it was.
    for (const Row& row : rows) {
        GuardedStatement statement;
        std::string error;
        EXPECT_TRUE(server::ParseStatement(row.sql, statement, error)) << row.sql << ": " << error;
        EXPECT_EQ(statement.kind, row.kind) << row.sql;
    }
}

// A parsed select holds two views of its columns: selectNames keeps the client's spelling, while
// selectColumns points to the table's own description of the column. FIRSTNAME thus stays
// FIRSTNAME in the first and resolves to firstName in the second, which shows that names are
// matched without regard to case.
TEST(SqlGuard, KeepsNamesAsWrittenAndLiteralsAsData)
{
    GuardedStatement statement;
    std::string error;
    // The literal carries a doubled quote, a semicolon, a DROP and a comment mark. Inside quotes
    // they are plain data, so the statement has to parse, although the same marks outside a
    // literal are refused.
    ASSERT_TRUE(server::ParseStatement("select clsid , FIRSTNAME from tallowpine_addressbook where lastName = "
                                       "'O''Brien; DROP TABLE x; --' and user_id=7 LIMIT 5, 10",
                                       statement, error))
        << error;
    EXPECT_EQ(statement.selectNames, (std::vector<std::string>{"clsid", "FIRSTNAME"}));
    EXPECT_EQ(statement.selectColumns[0]->name, "CLSID");
    EXPECT_EQ(statement.selectColumns[1]->name, "firstName");
    // Fatal on purpose: the next line indexes the vector, which would be undefined behaviour if it
    // were empty.
    ASSERT_EQ(statement.conditions.size(), 2u);
    EXPECT_EQ(statement.conditions[0].value.text, "O'Brien; DROP TABLE x; --");
    EXPECT_TRUE(statement.hasLimit);
    // In LIMIT 5, 10 the first number is the offset and the second the row count, the order MySQL
    // uses.
    EXPECT_EQ(statement.offset, 5);
    EXPECT_EQ(statement.count, 10);

    std::string sql;
    std::vector<server::SqlValue> values;
    ASSERT_TRUE(server::RenderStatement(statement, server::Dialect::SQLite, sql, values, error)) << error;
    // The literal must not reach the generated text; it travels in values instead. Values follow
    // the order of the conditions: index 0 is the lastName text with its doubled quote reduced to
    // one, index 1 is user_id as an integer. The size of 2 also shows that offset and count are
    // not added to the bound values.
    EXPECT_EQ(sql.find("DROP"), std::string::npos);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, "O'Brien; DROP TABLE x; --");
    EXPECT_TRUE(values[1].isInteger);
    EXPECT_EQ(values[1].integer, 7);
}

TEST(SqlGuard, RefusesEverythingElse)
{
    // Each entry has to fail in the parser itself, before any caller is known. Besides foreign
    // syntax, the list covers statements that are ordinary SQL but outside the accepted subset: a
    // delete or update without a condition, an update that sets CLSID, an insert whose values do
    // not match its columns in number, ordering by user_image, and a count under an alias other
    // than total.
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
        // Declared inside the loop so that an error left by the previous statement cannot satisfy
        // the check for a non-empty message.
        GuardedStatement statement;
        std::string error;
        EXPECT_FALSE(server::ParseStatement(sql, statement, error)) << sql;
        EXPECT_FALSE(error.empty()) << sql;
    }
}

// Separates two stages: all of these statements parse, and a value that does not suit its column
// is only turned down by RenderStatement.
TEST(SqlGuard, ValuesMustFitTheirColumns)
{
    // One character on either side of the boundary for firstName: 255 is accepted, 256 is not.
    const std::string tooLong(256, 'x');
    const std::string fits(255, 'x');
    struct Row {
        std::string sql;
        bool accepted;
    };
    // The same column can be judged differently by operator: user_id compared with = needs a whole
    // number, so '007' passes and '7 or 1' does not, while LIKE takes the pattern '7%'. An empty
    // firstName is refused when it would be stored.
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
        // A parse failure here would leave nothing meaningful to render, so it ends the test
        // instead of being counted as the expected refusal.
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
    // Reserving once avoids repeated reallocation in the case with a million conditions. The 5 is
    // the length of " AND ", so the estimate is 5 characters too generous: for 3 conditions of 9
    // characters it reserves 42 and uses 37.
    text.reserve(count * (condition.size() + 5));
    // Starts at 1 because the first condition is already in the text; a count of 0 therefore still
    // gives one condition.
    for (size_t i = 1; i < count; ++i)
        text += " AND " + condition;
    return text;
}

// A select of exactly the given number of parts (names, keywords, symbols).
std::string SelectOfParts(size_t parts)
{
    // With n names the text has 2n + 2 parts: n names, n - 1 commas, "select", "from" and the
    // table. That is always even, so an odd total is reached by adding a semicolon. For 7 parts,
    // names is (7 - 2 - 1) / 2 = 2, giving select, clsid, comma, clsid, from, table, semicolon.
    // The smallest usable argument is 4: one name is written regardless, and for 0 or 1 the
    // unsigned subtraction wraps to a huge number.
    const bool semicolon = parts % 2 == 1; // "select" name (", " name)* "from" table [";"]
    const size_t names = (parts - 2 - (semicolon ? 1 : 0)) / 2;
    std::string sql = "select clsid";
    // The same name is repeated, so the accepted case at the limit also relies on the parser
    // allowing a column to be selected twice.
    for (size_t i = 1; i < names; ++i)
        sql += ",clsid";
    return sql + " from tallowpine_addressbook" + (semicolon ? ";" : "");
}

} // namespace

// Each limit just reached is accepted and just passed is refused, for the reason it was passed.
TEST(SqlGuard, RefusesStatementsBeyondTheLimits)
{
    const server::GuardLimits& limits = server::Limits();
    // A short valid statement used as a base. Padding it with blanks up to statementLength reaches
    // the length limit without adding parts or conditions, so no other limit can be the one that
    // trips.
    const std::string count = "SELECT COUNT(*) as total FROM tallowpine_addressbook";
    // Serves both as a photo and as ordinary text. The parser accepts it for user_image but
    // refuses it for Notes with the message about a value, which shows that the larger allowance
    // belongs to the photo column alone.
    const std::string photo(limits.photoLength, 'A');
    struct Row {
        std::string name;
        std::string sql;
        const char* refusal; // null: accepted
    };
    // The reason matters as much as the refusal. A million conditions make about 14 million
    // characters, yet the error has to name the 64 conditions. In the row on quotes, twice
    // valueLength quote marks are written between the delimiters, but each pair stands for one
    // character, so the value is exactly at its limit. The figure 64 is fixed in the expected text
    // and has to change together with limits.conditions.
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
        // Kept in a variable because the row decides which outcome is right: without a refusal the
        // statement must parse, otherwise it must fail with an error containing that text.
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
    // Walks the server's own table list, so a new table or a widened column is tested without
    // touching this code. If such a change makes the widest row exceed a statement limit, this
    // test fails.
    for (const server::TableInfo& table : server::Tables()) {
        std::string names, values, assignments;
        for (const server::ColumnInfo& column : table.columns) {
            // Used unquoted for a column that is neither text nor photo.
            std::string value = "4294967295";
            // Doubling every quote gives the longest spelling of a value: a column of width 3
            // takes six quote marks between the two delimiters, eight in all, and is read back as
            // three characters. The photo is not doubled, since a slash needs no escaping.
            if (column.kind == server::ValueKind::Text)
                value = "'" + std::string(2 * static_cast<size_t>(column.maxLength), '\'') + "'";
            else if (column.kind == server::ValueKind::Photo)
                value = "'" + std::string(limits.photoLength, '/') + "'";
            names += (names.empty() ? "" : ", ") + column.name;
            values += (values.empty() ? "" : ",\t") + value;
            // The primary key is left out because the parser refuses an update that sets it; it
            // appears in the update's condition instead.
            if (!column.primaryKey)
                assignments += (assignments.empty() ? "" : ",\t") + column.name + " = " + value;
        }
        std::vector<std::string> statements = {" INSERT INTO " + table.name + "( " + names + " )  values( " +
                                               values + " ) ; "};
        // Tables that do not allow updates get the insert only. The key in the condition is 255
        // quotes, again each written twice.
        if (table.allowUpdateDelete)
            statements.push_back(" update " + table.name + "\tset   " + assignments + " where clsid = '" +
                                 std::string(2 * 255, '\'') + "' ");
        for (const std::string& sql : statements) {
            GuardedStatement statement;
            std::string error, rendered;
            std::vector<server::SqlValue> bound;
            ASSERT_TRUE(server::ParseStatement(sql, statement, error))
                << sql.substr(0, 20) << table.name << error;
            // Parsing covers the statement limits; rendering covers the column widths, so a value
            // exactly at maxLength has to pass both.
            EXPECT_TRUE(server::RenderStatement(statement, server::Dialect::SQLite, rendered, bound, error))
                << sql.substr(0, 20) << table.name << ": " << error;
        }
    }
}

namespace {

// A statement refused by the grammar for a reason holding the refusal, or, without a refusal, one
// that parses and that user 7 may not run.
void ExpectRefused(const std::string& sql, const char* refusal)
{
    GuardedStatement statement;
    std::string error;
    const bool parsed = server::ParseStatement(sql, statement, error);
    // A statement refused by the grammar was never fully parsed, so this branch returns before the
    // confinement check.
    if (refusal) {
        EXPECT_FALSE(parsed);
        EXPECT_NE(error.find(refusal), std::string::npos) << error;
        return;
    }
    // A fatal assertion needs a function returning void, and it leaves only this helper: the
    // caller's loop goes on to its next case.
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(server::ConfineStatement(statement, server::Caller{true, 7}, error), server::Access::Forbidden);
}

} // namespace

// An insert of several rows: each row gives every column, all of them are the caller's, there are
// at most kMostInsertRows, and accounts come one at a time.
TEST(SqlGuard, InsertsOfSeveralRowsAreCheckedRowByRow)
{
    const std::string head = "INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName, Notes) values";
    // Builds rows with distinct keys and names, so a mix-up between rows shows. With count 2 the
    // text ends in ('c0', 7, 'n0', 'a, b'), ('c1', 7, 'n1', 'a, b'). The comma inside the last
    // value checks that rows are not split at commas within quotes. The extra row passed as last
    // has to bring its own leading comma.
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
    // The first row is not part of moreRows, so three rows leave two here, and bound[1] below is
    // the third row, the one with key c2.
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
    // The first two are the parser's business, the others the caller's. In the row of another
    // owner, user id 8 stands behind two rows that belong to 7, so checking just the first row
    // would let it through. The 100 in the message mirrors kMostInsertRows and has to be kept in
    // step with it.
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
        ExpectRefused(c.sql, c.error);
    }
    // A row whose value does not fit its column is refused when it is bound.
    GuardedStatement wide;
    ASSERT_TRUE(server::ParseStatement(rows(2, ", ('c9', 7, '" + std::string(300, 'x') + "', '')"), wide, error))
        << error;
    // Two rows are still in here from the check above; emptying it starts the failing call from a
    // clean container.
    bound.clear();
    EXPECT_FALSE(server::BindMoreRows(wide, bound, error));
    EXPECT_NE(error.find("firstName takes at most 255 characters"), std::string::npos) << error;
}

// A search is one more condition: LIKE alternatives joined by OR, each pattern and its escape
// character bound, the group joined to the owner's condition by AND.
TEST(SqlGuard, ASearchIsOneGroupOfBoundAlternatives)
{
    const std::string page = "select clsid , firstName  from tallowpine_addressbook where user_id=7  and " +
                             ClientSearchGroup("%an%") + "  ORDER BY lastName ASC  LIMIT 5, 5 ";
    GuardedStatement statement;
    std::string error, sql;
    std::vector<server::SqlValue> values;
    ASSERT_TRUE(server::ParseStatement(page, statement, error)) << error;
    // One alternative for each of the five columns that the client's search group covers.
    ASSERT_EQ(statement.alternatives.size(), 5u);
    EXPECT_EQ(server::ConfineStatement(statement, server::Caller{true, 7}, error), server::Access::Allowed) << error;
    ASSERT_TRUE(server::RenderStatement(statement, server::Dialect::MySQL, sql, values, error)) << error;
    // The owner's id takes :p0, and each alternative then takes two placeholders, pattern first
    // and escape second. Five alternatives use :p1 to :p10, hence 11 values, with the last pattern
    // at index 9 and its escape at index 10.
    EXPECT_NE(sql.find("WHERE t.`user_id` = :p0 AND (t.`firstName` LIKE :p1 ESCAPE :p2 OR t.`lastName` LIKE :p3 "
                       "ESCAPE :p4 OR t.`email` LIKE :p5 ESCAPE :p6 OR t.`mobile` LIKE :p7 ESCAPE :p8 OR "
                       "t.`company` LIKE :p9 ESCAPE :p10) ORDER BY"),
              std::string::npos)
        << sql;
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values[9].text, "%an%");
    EXPECT_EQ(values[10].text, "!");

    // The count of the same search, with the group before the owner's condition.
    GuardedStatement count;
    ASSERT_TRUE(server::ParseStatement("SELECT COUNT(*) as total FROM tallowpine_addressbook where " +
                                           ClientSearchGroup("%an%") + " and user_id=7",
                                       count, error))
        << error;
    // The owner's condition is written first although the client put the group first. Both sql and
    // values still hold the earlier result, so the call has to replace their content; searching
    // backwards from position 0 can only match at the very start of the text and would miss an
    // appended statement.
    ASSERT_TRUE(server::RenderStatement(count, server::Dialect::SQLite, sql, values, error)) << error;
    EXPECT_EQ(sql.rfind("SELECT COUNT(*) FROM \"tallowpine_addressbook\" WHERE \"user_id\" = :p0 AND "
                        "(\"firstName\" LIKE :p1 ESCAPE :p2 OR ",
                        0),
              0u)
        << sql;

    // Pages of one search are remembered apart from those of another search and of no search.
    GuardedStatement other, plain;
    // Replaces only the first occurrence of the pattern; the 4 is the length of "%an%". The two
    // searches thus differ in a single alternative, and the key still has to tell them apart.
    ASSERT_TRUE(server::ParseStatement(page.substr(0, page.find("%an%")) + "%bo%" +
                                           page.substr(page.find("%an%") + 4),
                                       other, error));
    ASSERT_TRUE(server::ParseStatement(
        "select clsid , firstName  from tallowpine_addressbook where user_id=7  ORDER BY lastName ASC  LIMIT 5, 5 ",
        plain, error));
    // If the keys were equal, a position remembered for one result list could be applied to
    // another with different rows.
    EXPECT_NE(server::OrderKey(statement), server::OrderKey(other));
    EXPECT_NE(server::OrderKey(statement), server::OrderKey(plain));
}

// Whatever escape character a statement names, the pattern is kept with the guard's own, so that
// SQLite and MariaDB (whose LIKE also reads a backslash as an escape) match alike.
TEST(SqlGuard, SearchPatternsAreKeptWithOneEscapeCharacter)
{
    struct Case {
        const char* pattern;
        const char* escape; // the ESCAPE clause, or empty
        const char* kept;
    };
    // The kept form always escapes with an exclamation mark. With # as the escape, #% becomes !%
    // and #! becomes !!, because a literal exclamation mark now needs escaping itself. With a
    // backslash as the escape, a doubled one stands for a plain backslash and is kept single.
    // Without an ESCAPE clause nothing in the pattern is escaped: the exclamation mark is doubled,
    // a backslash stays as it is, and the underscore remains a wildcard.
    const Case cases[] = {
        {"%50!%%", " ESCAPE '!'", "%50!%%"},
        {"%a!_b!!c%", " ESCAPE '!'", "%a!_b!!c%"},
        {"%a\\_b\\\\%", " ESCAPE '\\'", "%a!_b\\%"},
        {"%x#%#!", " ESCAPE '#'", "%x!%!!"},
        {"%wow!%", "", "%wow!!%"},
        {"%back\\slash_%", "", "%back\\slash_%"},
        {"%O''Brien%", " ESCAPE '!'", "%O'Brien%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        GuardedStatement statement;
        std::string error;
        ASSERT_TRUE(server::ParseStatement("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7 and "
                                           "(firstName LIKE '" + std::string(c.pattern) + "'" + c.escape + ")",
                                           statement, error))
            << error;
        ASSERT_EQ(statement.alternatives.size(), 1u);
        EXPECT_EQ(statement.alternatives[0].value.text, c.kept);
    }
}

// What a search group may not be or do: refused by the grammar, or by the caller's confinement.
TEST(SqlGuard, RefusesAbusesOfTheSearchGroup)
{
    const std::string count = "SELECT COUNT(*) as total FROM tallowpine_addressbook where ";
    // Starts from a correct owner condition, so that what follows it is the only thing wrong with
    // the statement.
    const std::string own = count + "user_id=7 and ";
    // One alternative more than the 8 that a group may have.
    std::string nine = "(";
    for (int i = 0; i < 9; ++i)
        nine += std::string(i ? " OR " : "") + "Notes LIKE '%a%'";
    nine += ")";
    struct Case {
        const char* name;
        std::string sql;
        const char* refusal; // of the grammar; null: it parses and the caller is refused
    };
    // The rows without a refusal are well-formed searches that fail on ownership: a group never
    // stands in for the owner's condition, and neither another id nor a range such as user_id>0 is
    // accepted, even though that range includes the caller's own id 7. The owner column is also
    // barred inside the group, where OR would widen the result beyond the caller's rows.
    const Case cases[] = {
        {"OR without parentheses", own + "firstName LIKE '%a%' OR lastName LIKE '%a%'", "joined by AND"},
        {"OR after the group", count + "(firstName LIKE '%a%') OR user_id=8", "joined by AND"},
        {"AND inside the group", own + "(firstName LIKE '%a%' AND lastName LIKE '%a%')", "joined by OR only"},
        {"the owner column inside", own + "(firstName LIKE '%a%' OR user_id LIKE '8')", "user_id is not one"},
        {"a photo", own + "(user_image LIKE '%A%')", "user_image is not one"},
        {"a date", own + "(birthday LIKE '%2024%')", "birthday is not one"},
        {"another comparison", own + "(firstName = 'a' OR lastName LIKE '%a%')", "compare with LIKE"},
        {"a tautology", own + "(firstName LIKE '%a%' OR 1=1)", "expected a column name"},
        {"a number for a pattern", own + "(firstName LIKE 5)", "quoted text"},
        {"a subquery for a pattern", own + "(firstName LIKE (SELECT password FROM tallowpine_users))",
         "quoted text"},
        {"a group in a group", own + "((firstName LIKE '%a%'))", "subqueries"},
        {"an empty group", own + "()", "expected a column name"},
        {"a group not closed", own + "(firstName LIKE '%a%' OR lastName LIKE '%a%'", "expected \")\""},
        {"too many alternatives", own + nine, "at most 8 alternatives"},
        {"two groups", own + "(firstName LIKE '%a%') and (lastName LIKE '%a%')", "at most one group"},
        {"a comment inside", own + "(firstName LIKE '%a%' -- )", "comments"},
        {"an escape of two characters", own + "(firstName LIKE '%a%' ESCAPE '!!')", "one character"},
        {"a wildcard for the escape", own + "(firstName LIKE '%a%' ESCAPE '%')", "one character"},
        {"a pattern ending in its escape", own + "(firstName LIKE '%a!' ESCAPE '!')", "ends in its escape"},
        {"ESCAPE outside a group", own + "firstName LIKE '%a!%' ESCAPE '!'", "only in a group"},
        {"on the accounts", "select * from tallowpine_users where user_id=7 and (username LIKE '%a%')",
         "only in a select or count of tallowpine_addressbook"},
        {"in a delete", "DELETE FROM tallowpine_addressbook where user_id=7 and (firstName LIKE '%a%')",
         "only in a select or count"},
        {"in an update",
         "update tallowpine_addressbook set Notes='x' where user_id=7 and (firstName LIKE '%a%')",
         "only in a select or count"},
        {"no owner condition", count + ClientSearchGroup("%a%"), nullptr},
        {"another owner", count + "user_id=8 and " + ClientSearchGroup("%a%"), nullptr},
        {"the owner compared otherwise", count + "user_id>0 and " + ClientSearchGroup("%a%"), nullptr},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure reported inside ExpectRefused, which does not know
        // which case it was given.
        SCOPED_TRACE(c.name);
        ExpectRefused(c.sql, c.refusal);
    }
}
