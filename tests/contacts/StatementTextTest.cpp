/*
 * Checks the exact SQL texts, the validation of values and the reading of answers, without a
 * database behind them. Most tests call static methods that turn a record or search criteria into
 * a statement, or an answer's text into rows, and compare the result character by character,
 * spaces included. The tests for counts and for deeply nested answers go further: they run a small
 * HTTP server that returns prepared bodies, point a client's settings at it and call the account
 * table as a program would.
 */
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/CUserAccountsTable.h"
#include "contacts/RecordValidation.h"
#include "NetTestSupport.h"
#include "remotedb/SqlText.h"
#include "TestHttpServer.h"

#include <atomic>
#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <vector>

namespace {

// Gives a record that passes the birthday check, since a statement for an invalid one comes back
// empty. The user id stays at the 0 left by ClearRecord, and the last name carries a quote, so the
// escaping shows up wherever this record is written.
std::unique_ptr<ContactRecord> MakeContact()
{
    auto record = std::make_unique<ContactRecord>();
    Ctallowpine_addressbookTable::ClearRecord(*record);
    std::string error;
    EXPECT_TRUE(SetContactField(*record, "CLSID", "c-1", error));
    EXPECT_TRUE(SetContactField(*record, "firstName", "Ann", error));
    EXPECT_TRUE(SetContactField(*record, "lastName", "O'Brien", error));
    EXPECT_TRUE(SetContactField(*record, "birthday", "2024-Sep-22 13:05:00", error));
    EXPECT_TRUE(SetContactField(*record, "Notes", "n", error));
    return record;
}

::testing::AssertionResult EndsWith(const std::string& text, const std::string& tail)
{
    // The sizes are compared first, because subtracting a longer tail would wrap round to a huge
    // unsigned position. The result is an AssertionResult, so a failure prints both texts.
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not end with \"" << tail << "\"";
}

// A table description made by hand, so that page statements can be composed without asking a
// server. It has two binary columns of different types, which the page tests expect to be left
// out.
TableDescription Description()
{
    TableDescription description;
    const char* const names[][2] = {{"CLSID", "varchar"},    {"firstName", "varchar"}, {"lastName", "varchar"},
                                    {"city", "varchar"},     {"user_image", "mediumblob"}, {"photo2", "blob"}};
    for (const auto& row : names) {
        FieldDescriptor field;
        field.name = row[0];
        field.type = row[1];
        // The size before the push is the index of the new entry, so positions run from 0 without
        // gaps.
        field.position = static_cast<uint16_t>(description.size());
        description.push_back(field);
    }
    return description;
}

} // namespace

// Compares both statements for one record, first without a photo and then with one. Insert and
// update treat a missing photo differently, and that difference is the point of the last checks.
TEST(ContactStatements, InsertAndUpdateTexts)
{
    auto record = MakeContact();
    std::string error;
    std::string insert = Ctallowpine_addressbookTable::ComposeInsert(*record, error);
    EXPECT_EQ(insert.rfind(" INSERT INTO tallowpine_addressbook( CLSID, user_id, firstName, lastName, street, ", 0), 0u);
    // The user id is written as a bare number, the quote in O'Brien is doubled, and an empty
    // street still gets its place as ''.
    EXPECT_NE(insert.find("Notes, user_image)  values( 'c-1',0,  'Ann','O''Brien','',"), std::string::npos) << insert;
    EXPECT_TRUE(EndsWith(insert, ",'n','')"));

    record->user_image = std::string("\xff\xd8\xff", 3);
    // The value is 21474836487, which does not fit into 32 bits. Its low half is 7, and that is
    // the number expected in the insert and in the update's condition.
    record->user_id = (5ll << 32) + 7; // only the low 32 bits are written
    insert = Ctallowpine_addressbookTable::ComposeInsert(*record, error);
    EXPECT_NE(insert.find("values( 'c-1',7,  'Ann'"), std::string::npos);
    // The three photo bytes ff d8 ff are written as Base64, which gives "/9j/".
    EXPECT_TRUE(EndsWith(insert, ",'n','/9j/')"));

    std::string update = Ctallowpine_addressbookTable::ComposeUpdate(*record, error);
    // Assignments are separated by a comma and a tab, and the identifier and the user appear only
    // in the condition at the end.
    EXPECT_EQ(update.rfind(" update tallowpine_addressbook\tset   firstName='Ann',\tlastName='O''Brien',\t", 0), 0u);
    EXPECT_NE(update.find("\tbirthday='2024-Sep-22 13:05:00',\tmobile='',\t"), std::string::npos);
    // The update is kept to the record's user (low 32 bits, as inserted).
    EXPECT_TRUE(EndsWith(update, "comp_web_LogPwd='',\tNotes='n',\tuser_image='/9j/' where clsid = 'c-1' and user_id = 7 "));
    // Without a photo the update names no user_image column at all, so the stored picture stays.
    // The insert above wrote '' in the same situation, because a new row has nothing to keep.
    record->user_image.clear();
    update = Ctallowpine_addressbookTable::ComposeUpdate(*record, error);
    EXPECT_TRUE(EndsWith(update, "comp_web_LogPwd='',\tNotes='n' where clsid = 'c-1' and user_id = 7 "));
    EXPECT_EQ(update.find("user_image"), std::string::npos);
}

