/*
 * Drives the contact and account tables over HTTP against a server process on loopback and
 * compares what comes back with what was written. The fixture starts the server on a database file
 * in a test folder and logs in as user 7; a test then builds a CEndpointClient and a table on it.
 * Writes go through the table's own methods, while contacts of other users are seeded straight
 * into the same file by the endpoint's admin command, so ownership can be tested from outside the
 * session. Some tests also read the process log, stop the server or put a scripted endpoint in
 * front of it.
 */
#include "contacts/Ctallowpine_addressbookTable.h"
#include "contacts/CUserAccountsTable.h"
#include "contacts/ContactsPager.h"
#include "net/CClientSession.h"
#include "NetTestSupport.h"
#include "ScriptedEndpoint.h"
#include "support/ServerProcess.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// A real endpoint on loopback with a SQLite file, a client program folder whose settings point at
// it, and the process logged in as user 7.
class RemoteTablesTest : public ::testing::Test {
protected:
    // The server has to run before the login is tried, and both use the folder m_program, which
    // exists by then. A failed ASSERT here makes GoogleTest skip the test body, so the tests can
    // rely on a running server and a session for user 7.
    void SetUp() override
    {
        m_server = StartEndpointFor(m_program);
        ASSERT_TRUE(m_server->Running());
        m_login = std::make_unique<CTestLogin>(m_program.File("db.sqlite"), 7);
        ASSERT_TRUE(m_login->LoggedIn());
    }

    // Contacts of another user, which user 7 cannot write: made by the endpoint.
    void AddOthersContacts(uint32_t owner, int count)
    {
        // The admin command opens the same db.sqlite that the server uses, so the seeded contacts
        // are visible to the running endpoint without passing through the session of user 7.
        EXPECT_EQ(RunEndpointAdmin(m_program.File("db.sqlite"),
                                   {"seed-contacts", "--owner", std::to_string(owner), "--count", std::to_string(count)}),
                  0);
    }

    // Builds a contact that passes the checks made before a write, above all a valid birthday. The
    // caller owns the record; a test that writes *Contact(...) inside a call uses a temporary that
    // lives until that full statement ends.
    std::unique_ptr<ContactRecord> Contact(const std::string& id, int64_t owner, const std::string& first,
                                           const std::string& last = "Last")
    {
        auto record = std::make_unique<ContactRecord>();
        Ctallowpine_addressbookTable::ClearRecord(*record);
        std::string error;
        // EXPECT is used because the ASSERT macros return without a value, which a function
        // returning a pointer does not allow.
        EXPECT_TRUE(SetContactField(*record, "CLSID", id, error));
        EXPECT_TRUE(SetContactField(*record, "firstName", first, error));
        EXPECT_TRUE(SetContactField(*record, "lastName", last, error));
        EXPECT_TRUE(SetContactField(*record, "city", "Lisbon", error));
        EXPECT_TRUE(SetContactField(*record, "birthday", "1990-May-01 00:00:00", error));
        // The owner is set as a number, past the text conversion that the other fields go through.
        record->user_id = owner;
        return record;
    }

    // Members are destroyed in reverse order: the login goes first, then the server process, and
    // the folder with the database file last. Reordering them would take the server or its file
    // away while something still uses it.
    CProgramFolderForTest m_program;
    std::unique_ptr<CServerProcess> m_server;
    std::unique_ptr<CTestLogin> m_login;
};

} // namespace

// Follows one contact through insert, look-up, update, refused update, count, duplicate and
// delete. The steps build on each other: the counts further down hold only because two contacts
// were inserted for user 7 and one was seeded for user 8.
TEST_F(RemoteTablesTest, ContactsAreWrittenFoundAndDeleted)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::vector<FieldDescriptor> columns;
    ASSERT_TRUE(table.GetDescriptorList(columns));
    EXPECT_EQ(columns.size(), 27u);
    FieldDescriptor field;
    // The number asked for is the same one that the descriptor stores as its position, so index 3
    // must give position 3.
    ASSERT_TRUE(table.GetDescriptorAt(3, field));
    EXPECT_EQ(field.name, "firstName");
    EXPECT_EQ(field.position, 3);
    EXPECT_FALSE(field.defaultIsNull);
    ASSERT_TRUE(CCurl_Web_Interface::FindColumn(columns, "lastName", field));
    EXPECT_TRUE(field.defaultIsNull);

    auto ann = Contact("c-1", 7, "Ann", "O'Brien");
    // The length 11 is given because the photo contains zero bytes. Built from the literal alone,
    // the string would end at the first of them, after four bytes, and the size check further down
    // would prove little.
    ann->user_image = std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);
    std::string error;
    ASSERT_TRUE(table.InsertRecord(*ann, &error)) << error;
    ASSERT_TRUE(table.InsertRecord(*Contact("c-2", 7, "Bob $ Co"), &error)) << error;
    AddOthersContacts(8, 1);

    ContactRowMap rows;
    ASSERT_TRUE(table.FindRecords("CLSID", "=", "c-1", rows));
    ASSERT_EQ(rows.size(), 1u);
    // Rows of a look-up are keyed by an eight-digit number starting at 1 with a space on both
    // sides. The pages of the grid use another form, the number, an underscore and the CLSID.
    EXPECT_EQ(rows.begin()->first, " 00000001 ");
    EXPECT_STREQ(rows.begin()->second.lastName, "O'Brien");
    EXPECT_EQ(rows.begin()->second.user_id, 7);
    EXPECT_EQ(rows.begin()->second.user_image, ann->user_image);

    // An update without a photo keeps it; a bad birthday sends nothing.
    ASSERT_TRUE(SetContactField(*ann, "Notes", "likes 'quotes'", error));
    // With an empty image the composed update leaves user_image out of its set list, so the stored
    // 11 bytes must still be there afterwards. Writing an empty value instead would erase the
    // photo.
    ann->user_image.clear();
    ASSERT_TRUE(table.UpdateRecordString(*ann, &error)) << error;
    // Emptied first, so that the values compared next can come only from the second look-up.
    rows.clear();
    ASSERT_TRUE(table.FindRecords("CLSID", "=", "c-1", rows));
    EXPECT_STREQ(rows.begin()->second.Notes, "likes 'quotes'");
    EXPECT_EQ(rows.begin()->second.user_image.size(), 11u);
    // Setting the field succeeds because "soon" fits into it. The date is checked only when the
    // statement is composed, which is why the update and not the setter reports the error.
    ASSERT_TRUE(SetContactField(*ann, "birthday", "soon", error));
    EXPECT_FALSE(table.UpdateRecordString(*ann, &error));
    EXPECT_NE(error.find("Birth Day"), std::string::npos);

    // Every statement is kept to the session's user: the other user's contact is not counted.
    const std::string owner = "user_id", seven = "7";
    // The database holds three contacts: c-1 and c-2 of user 7 and one of user 8. No owner is
    // passed here, yet the answer is 2. The next two counts reach the same 2 with an owner
    // condition and with user_id as the searched column.
    EXPECT_EQ(table.CountAllRecords(), 2);
    EXPECT_EQ(table.CountRecords("None", "", "", "", false, &owner, &seven), 2);
    EXPECT_EQ(table.CountRecords("user_id", "INT", "=", "7", false, nullptr, nullptr), 2);

    // A server error reaches the caller: a second contact with the same identifier.
    EXPECT_FALSE(table.InsertRecord(*Contact("c-2", 7, "Dup"), &error));
    // The reason comes from the server, so this also shows that the text of an error answer is
    // handed on in the caller's string.
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;

    const std::string id = "c-2";
    ASSERT_TRUE(table.DeleteRecord("CLSID", &id, 0, error)) << error;
    // Two contacts less c-2 leave one. The refused duplicate added nothing, and the contact of
    // user 8 is still not counted.
    EXPECT_EQ(table.CountAllRecords(), 1);
    // The log holds statements with single quotes written as &apos;. The three texts belong to the
    // look-up, the update and the delete, and each ends in the condition on user 7 although the
    // test passed no owner to those calls. The odd spacing is part of the composed statements and
    // must match exactly.
    const std::string log = ReadProcessLog();
    for (const char* kept : {"where  CLSID    =&apos;c-1&apos; and user_id = 7 ;",
                             "where clsid = &apos;c-1&apos; and user_id = 7 ",
                             "where  CLSID  = &apos;c-2&apos;  and user_id = 7 "})
        EXPECT_NE(log.find(kept), std::string::npos) << kept;
    // A column that the table does not have is refused with a reason, even though the value passed
    // with it is an ordinary one.
    EXPECT_FALSE(table.DeleteRecord("no_such_column", &id, 0, error));
    EXPECT_NE(error.find("unknown column"), std::string::npos) << error;
}