// One statement for several records is the first insert followed by the value groups of the
// others. The records are passed as plain pointers and remain owned by the test.
TEST(ContactStatements, OneInsertOfSeveralRecords)
{
    auto first = MakeContact();
    auto second = MakeContact();
    std::string error;
    ASSERT_TRUE(SetContactField(*second, "CLSID", "c-2", error));
    // A value that looks like the start of the values does not confuse the joining.
    ASSERT_TRUE(SetContactField(*second, "firstName", "Bo values( 'x'", error));
    const std::string one = Ctallowpine_addressbookTable::ComposeInsert(*first, error);
    const std::string other = Ctallowpine_addressbookTable::ComposeInsert(*second, error);
    const std::string both = Ctallowpine_addressbookTable::ComposeInsertMany({first.get(), second.get()}, error);
    // The second group is located by its own identifier. Searching for "values(" would not do,
    // because the first name of that record contains the same text on purpose.
    EXPECT_EQ(both, one + ", " + other.substr(other.find("( 'c-2'")));
    // One record with an invalid birthday makes the whole statement empty, so the valid record is
    // not written alone.
    ASSERT_TRUE(SetContactField(*second, "birthday", "2024-9-22 00:00:00", error));
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeInsertMany({first.get(), second.get()}, error), "");
}

TEST(ContactStatements, BirthdayCheckStopsWrites)
{
    struct Row {
        const char* birthday;
        bool valid;
    };
    // The month may be two digits or an English name, short or full, in any case shown here.
    // Refused are a day that the month lacks (30 February), a day 40, an hour 24, a one-digit
    // month, a "T" between date and time, "Sept", which is neither of the two names, and an empty
    // text.
    const Row rows[] = {{"2024-Sep-22 13:05:00", true},  {"2024-02-30 23:59:59", false},
                        {"2024-Feb-05 10:00:00", true},  {"2024-september-01 00:00:00", true},
                        {"2024-9-22 00:00:00", false},   {"2024-09-22 24:00:00", false},
                        {"", false},                     {"2024-09-40 00:00:00", false},
                        {"2024-09-22T00:00:00", false},  {"2024-Sept-22 00:00:00", false}};
    for (const Row& row : rows)
        EXPECT_EQ(IsValidDateTime(row.birthday), row.valid) << row.birthday;

    auto record = MakeContact();
    std::string error;
    // The setter takes the text because it fits the field. The format is checked when a statement
    // is composed, and the answer is then an empty statement with a reason.
    ASSERT_TRUE(SetContactField(*record, "birthday", "2024-9-22 00:00:00", error));
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeInsert(*record, error), "");
    EXPECT_EQ(error, "Please provide validate Date data for Birth Day!(YYYY-MM-DD HH:MM:SS, Ex: 2024-09-22 00:00:00)");
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeUpdate(*record, error), "");
    // This message differs from the insert's by one space before the comma, so the two cannot
    // share one expected text.
    EXPECT_EQ(error, "Please provide validate Date data for Birth Day!(YYYY-MM-DD HH:MM:SS , Ex: 2024-09-22 00:00:00)");
}