// Takes the grid's path: the language file decides which columns are shown, the resulting map
// chooses the columns of the page statement, and the rows come back as one text per contact.
// Twelve contacts of user 7 make the page arithmetic visible, and one of user 9 must not turn up
// in any total.
TEST_F(RemoteTablesTest, PagesForTheGridWithFindAndSort)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    for (int i = 0; i < 12; ++i) {
        char name[16];
        // The two digits matter for the search below. The names run from N00 to N11, so "N1%"
        // matches N10 and N11 only; without the padding the contact numbered 1 would be named N1
        // and match as well.
        snprintf(name, sizeof(name), "N%02d", i);
        ASSERT_TRUE(table.InsertRecord(*Contact("p-" + std::to_string(i), 7, name), &error)) << error;
    }
    AddOthersContacts(9, 1);

    IntTextMap headers, columns;
    ASSERT_TRUE(table.ReadTableDescription(m_program.File("missing.ini"), "tallowpine_addressbook ", headers, columns));
    EXPECT_TRUE(columns.empty()); // no language file: no column is shown
    boost::filesystem::create_directories(m_program.File("lang"));
    const std::string language = m_program.File("lang/tallowpine_addressbook.ini");
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "firstName", "First name");
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "firstName_IsVisible", "1");
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "lastName", "Last name");
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "lastName_IsVisible", "1");
    CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", "street", "Street"); // no flag: hidden
    // These columns get a caption and a flag of 0, while street has a caption and no flag. Both
    // ways of hiding a column are covered, and neither may reach the headers or the column map.
    for (const char* hidden : {"user_id", "gui_attribute", "postalCode", "city", "address", "birthday", "mobile",
                               "email", "company", "comp_job_title", "comp_street", "comp_city", "comp_postalcode",
                               "comp_country", "comp_phone", "comp_Mobile", "comp_Email", "comp_Web",
                               "comp_web_Login_ID", "comp_web_LogPwd", "Notes", "server_cfg_file", "user_image"}) {
        CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", hidden, hidden);
        CIniFileAccess::GetInstance().WriteValue(language, "DB_TEXT", std::string(hidden) + "_IsVisible", "0");
    }
    headers.clear();
    ASSERT_TRUE(table.ReadTableDescription(language, "tallowpine_addressbook ", headers, columns));
    // The headers start with the "Index" caption, so they are shifted by one against the columns:
    // header 1 belongs to column 0, and header 2 to column 1.
    EXPECT_EQ(headers, (IntTextMap{{0, "Index"}, {1, "First name"}, {2, "Last name"}}));
    EXPECT_EQ(columns, (IntTextMap{{0, "firstName"}, {1, "lastName"}}));

    const std::string owner = "user_id", seven = "7";
    RowTextMap rows;
    // The page starts at offset 10 and may hold 5 rows, but only two of the twelve contacts are
    // left there. With no sort the rows come in the order of insertion, so offset 10 is p-10, and
    // the number in its key starts at 1 again for this page.
    ASSERT_TRUE(table.FindPageRecords(10, 5, &columns, &rows, true, &owner, &seven, error, "None", "", "None", "",
                                      "None", "None"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->first, "00000001_p-10");
    // Each cell is followed by "$", the last one too, so two columns give two separators.
    EXPECT_EQ(rows.begin()->second, "N10$Last$");

    // The same map is passed without being emptied. The call has to replace its content: if the
    // earlier rows stayed, 00000001_p-10 would still sort before 00000001_p-11 and the first key
    // would be wrong. The column is spelled "firstname" here, which the search accepts for
    // firstName.
    ASSERT_TRUE(table.FindPageRecords(0, 5, &columns, &rows, true, &owner, &seven, error, "firstname", "varchar",
                                      " LIKE ", "N1%", "firstname", "DESC"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->first, "00000001_p-11");
    EXPECT_EQ(table.CountRecords("firstname", "varchar", " LIKE ", "N1%", false, &owner, &seven), 2);

    // A page size of 0 means no limit, so all twelve contacts of the owner come back in one
    // answer.
    ASSERT_TRUE(table.FindPageRecords(0, 0, &columns, &rows, true, &owner, &seven, error, "None", "", "None", "",
                                      "lastname", "ASC"));
    EXPECT_EQ(rows.size(), 12u);
}

// The pager's search through the real endpoint: the typed text in five columns of the owner's
// contacts only, its "%" matching itself, pages and totals of the matches.
TEST_F(RemoteTablesTest, SearchFindsTheOwnersContactsInFiveColumns)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    // Each contact carries its match in a different place, and two are decoys. "5000 Club" would
    // match "50%" if the percent sign acted as a wildcard, and the city Annecy would match "ann"
    // if city were among the searched columns.
    const std::vector<std::vector<std::string>> contacts = {
        {"s-ann", "email", "ann@example.org"}, {"s-bob", "company", "50% Club"}, {"s-cy", "mobile", "+351 555"},
        {"s-dee", "lastName", "Annan"},        {"s-eve", "company", "5000 Club"}, {"s-fay", "city", "Annecy"},
    };
    std::string error;
    for (const auto& contact : contacts) {
        // The first name is the identifier without "s-", so s-ann is called "ann" and can be found
        // by name as well as by email.
        auto record = Contact(contact[0], 7, contact[0].substr(2));
        ASSERT_TRUE(SetContactField(*record, contact[1], contact[2], error)) << error;
        ASSERT_TRUE(table.InsertRecord(*record, &error)) << error;
    }
    AddOthersContacts(8, 3); // each with an address at example.org

    // A page size of 1 keeps a search with two matches on two pages, which lets the total differ
    // from the number of rows on the page.
    CContactsPager pager(table, PagerOwner{true, "user_id", 7}, 1);
    const PagerChoices choices;
    // Runs one search and returns the identifiers on its first page and the total, such as "s-ann
    // | 2". The number and underscore in front of each key are cut off. The position is asked for
    // last, because the total is known only after the count has been run and handed back to the
    // pager.
    const auto search = [&](const std::string& text) {
        CPagerJob job;
        EXPECT_TRUE(pager.Do(pager.Search(choices, text), &job)) << text;
        std::string found;
        for (const auto& row : job.rows)
            found += (found.empty() ? "" : " ") + row.first.substr(row.first.find('_') + 1);
        // The total comes after the page, counted as the window counts it in the background.
        CPagerJob count = pager.CountPending();
        pager.Run(count);
        pager.TakeCountedTotal(count);
        const CContactsPager::Position position = pager.PositionFor(job.rows.size());
        return found + " | " + std::to_string(position.total);
    };
    EXPECT_EQ(search("EXAMPLE.ORG"), "s-ann | 1");
    // The two matches are s-ann and s-dee, whose last name is Annan. The page shows one of them,
    // and the total counts both.
    EXPECT_EQ(search("ann"), "s-ann | 2");
    CPagerJob next;
    // Next is given only the choices and not the text, so the pager itself must still hold the
    // search "ann". Its second page then shows s-dee, numbered from 1 again.
    ASSERT_TRUE(pager.Do(pager.Next(choices), &next));
    ASSERT_EQ(next.rows.size(), 1u);
    EXPECT_EQ(next.rows.begin()->first, "00000001_s-dee");
    EXPECT_EQ(search("50%"), "s-bob | 1");
    EXPECT_EQ(search("555"), "s-cy | 1");
    // An empty text adds no condition: the first page of all six contacts of user 7 is shown.
    EXPECT_EQ(search(""), "s-ann | 6");
}

// Exports 23 contacts in chunks of 10, so three requests bring 10, 10 and 3 rows. The line numbers
// have to run on across the chunks, up to 00000023, instead of starting again with each.
TEST_F(RemoteTablesTest, ExportFetchesInChunksWithProgress)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    for (int i = 0; i < 23; ++i)
        ASSERT_TRUE(table.InsertRecord(*Contact("e-" + std::to_string(i), 7, i == 3 ? "Comma, Inc" : "N"), &error));
    // The names choose the exported columns and their order; the values are empty places to be
    // filled for each row.
    ColumnValueList selected = {{"CLSID", ""}, {"firstName", ""}, {"user_id", ""}};
    CsvLineList lines;
    std::string status;
    // There is nothing to report before an export starts, and the same call gives false again once
    // it has ended.
    EXPECT_FALSE(table.NextStatusMessage(status));
    ASSERT_TRUE(table.FindAllRecordsCSVInt("user_id", 7, "=", selected, lines, ",", 10));
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[0], (std::pair<std::string, std::string>(" 00000001 ", "e-0,N,7")));
    // The value contains the separator, so it is put in quotes; otherwise this line would read as
    // four fields.
    EXPECT_EQ(lines[3].second, "e-3,\"Comma, Inc\",7");
    EXPECT_EQ(lines[22].first, " 00000023 ");
    EXPECT_FALSE(table.NextStatusMessage(status)); // the export has ended
    EXPECT_TRUE(boost::algorithm::contains(ReadProcessLog(), "CMySQLUtil::FindAllRecordsCSVInt:SQL { SELECT CLSID,firstName,user_id FROM tallowpine_addressbook where  user_id    =  7  }"));
}