// Fixes the texts for deleting, finding and exporting, with and without an owner. The spacing
// differs between them, and the remote tests look for some of these fragments in the log, so a
// change in spacing shows up there too.
TEST(ContactStatements, DeleteFindAndExportTexts)
{
    const std::string id = "x'y";
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeDelete("CLSID", &id, 0),
              " DELETE FROM tallowpine_addressbook   where  CLSID  = 'x''y' ");
    // With no text the number is the value to match. It is written without quotes and padded to
    // eight digits, so 12 becomes 00000012; when a text is given, as above, the number is ignored.
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeDelete("user_id", nullptr, 12),
              " DELETE  FROM tallowpine_addressbook   where  user_id  =  00000012  ");
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeFind("CLSID", "=", "c-1"),
              " SELECT * FROM tallowpine_addressbook where  CLSID    ='c-1'; ");
    // With an owner (the session's user) a delete or look-up is kept to that user's contacts.
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeDelete("CLSID", &id, 0, 7),
              " DELETE FROM tallowpine_addressbook   where  CLSID  = 'x''y'  and user_id = 7 ");
    // 4294967295 is the largest 32-bit unsigned value. It must be written as it is and not come
    // out as -1 through a signed conversion. The owner condition goes before the closing
    // semicolon.
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeFind("CLSID", "=", "c-1", 4294967295u),
              " SELECT * FROM tallowpine_addressbook where  CLSID    ='c-1' and user_id = 4294967295 ; ");
    ColumnValueList selected = {{"CLSID", ""}, {"firstName", ""}};
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeExport("user_id", 7, "=", selected),
              " SELECT CLSID,firstName FROM tallowpine_addressbook where  user_id    =  7  ");
    // An id of 0 is a value like any other: the condition stays, and the export is not widened to
    // all contacts.
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeExport("user_id", 0, "=", selected),
              " SELECT CLSID,firstName FROM tallowpine_addressbook where  user_id    =  0  ");
}