// The first contact has a note and a photo, the second has neither. Reading a row leaves a
// selected value as it was when the row brings no photo, so the export must empty the values
// between rows; otherwise the photo of x-1 would appear in the line of x-2.
TEST_F(RemoteTablesTest, EveryExportLineCarriesOnlyItsOwnValues)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    auto pictured = Contact("x-1", 7, "Pic");
    pictured->user_image = std::string("\xff\xd8\xff\xe0 photo", 9);
    ASSERT_TRUE(SetContactField(*pictured, "Notes", "a note", error));
    ASSERT_TRUE(table.InsertRecord(*pictured, &error)) << error;
    ASSERT_TRUE(table.InsertRecord(*Contact("x-2", 7, "Plain"), &error)) << error;
    ColumnValueList selected = {{"CLSID", ""}, {"Notes", ""}, {"user_image", ""}};
    CsvLineList lines;
    ASSERT_TRUE(table.FindAllRecordsCSVInt("user_id", 7, "=", selected, lines, ",", 10));
    ASSERT_EQ(lines.size(), 2u);
    // The first three photo bytes, ff d8 ff, are "/9j/" in Base64. Searching backwards from
    // position 0 makes this a test of the line's beginning, so the rest of the photo is not
    // compared.
    EXPECT_EQ(lines[0].second.rfind("x-1,a note,/9j/", 0), 0u) << lines[0].second;
    // Two separators with nothing after them: both empty fields are still written.
    EXPECT_EQ(lines[1].second, "x-2,,");
}

// The contact table behind an endpoint that answers some requests oddly: odd answers give no rows
// or a failure with its reason, never a crash.
TEST_F(RemoteTablesTest, OddAnswersGiveNoRowsOrAFailureNeverACrash)
{
    CScriptedEndpoint endpoint(m_server->Port());
    // The settings are written before the client is built, so its requests go to the scripted
    // endpoint. While no script is set that endpoint passes them on to the real server, which is
    // how the three contacts below get stored.
    ClientSettings settings;
    settings.httpURL = endpoint.BaseUrl();
    settings.postMsg = "//api//example//jsondata";
    settings.respWait = "300";
    WriteClientSettings(m_program.Path(), settings);
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(table.InsertRecord(*Contact("o-" + std::to_string(i), 7, "N" + std::to_string(i)), &error));

    const std::string page = "<html><body><div id=\"container\"><p>Database gone.</p></div></body></html>";
    // One odd answer and what it must lead to. The look-up and the other two operations are judged
    // separately, because "{}" is a look-up without rows but neither a readable export chunk nor a
    // confirmed change.
    struct Case {
        const char* name;
        TestReply reply;
        bool found;
        std::string error;
        bool carriesRows; // has the "AUTOCODE" member: an export chunk is read, a change confirmed
    };
    auto reply = [](int status, const std::string& body) {
        TestReply made;
        made.status = status;
        made.body = body;
        return made;
    };
    const Case cases[] = {
        {"no rows member", reply(200, "{}"), true, "", false},
        {"empty rows", reply(200, "{\"AUTOCODE\":[]}"), true, "", true},
        {"rows not a list", reply(200, "{\"AUTOCODE\":\"x\"}"), true, "", true},
        {"not json", reply(200, "<html>hello</html>"), false, CCurl_Web_Interface::kUnreadableAnswer, false},
        {"empty answer", reply(200, ""), false, CCurl_Web_Interface::kEmptyAnswer, false},
        {"error page", reply(500, page), false, "Database gone.\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endpoint.SetScript([&](const std::string& kind, const std::string&) -> std::optional<TestReply> {
            // Only the look-up is answered by the script; other kinds of request still reach the
            // real endpoint.
            if (kind == "QUERY")
                return c.reply;
            return std::nullopt;
        });
        ContactRowMap rows;
        error.clear();
        EXPECT_EQ(table.FindRecords("CLSID", "=", "o-1", rows, &error), c.found);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(error, c.error);

        // The export asks for chunks of two rows: the first chunk is answered oddly, the second
        // comes from the endpoint.
        endpoint.SetScript([&](const std::string& kind, const std::string& body) -> std::optional<TestReply> {
            // The text "LIMIT 0, 2" marks the first chunk. The second asks for a later offset, so
            // it passes on to the real endpoint and brings the one remaining contact.
            if (kind == "QUERY" && body.find("LIMIT 0, 2") != std::string::npos)
                return c.reply;
            return std::nullopt;
        });
        ColumnValueList selected = {{"CLSID", ""}};
        CsvLineList lines;
        EXPECT_EQ(table.FindAllRecordsCSVInt("user_id", 7, "=", selected, lines, ",", 2), c.carriesRows);
        // The first chunk would have held o-0 and o-1, so only o-2 arrives. It gets number 1,
        // because lines are numbered as they are delivered and not by their place in the table.
        // The line is kept even when the export as a whole reports failure.
        EXPECT_EQ(lines, (CsvLineList{{" 00000001 ", "o-2"}}));
        // The 3 is the total, whose count request is not a QUERY and so gets its real answer; the
        // 1 is the number of lines so far. If the first chunk failed, its message belongs between
        // these two, in the order in which things happened.
        std::vector<std::string> expected = {"Import Started!", "Downloading (3,1)"};
        if (c.carriesRows) {
            EXPECT_EQ(table.ExportFailure(), "");
        } else {
            EXPECT_EQ(table.ExportFailure().rfind("Rows 1 to 2 could not be read: ", 0), 0u) << table.ExportFailure();
            expected.insert(expected.begin() + 1, table.ExportFailure());
        }
        std::vector<std::string> statuses;
        std::string status;
        // The messages are collected after the export has returned, so the queue must outlast it.
        while (table.TakeStatusMessage(status))
            statuses.push_back(status);
        EXPECT_EQ(statuses, expected);

        // A change counts as made only when the answer confirms it.
        endpoint.SetScript([&](const std::string& kind, const std::string&) -> std::optional<TestReply> {
            // The update below also travels as an INSERT request. If it had a kind of its own, it
            // would reach the real endpoint and succeed in the cases that expect a refusal.
            if (kind == "INSERT" || kind == "DELETE")
                return c.reply;
            return std::nullopt;
        });
        error.clear();
        EXPECT_EQ(table.UpdateRecordString(*Contact("o-0", 7, "Changed"), &error), c.carriesRows) << error;
        const std::string id = "o-0";
        EXPECT_EQ(table.DeleteRecord("CLSID", &id, 0, error), c.carriesRows) << error;
        // This is the "{}" case: the server answered without an error and without a confirmation,
        // so the caller is told that the outcome is uncertain.
        if (!c.carriesRows && c.error.empty()) {
            EXPECT_EQ(error, std::string(CCurl_Web_Interface::kUnconfirmedChange) + " The change may not have been made.");
        }
    }
    // Clearing the script lets the count reach the real server. The scripted answers kept every
    // delete of o-0 from it, so all three contacts must still be there.
    endpoint.SetScript(nullptr);
    EXPECT_EQ(table.CountAllRecords(), 3) << "no change reached the endpoint";
}