TEST(ContactStatements, CountTexts)
{
    const std::string owner = "user_id";
    // One call and its expected text. The flag governs how the owner's value is written: true
    // gives user_id=7 and false gives user_id='7'. The searched value follows its column type
    // instead, so 'abc' is quoted although the flag is true, and an INT 7 is bare although it is
    // false.
    struct Row {
        std::string column, type, op, value;
        bool unquoted;
        const std::string* ownerColumn;
        std::string ownerValue, expected;
    };
    // A column of "None" and an empty one both mean that nothing is searched. With no owner
    // either, the where is left out too.
    const Row rows[] = {
        {"city", "varchar", "=", "abc", true, &owner, "7",
         "SELECT COUNT(*) as total FROM tallowpine_addressbook where city= 'abc' and user_id=7"},
        {"None", "", "", "", false, &owner, "7", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7'"},
        {"", "", "", "", false, nullptr, "", "SELECT COUNT(*) as total FROM tallowpine_addressbook"},
        {"user_id", "INT", "=", "7", false, nullptr, "",
         "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7"},
        {"firstname", "varchar", " LIKE ", "O'B%", false, &owner, "7",
         "SELECT COUNT(*) as total FROM tallowpine_addressbook where firstname LIKE  'O''B%' and user_id='7'"},
        // Typed text for a number column never becomes SQL: it is quoted when it is not a number.
        {"user_id", "bigint", "=", "7 or 1=1", false, nullptr, "",
         "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7 or 1=1'"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CCurl_Web_Interface::ComposeCountStatement("tallowpine_addressbook", row.column, row.type, row.op,
                                                             row.value, row.unquoted, row.ownerColumn, row.ownerValue),
                  row.expected);
}

// Combines page size, search and sort for a fixed owner and fixed columns. Each part adds its own
// spaces even when it is empty, which is why the expected texts contain runs of two or three
// blanks.
TEST(PageQuery, StatementsForThePanelsCriteria)
{
    const TableDescription description = Description();
    const IntTextMap columns = {{0, "firstName"}, {1, "lastName"}};
    const std::string owner = "user_id", id = "7";
    struct Row {
        uint16_t size;
        std::string findColumn, findOp, findValue, sortColumn, sortDirection, expected;
    };
    // The clsid is selected in front of the shown columns, whether or not the map names it,
    // because the rows of a page are keyed by it.
    const std::string head = "select clsid , firstName , lastName  from tallowpine_addressbook where user_id=7";
    // A size of 0 leaves out the LIMIT, and a search without an operator is dropped as a whole,
    // since a column and a value alone make no condition. Sorting by city works although city is
    // not among the shown columns.
    const Row rows[] = {
        {5, "None", "None", "", "None", "None", head + "   LIMIT 0, 5 "},
        {5, "firstname", " LIKE ", "abc%", "city", "DESC", head + "  and firstname LIKE 'abc%'  ORDER BY city DESC  LIMIT 0, 5 "},
        {5, "None", "None", "", "city", "ASC", head + "  ORDER BY city ASC  LIMIT 0, 5 "},
        {0, "firstname", "=", "Ann", "None", "None", head + "  and firstname='Ann' "},
        {0, "None", "None", "", "None", "None", head + "  "},
        {5, "firstname", "", "x", "None", "None", head + "   LIMIT 0, 5 "}, // no operator: no find
        {5, "lastname", "=", "O'Brien", "None", "", head + "  and lastname='O''Brien'  LIMIT 0, 5 "},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CCurl_Web_Interface::ComposePageStatement("tallowpine_addressbook", description, 0, row.size, &columns,
                                                            true, &owner, &id, row.findColumn, row.findOp,
                                                            row.findValue, row.sortColumn, row.sortDirection),
                  row.expected);
    // Photo columns are never selected; an empty column map selects everything.
    const IntTextMap withBlobs = {{0, "firstName"}, {1, "user_image"}, {2, "photo2"}, {3, "unknown"}};
    // Of the four columns only firstName is left: user_image and photo2 have binary types in the
    // description, and "unknown" does not occur there. The flag is false here, so the owner's
    // value is quoted, and the offset 10 goes into the LIMIT.
    EXPECT_EQ(CCurl_Web_Interface::ComposePageStatement("tallowpine_addressbook", description, 10, 5, &withBlobs, false,
                                                        &owner, &id, "None", "None", "", "None", "None"),
              "select clsid , firstName  from tallowpine_addressbook where user_id='7'   LIMIT 10, 5 ");
    // With no columns chosen, no owner and no page size, nothing remains but the plain select,
    // without any trailing blanks.
    const IntTextMap none;
    EXPECT_EQ(CCurl_Web_Interface::ComposePageStatement("tallowpine_addressbook", description, 0, 0, &none, true,
                                                        nullptr, nullptr, "None", "None", "", "None", "None"),
              "select * from tallowpine_addressbook");
}

// A search is one condition joined to the owner's (and to a find or sort) by AND: the typed text
// in five columns, its LIKE wildcards and escape character escaped, its quotes doubled.
TEST(PageQuery, SearchStatements)
{
    // An empty search gives an empty condition, which the statements then leave out without a
    // stray "and".
    EXPECT_EQ(Ctallowpine_addressbookTable::ComposeSearchCondition(""), "");
    // Each special character is typed once: "%" becomes "!%", "_" becomes "!_", "!" becomes "!!"
    // and the quote is doubled. The "!" must be escaped as well, or a typed one would cancel the
    // wildcard that follows it. The parentheses matter because AND binds tighter than OR: without
    // them only the first column would be tied to the owner.
    const std::string group = Ctallowpine_addressbookTable::ComposeSearchCondition("5%_!'");
    EXPECT_EQ(group, "(firstName LIKE '%5!%!_!!''%' ESCAPE '!' OR lastName LIKE '%5!%!_!!''%' ESCAPE '!' OR "
                     "email LIKE '%5!%!_!!''%' ESCAPE '!' OR mobile LIKE '%5!%!_!!''%' ESCAPE '!' OR "
                     "company LIKE '%5!%!_!!''%' ESCAPE '!')");
    const std::string search = Ctallowpine_addressbookTable::ComposeSearchCondition("ann");
    const TableDescription description = Description();
    const IntTextMap columns = {{0, "firstName"}};
    const std::string owner = "user_id", id = "7";
    EXPECT_EQ(CCurl_Web_Interface::ComposePageStatement("tallowpine_addressbook", description, 5, 5, &columns, true,
                                                        &owner, &id, "None", "None", "", "city", "DESC", search),
              "select clsid , firstName  from tallowpine_addressbook where user_id=7  and " + search +
                  "  ORDER BY city DESC  LIMIT 5, 5 ");
    // Without an owner the search is the first condition, so it follows "where" directly and no
    // "and" is written.
    EXPECT_EQ(CCurl_Web_Interface::ComposePageStatement("tallowpine_addressbook", description, 0, 0, &columns, true,
                                                        nullptr, nullptr, "None", "None", "", "None", "None", search),
              "select clsid , firstName  from tallowpine_addressbook where " + search + " ");
    // The count takes the same condition as the page, so the total agrees with the rows that the
    // pages can show.
    EXPECT_EQ(CCurl_Web_Interface::ComposeCountStatement("tallowpine_addressbook", "None", "", "", "", false, &owner,
                                                         "7", search),
              "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7' and " + search);
}

TEST(PageQuery, AnswersBecomeRowTexts)
{
    // The map starts empty and is filled from the answer: the clsid goes into the row keys, and
    // the remaining members become columns 0 and 1 in their order.
    IntTextMap columns;
    RowTextMap rows;
    EXPECT_TRUE(CCurl_Web_Interface::UpdateTableData(
        "{\"AUTOCODE\":[{\"clsid\":\"a\",\"firstName\":\"Price $5\",\"lastName\":\"X\"},"
        "{\"clsid\":\"b\",\"firstName\":\"B\",\"lastName\":\"\"},{\"clsid\":\"c\",\"firstName\":\"C\",\"lastName\":\"Z\"}]}",
        &columns, &rows));
    EXPECT_EQ(columns, (IntTextMap{{0, "firstName"}, {1, "lastName"}}));
    ASSERT_EQ(rows.size(), 3u);
    auto row = rows.begin();
    EXPECT_EQ(row->first, "00000001_a");
    // The "$" of a value stays inside its cell.
    std::map<int, std::string> cells = CIniFileAccess::SplitByText(row->second, "$");
    // The cell has to be converted back with CellText, because a "$" inside a value is stored in
    // another form; otherwise splitting at "$" would cut "Price $5" in two.
    EXPECT_EQ(rowtext::CellText(cells[0]), "Price $5");
    EXPECT_EQ(cells[1], "X");
    EXPECT_EQ((++row)->first, "00000002_b");
    // The empty last name still ends with its own separator, so the number of cells stays the same
    // for each row.
    EXPECT_EQ(row->second, "B$$");
    EXPECT_EQ((++row)->first, "00000003_c");

    // Answers that are no page: a failure with its reason, and no rows.
    const std::pair<const char*, const char*> odd[] = {{"not json", CCurl_Web_Interface::kUnreadableAnswer},
                                                       {"{}", CCurl_Web_Interface::kNoRowsAnswer},
                                                       {"", CCurl_Web_Interface::kEmptyAnswer}};
    // The same map is used again and still holds the three rows from above, so the check for
    // emptiness shows that a failed reading removes old rows. The answer "{}" is a failure here,
    // while a contact look-up takes it as having no rows.
    for (const auto& [answer, reason] : odd) {
        std::string error;
        EXPECT_FALSE(CCurl_Web_Interface::UpdateTableData(answer, &columns, &rows, &error)) << answer;
        EXPECT_EQ(error, reason);
        EXPECT_TRUE(rows.empty());
    }
}

namespace {

// A prepared answer, with a name for the failure message, since the text itself is far too long to
// print.
struct DeepAnswer {
    const char* name;
    std::string text;
};

// Answers nested far deeper than any real one; a JSON reader that recursed into them would overflow
// its stack.
std::vector<DeepAnswer> DeepAnswers()
{
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    // The third answer begins like a proper one and has a complete first row, so the depth is met
    // only after the reading of rows has begun.
    return {{"100000 arrays", std::string(100000, '[')},
            {"100000 objects", objects},
            {"deep rows", "{\"AUTOCODE\":[{\"clsid\":\"a\"}," + std::string(100000, '[') + "]}"}};
}

} // namespace

// Checks the limit at two levels: the JSON reader names the 64 levels as its reason, and the page
// reader above it turns this into the general message for an unreadable answer.
TEST(ServerAnswers, DeeplyNestedAnswersAreUnreadable)
{
    for (const DeepAnswer& answer : DeepAnswers()) {
        boost::property_tree::ptree tree;
        std::string error;
        EXPECT_FALSE(ParseJsonText(answer.text, tree, &error)) << answer.name;
        EXPECT_NE(error.find("deeper than 64 levels"), std::string::npos) << answer.name << ": " << error;
        RowTextMap rows;
        EXPECT_FALSE(CCurl_Web_Interface::UpdateTableData(answer.text, nullptr, &rows, &error)) << answer.name;
        EXPECT_EQ(error, CCurl_Web_Interface::kUnreadableAnswer) << answer.name;
    }
    // Brackets inside a value are text.
    boost::property_tree::ptree tree;
    // The same number of brackets as in the nested answers, but inside a quoted value. Counting
    // brackets without regard to strings would refuse this valid text.
    const std::string value(100000, '[');
    ASSERT_TRUE(ParseJsonText("{\"AUTOCODE\":{\"total\":\"" + value + "\"}}", tree));
    EXPECT_EQ(tree.get<std::string>("AUTOCODE.total"), value);
}

// Counts in the endpoint's own form are read without the JSON reader: every answer gives the
// count and the error that the reader's tree gives.
TEST(ServerAnswers, CountsAreWhatTheJsonReaderFinds)
{
    // Besides the plain numbers there are forms that a quick reader could take wrongly: too many
    // digits, a leading zero, a sign, a fraction, a number in quotes, a missing number, a surplus
    // brace, a leading blank, another member and a repeated one.
    const std::vector<std::string> answers = {
        "{\"AUTOCODE\":{\"total\":0}}",
        "{\"AUTOCODE\":{\"total\":100000}}",
        "{\"AUTOCODE\":{\"total\":99999999999999999999999}}", // beyond a long
        "{\"AUTOCODE\":{\"total\":0123}}",                    // no JSON number
        "{\"AUTOCODE\":{\"total\":-3}}",
        "{\"AUTOCODE\":{\"total\":1.5}}",
        "{\"AUTOCODE\":{\"total\":\"42\"}}",
        "{\"AUTOCODE\":{\"total\":}}",
        "{\"AUTOCODE\":{\"total\":1 2}}",
        "{\"AUTOCODE\":{\"total\":12}}}",
        " {\"AUTOCODE\":{\"total\":7}}",
        "{\"AUTOCODE\":{\"affected\":1}}",
        "{\"AUTOCODE\":{\"total\":5},\"AUTOCODE\":{\"total\":6}}",
    };
    // Atomic because the server's handler may run on another thread than the loop that resets it.
    std::atomic<size_t> next{0};
    CTestHttpServer server([&](const TestRequest&) {
        TestReply reply;
        // The answers are handed out in turn, one for each request. The loop below therefore
        // relies on each count sending exactly one request; one more would shift all later answers
        // against their expected values.
        reply.body = answers[next++ % answers.size()];
        return reply;
    });
    CProgramFolderForTest program;
    ClientSettings settings;
    settings.httpURL = server.BaseUrl();
    WriteClientSettings(program.Path(), settings);
    // Standard error is captured while the table is built, so messages from that step do not
    // clutter the test output.
    testing::internal::CaptureStderr();
    CEndpointClient endpointClient;
    CUserAccountsTable accounts(endpointClient);
    testing::internal::GetCapturedStderr();
    next = 0; // the table may have asked for its description
    for (const std::string& answer : answers) {
        long expected = 0;
        std::string expectedError;
        boost::property_tree::ptree tree;
        // The expected result is worked out from the reader's tree and not written down, so the
        // two ways of reading are compared with each other. A text such as 0123 is no valid JSON
        // and must give the unreadable message on both sides.
        if (!ParseJsonText(answer, tree)) {
            expectedError = CCurl_Web_Interface::kUnreadableAnswer;
        } else {
            // The tree keeps numbers as text, so "42" in quotes gives the same as 42. A missing
            // total becomes an empty text.
            const std::string text = tree.get<std::string>("AUTOCODE.total", "");
            char* end = nullptr;
            expected = std::strtol(text.c_str(), &end, 10);
            // The whole text has to be a number: for 1.5 the conversion stops at the point, so the
            // count is 0 with an error. The empty text needs its own test, because there the
            // conversion stops at the terminating zero and would pass as a valid 0.
            if (text.empty() || *end != '\0') {
                expected = 0;
                expectedError = CCurl_Web_Interface::kNoCountAnswer;
            }
        }
        std::string error;
        EXPECT_EQ(accounts.GetRowCount("SELECT COUNT(*) as total FROM tallowpine_users", &error), expected) << answer;
        EXPECT_EQ(error, expectedError) << answer;
    }
}

// Every way the account table reads an answer refuses a deeply nested one as an unreadable answer.
TEST(ServerAnswers, AccountTableRefusesDeeplyNestedAnswers)
{
    // Each answer gets its own folder, server and table, so the number of requests at the end
    // belongs to this answer alone.
    for (const DeepAnswer& answer : DeepAnswers()) {
        CProgramFolderForTest program;
        CTestHttpServer server([&answer](const TestRequest&) {
            TestReply reply;
            reply.body = answer.text;
            return reply;
        });
        ClientSettings settings;
        settings.httpURL = server.BaseUrl();
        settings.respWait = "300";
        WriteClientSettings(program.Path(), settings);

        testing::internal::CaptureStderr();
        CEndpointClient endpointClient;
        CUserAccountsTable accounts(endpointClient); // describes its table from the first answer
        AccountRowMap rows;
        // First of four ways to read an answer: a search, then a count, a table description and an
        // insert. Each must fail by its return value or its error text, and the search must leave
        // its map empty.
        EXPECT_FALSE(accounts.FindAccounts("username", "ann", "=", rows)) << answer.name;
        EXPECT_TRUE(rows.empty()) << answer.name;
        std::string error;
        // A count of 0 alone could mean an empty table; the error text is what marks it as a
        // failure.
        EXPECT_EQ(accounts.GetRowCount("SELECT COUNT(*) as total FROM tallowpine_users", &error), 0) << answer.name;
        EXPECT_EQ(error, CCurl_Web_Interface::kUnreadableAnswer) << answer.name;
        TableDescription description;
        EXPECT_FALSE(accounts.GetTableInfo("tallowpine_users", description)) << answer.name;
        UserAccount account;
        strcpy(account.username, "ann");
        strcpy(account.password, "secret");
        EXPECT_FALSE(accounts.InsertAccount(account)) << answer.name;
        testing::internal::GetCapturedStderr();
        // There is at least one request for each of the four calls, so the refusals come from the
        // answers received and not from calls that gave up before asking.
        EXPECT_GE(server.Requests().size(), 4u) << answer.name; // making the table asks nothing
    }
}

// Covers values typed for a field first and rows from a server after that. Both refuse what does
// not fit, but a refused typed value leaves the old one in place, while a refused server value
// leaves the field empty.
TEST(ContactRecordFields, ValuesThatDoNotFitAreRefused)
{
    auto record = MakeContact();
    std::string error;
    EXPECT_FALSE(SetContactField(*record, "firstName", std::string(256, 'x'), error));
    EXPECT_EQ(error, "firstName takes at most 255 characters; the value has 256.");
    EXPECT_STREQ(record->firstName, "Ann"); // unchanged
    // 255 characters are the most the field takes, so this length passes and 256 was refused.
    EXPECT_TRUE(SetContactField(*record, "firstName", std::string(255, 'x'), error));
    EXPECT_FALSE(SetContactField(*record, "birthday", std::string(40, '1'), error));
    EXPECT_FALSE(SetContactField(*record, "user_id", "7x", error));
    // Leading zeros are accepted and the number is stored, while the "7x" before it is refused for
    // the letter behind the digit.
    EXPECT_TRUE(SetContactField(*record, "user_id", "007", error));
    EXPECT_EQ(record->user_id, 7);

    // Rows from a server: known columns by exact name, numbers normalised, long values refused.
    boost::property_tree::ptree row;
    std::istringstream in("{\"user_id\":\"007\",\"FIRSTNAME\":\"ignored\",\"lastName\":\"" + std::string(300, 'y') +
                          "\",\"city\":\"Porto\",\"user_image\":\"QUJD\"}");
    boost::property_tree::read_json(in, row);
    // The result is false because of the last name of 300 characters, but the other columns are
    // still read, as the city and the image show. "FIRSTNAME" is not taken for firstName, since
    // names from a server must match exactly.
    EXPECT_FALSE(Ctallowpine_addressbookTable::ReadRecord(row, *record));
    EXPECT_EQ(record->user_id, 7);
    // Empty, and not the O'Brien that the record held before: a contact must not show another
    // row's name.
    EXPECT_STREQ(record->lastName, "");
    EXPECT_STREQ(record->city, "Porto");
    // "QUJD" is Base64 for the three letters ABC, so the image arrives decoded.
    EXPECT_EQ(record->user_image, "ABC");
    ColumnValueList values = {{"user_id", ""}, {"city", ""}, {"firstName", "kept"}, {"user_image", "kept"}};
    const answerrows::Row read = {{"user_id", "007"}, {"FIRSTNAME", "ignored"}, {"city", "Porto"}, {"user_image", ""}};
    // Only values that the row brings are replaced. The differently spelled name and the empty
    // image leave "kept" in place, so a caller that reuses the list for several rows has to empty
    // it in between.
    Ctallowpine_addressbookTable::ReadRecordValues(read, values);
    EXPECT_EQ(values, (ColumnValueList{{"user_id", "7"}, {"city", "Porto"}, {"firstName", "kept"}, {"user_image", "kept"}}));
}

// A field is quoted when it contains the separator in use, a quote or a line break. The same "a,b"
// is therefore quoted for a comma and left plain for a semicolon.
TEST(CsvFields, QuotedOnlyWhenNeeded)
{
    EXPECT_EQ(QuoteCsvField("plain", ","), "plain");
    EXPECT_EQ(QuoteCsvField("a,b", ","), "\"a,b\"");
    // Quotes inside the field are doubled and the whole is enclosed, so each of the two inner
    // quotes becomes two.
    EXPECT_EQ(QuoteCsvField("say \"hi\"", ","), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(QuoteCsvField("two\nlines", ";"), "\"two\nlines\"");
    EXPECT_EQ(QuoteCsvField("a,b", ";"), "a,b");
}

TEST(AccountStatements, InsertAndFindTexts)
{
    UserAccount account;
    strcpy(account.CLSID, "5e7c0f1a-0000-4000-8000-000000000001");
    account.user_id = 41;
    strcpy(account.username, "o'hara");
    strcpy(account.email, "e");
    strcpy(account.mobnumber, "m");
    // The hash is passed separately and fills the password column; the account's own password
    // field is not used for the text. The fields that the test leaves unset come out as ''.
    EXPECT_EQ(CUserAccountsTable::ComposeInsert(account, "HASH"),
              " INSERT INTO tallowpine_users( CLSID, user_id, username, password, email, mobnumber, gpsloc, "
              "User_reg_date, server_cfg_file)  values( '5e7c0f1a-0000-4000-8000-000000000001',41,  'o''hara','HASH',"
              "'e','m','','','') ");
    EXPECT_EQ(CUserAccountsTable::ComposeFind("username", "abc", "="),
              " SELECT * FROM tallowpine_users where  username    ='abc'; ");
    // The user id is a number column, so a value that is a number is written without quotes.
    EXPECT_EQ(CUserAccountsTable::ComposeFind("user_id", "7", "="),
              " SELECT * FROM tallowpine_users where  user_id    =7; ");
    // The same column with a text that is not a number: it is quoted as a whole, so the "or" stays
    // part of a value to compare and does not become a second condition.
    EXPECT_EQ(CUserAccountsTable::ComposeFind("user_id", "7 or 1=1", "="),
              " SELECT * FROM tallowpine_users where  user_id    ='7 or 1=1'; ");
}