// Stores a web password, changes it and shows it in a page, then searches the log for both values.
TEST_F(RemoteTablesTest, TheUpdateLogHidesTheWebPassword)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    auto contact = Contact("pw-1", 7, "Pat");
    ASSERT_TRUE(SetContactField(*contact, "comp_web_LogPwd", "first-secret-9", error));
    ASSERT_TRUE(table.InsertRecord(*contact, &error)) << error;
    ASSERT_TRUE(SetContactField(*contact, "comp_web_LogPwd", "second-secret-9", error));
    ASSERT_TRUE(table.UpdateRecordString(*contact, &error)) << error;
    // A page that shows the column logs its rows without it.
    IntTextMap columns = {{0, "firstName"}, {1, "comp_web_LogPwd"}};
    RowTextMap rows;
    const std::string owner = "user_id", seven = "7";
    ASSERT_TRUE(table.FindPageRecords(0, 5, &columns, &rows, true, &owner, &seven, error, "None", "", "None", "",
                                      "None", "None"));
    ASSERT_EQ(rows.size(), 1u);
    // The masking applies to the log alone; the row handed to the grid keeps the real value.
    EXPECT_EQ(rows.begin()->second, "Pat$second-secret-9$");
    const std::string log = ReadProcessLog();
    EXPECT_NE(log.find("Pat$*****$"), std::string::npos);
    // Proves that the update was logged at all. Without this the two checks after it would also
    // pass on a log that had no line for the update.
    EXPECT_NE(log.find("CAutoCode_User::UpdateRecordString:"), std::string::npos);
    EXPECT_EQ(log.find("first-secret-9"), std::string::npos);
    EXPECT_EQ(log.find("second-secret-9"), std::string::npos);
}

TEST_F(RemoteTablesTest, StatusMessagesWhileTheExportRuns)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    std::string error;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(table.InsertRecord(*Contact("s-" + std::to_string(i), 7, "N"), &error));
    ColumnValueList selected = {{"CLSID", ""}};
    CsvLineList lines;
    std::vector<std::string> seen;
    // Shared by both threads, hence atomic. The vector of texts needs no lock, because only the
    // reader touches it until the join.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::string text;
        while (!done) {
            // The reader polls while the export runs, and passes over empty texts.
            if (table.NextStatusMessage(text) && !text.empty())
                seen.push_back(text);
        }
    });
    ASSERT_TRUE(table.FindAllRecordsCSVInt("user_id", 7, "=", selected, lines, ";", 5));
    // The flag ends the reader's loop, so it must be set before the join, which would otherwise
    // wait for ever.
    done = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "Import Started!");
    // How many messages are caught depends on timing, so only their form is checked: after the
    // first, each starts with the total of 12.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].rfind("Downloading (12,", 0), 0u) << seen[i];
}

// A registration is made without a session; before the login an account shows only a few columns,
// after it the own row (never the password).
TEST_F(RemoteTablesTest, AccountsAreInsertedHashedAndFound)
{
    // Drops the login made by SetUp. The refusals checked before LogIn depend on there being no
    // session.
    m_login.reset();
    CEndpointClient endpointClient;
    CUserAccountsTable accounts(endpointClient);
    UserAccount account;
    strcpy(account.CLSID, "6b0c7a52-8d0e-4c59-9f3e-2a1d5f0e7b11");
    account.user_id = 1234;
    strcpy(account.username, "zoe");
    // The quote and the space show that the password survives being put into a request, and give
    // the log checks below an escaped form to look for.
    strcpy(account.password, "pa'ss word");
    strcpy(account.email, "zoe@example.org");
    std::string answer;
    ASSERT_TRUE(accounts.InsertAccount(account, &answer)) << answer;

    // Before the login only the look-up by the client's CLSID is answered.
    AccountRowMap rows;
    // Without a session a search by user name is refused outright, which is a failure and not an
    // empty result.
    EXPECT_FALSE(accounts.FindAccounts("username", "zoe", "=", rows));
    EXPECT_TRUE(rows.empty());
    ASSERT_TRUE(accounts.FindAccounts("CLSID", "6b0c7a52-8d0e-4c59-9f3e-2a1d5f0e7b11", "=", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->first, " 00000001 ");
    EXPECT_EQ(rows.begin()->second.user_id, 1234u);
    EXPECT_STREQ(rows.begin()->second.CLSID, "6b0c7a52-8d0e-4c59-9f3e-2a1d5f0e7b11");
    // The row was found, but its email is left out before the login. The same field is filled once
    // the account's own session asks.
    EXPECT_STREQ(rows.begin()->second.email, "");
    EXPECT_STREQ(rows.begin()->second.password, "");

    std::string message;
    // Only the case of the last letter differs, so the password comparison must respect case.
    EXPECT_EQ(accounts.LogIn("zoe", "pa'ss worD", message), LoginOutcome::WrongPassword);
    ASSERT_EQ(accounts.LogIn("zoe", "pa'ss word", message), LoginOutcome::LoggedIn) << message;
    rows.clear();
    ASSERT_TRUE(accounts.FindAccounts("user_id", "1234", "=", rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows.begin()->second.email, "zoe@example.org");
    EXPECT_STREQ(rows.begin()->second.password, "");
    // The log never holds the password as typed, nor the session's token.
    const std::string log = ReadProcessLog();
    // Two spellings are searched for, because the log writes a single quote as &apos; and the
    // plain form alone would miss an escaped password.
    EXPECT_EQ(log.find("pa'ss word"), std::string::npos);
    EXPECT_EQ(log.find("pa&apos;ss word"), std::string::npos);
    // Checked before LogOut, while the session still has the token to look for.
    EXPECT_EQ(log.find(CClientSession::GetInstance().Token()), std::string::npos);
    accounts.LogOut(20);

    rows.clear();
    // After the logout a CLSID look-up is answered again. One that matches nobody succeeds with no
    // rows, unlike the refused search above.
    EXPECT_TRUE(accounts.FindAccounts("CLSID", "nobody", "=", rows));
    EXPECT_TRUE(rows.empty());
    long status = 0;
    EXPECT_FALSE(accounts.InsertAccount(account, &answer, &status)); // same user name and id again
    // 409 is the HTTP status for a conflict, so the caller can tell a taken name or id from other
    // failures.
    EXPECT_EQ(status, 409);
}

// The table is built while the server still runs and the server is stopped afterwards, so each
// call below meets a connection that fails. The results are a 0, an empty text or false, with a
// reason where the call takes an error string.
TEST_F(RemoteTablesTest, FailuresGiveNeutralResults)
{
    CEndpointClient endpointClient;
    Ctallowpine_addressbookTable table(endpointClient);
    m_server->Stop();
    std::string error;
    // A failed count looks like an empty table here, since this call has no way to pass on a
    // reason.
    EXPECT_EQ(table.CountAllRecords(), 0);
    EXPECT_EQ(table.QueryRows("select * from tallowpine_addressbook", error, 0, 0), "");
    EXPECT_FALSE(error.empty());
    TableDescription description;
    EXPECT_FALSE(table.GetTableInfo("tallowpine_addressbook", description));
    EXPECT_TRUE(description.empty());
    ContactRowMap rows;
    EXPECT_FALSE(table.FindRecords("CLSID", "=", "x", rows));
    EXPECT_FALSE(table.InsertRecord(*Contact("f-1", 7, "F"), &error));
    EXPECT_FALSE(error.empty());
}
