#include "remotedb/AutCodeUser.h"
#include "security/Base64.h"
#include "security/Cipher.h"
#include "server/CommandHandler.h"
#include "server/Database.h"
#include "server/History.h"
#include "support/ClientStatements.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <atomic>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pt = boost::property_tree;

namespace {

// The doubled slashes are part of the path that is sent. RequestAndClose posts to the form with
// single slashes, and the tests expect both to reach the same handler.
const char kPostPath[] = "//api//example//jsondata";
const char kLoginPath[] = "/api/example/login";

// The passwords of the tests' accounts; no answer may ever hold one.
const char kPasswordMark[] = "Secret-pw-";
std::string Password(unsigned owner)
{
    // The mark in front is what lets one search in the answer filter recognise the password of
    // whichever account. The exclamation mark at the end has to be written %21 when the password
    // travels form-encoded, as in the login test.
    return kPasswordMark + std::to_string(owner) + "!";
}

// Fails the running test when an answer of the endpoint holds a password or a password hash.
class CPasswordFilter : public ::testing::Environment {
public:
    // The environment is registered once for the test program, so the filter is in place before
    // the first test body runs and no test has to ask for it. A match is a non-fatal EXPECT: the
    // test is marked as failed but goes on.
    void SetUp() override
    {
        SetAnswerFilter([](const std::string& body) {
            // The printed text is cut at 400 characters because a body may carry a photo of
            // several megabytes.
            EXPECT_EQ(body.find("pbkdf2_sha256$"), std::string::npos) << body.substr(0, 400);
            EXPECT_EQ(body.find(kPasswordMark), std::string::npos) << body.substr(0, 400);
        });
    }
    void TearDown() override { SetAnswerFilter(nullptr); }
};
::testing::Environment* const kPasswordFilter = ::testing::AddGlobalTestEnvironment(new CPasswordFilter);

// A request any client may send before it logs in, and that reads the database: the login
// window's look-up of an account.
std::string ProbeBody()
{
    // The CLSID belongs to no account, so a working database gives status 200 with an empty array.
    // That makes the status alone enough for the outage and connection tests, which need no
    // session for this request.
    return envelope::MakeRequestBody("QUERY", " SELECT * FROM tallowpine_users where  CLSID    ='nobody'; ");
}

// Contact insert as the client composes it; the values are already escaped for SQL.
std::string ContactInsert(const std::string& clsid, unsigned owner, const std::string& first,
                          const std::string& last, const std::string& photo = "",
                          const std::string& birthday = "2024-Sep-22 13:05:00")
{
    // The city is fixed, and the lifecycle test relies on it when it counts the contacts by city.
    return ClientContactInsert(clsid, owner,
                               {{"firstName", first}, {"lastName", last}, {"birthday", birthday}, {"city", "Lisbon"}},
                               photo);
}

// Builds the client's UPDATE, with its tabs and runs of blanks kept. The tests post it under the
// kind INSERT. The values go in as they are, so a quote must arrive doubled, as in "it''s fine".
// The owner in the WHERE clause is fixed at 7, so this helper suits user 7's rows and session.
std::string ContactUpdate(const std::string& clsid, const std::string& first, const std::string& notes,
                          const std::string& photo = "")
{
    std::string sql = " update tallowpine_addressbook\tset   ";
    sql += "firstName='" + first + "',\tlastName='Updated',\tstreet='',\tpostalCode='',\tcity='Porto',\taddress='',\t";
    sql += "birthday='2024-09-22 00:00:00',\tmobile='',\temail='',\tcompany='',\tcomp_job_title='',\tcomp_street='',"
           "\tcomp_city='',\tcomp_postalcode='',\tcomp_country='',\tcomp_phone='',\tcomp_Mobile='',\tcomp_Email='',"
           "\tcomp_Web='',\tcomp_web_Login_ID='',\tcomp_web_LogPwd='',\t";
    // Without a photo the column is left out of the SET list and not set to an empty text, which
    // would overwrite the stored picture.
    if (!photo.empty())
        sql += "Notes='" + notes + "',\tuser_image='" + photo + "'";
    else
        sql += "Notes='" + notes + "'";
    return sql + " where clsid = '" + clsid + "' and user_id = 7";
}

// Malformed text makes read_json throw, which the EXPECT_NO_THROW checks use and which elsewhere
// ends the test as failed. In the tree a JSON array is a list of children with empty keys, so
// callers reach the rows through ".second", and numbers are held as text until get<> converts
// them.
pt::ptree ParseJson(const std::string& text)
{
    pt::ptree tree;
    std::istringstream in(text);
    pt::read_json(in, tree);
    return tree;
}

struct Backend {
    std::string name;
};

// True when the peer closes the connection within the wait.
bool ClosedByPeer(int fd, int waitMilliseconds)
{
    pollfd wait = {fd, POLLIN, 0};
    // A timeout gives 0 and a failed poll gives -1; both are taken as not closed.
    if (poll(&wait, 1, waitMilliseconds) <= 0)
        return false;
    char byte;
    // A closed connection also becomes readable, and recv then returns 0, or -1 after a reset. If
    // answer bytes are waiting instead, recv returns 1 and one byte is consumed, so this must not
    // be called on a connection whose answer is still to be read.
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// One request on its own connection that the endpoint closes after answering.
std::string RequestAndClose(int port, const std::string& body)
{
    // The "Connection: close" header makes the endpoint end the connection after its answer. The
    // tests that count descriptors or connection slots need this, as a kept connection would
    // occupy one of them.
    return RawExchange(
        port,
        "POST /api/example/jsondata HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body,
        5000);
}

// A script that starts the endpoint through a prefix command (such as prlimit), writes its
// process id to folder/pid and copies its standard error to folder/stderr.log; for
// CServerProcess's binary argument.
std::string WrappedServer(const CTempFolder& folder, const std::string& prefix = "")
{
    // The exec matters: it replaces the shell, so the number written by "echo $$" stays the
    // process id of the server, and a signal to the child reaches the server itself. A prefix such
    // as prlimit keeps the id too, since it also execs its command. The process substitution
    // around tee needs bash, and it passes standard error on as well as copying it.
    const std::string script =
        folder.Write("server.sh", "#!/bin/bash\necho $$ > '" + folder.File("pid") + "'\nexec " + prefix +
                                      " '" + ORRINDALE_SERVER_BINARY + "' \"$@\" 2> >(tee '" +
                                      folder.File("stderr.log") + "' >&2)\n");
    // The script is started by its path, which needs the execute bit.
    chmod(script.c_str(), 0755);
    return script;
}

// The parameter is the name of the backend. Each test has its own folder, server process and
// sessions, so accounts made by one test are unknown to the m_tokens of the next. Tests on both
// backends share one body and must therefore use SQL that both accept, or branch on GetParam().
class EndpointTest : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() {}

    // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, so a body
    // may take m_server as present while TearDown may not.
    void SetUp() override
    {
        std::vector<std::string> arguments = {"--data-root", std::string(ORRINDALE_SOURCE_DIR) + "/server-data",
                                              "--threads", "4"};
        if (GetParam() == "mariadb") {
            // Started by the first MariaDB test and kept in the static member for the later ones;
            // the SQLite tests do not start it.
            if (!s_mariadb)
                s_mariadb = std::make_unique<CMariaDbServer>();
            ASSERT_TRUE(s_mariadb->Running()) << s_mariadb->Error();
            m_target = s_mariadb->Target("orrindale_test");
            // The password reaches the endpoint through the environment, so it has to be set
            // before the process below is started. It stays set until TearDown because Admin and
            // the tests with a second endpoint start further processes that need it.
            setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
        } else {
            m_target = "sqlite:" + m_folder.File("endpoint.db");
        }
        arguments.push_back("--db");
        arguments.push_back(m_target);
        m_server = std::make_unique<CServerProcess>(arguments);
        ASSERT_TRUE(m_server->Running());
    }

    void TearDown() override
    {
        // Closes the direct connection first, so that the test itself holds nothing open on the
        // database while the server shuts down.
        m_direct.reset();
        // Null when SetUp stopped before it reached the start of the server.
        if (m_server) {
            // An exit status other than 0 fails the test, so every test of this fixture also
            // checks that its server shuts down in order.
            EXPECT_EQ(m_server->Stop(), 0);
        }
        unsetenv("ORRINDALE_DB_PASSWORD");
    }

    // The session of the account "owner<N>" with user id N, made on first use.
    std::string Token(unsigned owner)
    {
        // The look-up is needed for more than speed: create-account refuses a name that is already
        // taken, so running the steps below twice for one owner would fail the test.
        auto found = m_tokens.find(owner);
        if (found != m_tokens.end())
            return found->second;
        const std::string name = "owner" + std::to_string(owner);
        // The command reads the password from its standard input, where the newline ends it.
        Admin({"create-account", "--username", name, "--user-id", std::to_string(owner)}, Password(owner) + "\n");
        const std::string token = LogInToken(m_server->Port(), name, Password(owner));
        // EXPECT and not ASSERT, since ASSERT can be used just in functions that return void.
        // After a failed login the token is remembered all the same, and the requests that use it
        // fail in turn.
        EXPECT_EQ(token.size(), 64u) << name;
        return m_tokens[owner] = token;
    }

    HttpAnswer PostAs(const std::string& token, const std::string& kind, const std::string& sql)
    {
        // The session is whatever token the caller passes; the tests use an empty one for requests
        // made before a login.
        return HttpRequest(m_server->Port(), "POST", kPostPath, envelope::MakeRequestBody(kind, sql), Bearer(token));
    }

    // Posts as the owner's session.
    HttpAnswer Post(const std::string& kind, const std::string& sql, unsigned owner = 7)
    {
        // The first post for an owner also creates the account. A test that counts the rows of
        // tallowpine_users has to include it, as the injection test does when it expects 1.
        return PostAs(Token(owner), kind, sql);
    }

    // The rows of a QUERY answer; fails the test on anything but 200.
    pt::ptree Rows(const std::string& sql, unsigned owner = 7)
    {
        // An error answer is an HTML page, which ParseJson rejects by throwing. The EXPECT comes
        // first so that the statement and the page are reported before the exception ends the
        // test. A JSON answer without AUTOCODE gives an empty tree, which then fails the caller's
        // size check.
        HttpAnswer answer = Post("QUERY", sql, owner);
        EXPECT_EQ(answer.status, 200) << sql << "\n" << answer.body;
        return ParseJson(answer.body).get_child("AUTOCODE", pt::ptree());
    }

    long Count(const std::string& sql, unsigned owner = 7)
    {
        HttpAnswer answer = Post("COUNT", sql, owner);
        EXPECT_EQ(answer.status, 200) << answer.body;
        // A missing total becomes -1, which no real count can equal.
        return ParseJson(answer.body).get<long>("AUTOCODE.total", -1);
    }

    // The endpoint's database, opened past the endpoint on first use; null when it cannot be.
    server::IDatabase* Direct()
    {
        // The connection is opened once and then kept in m_direct. Code that uses m_direct itself
        // has to call this first, which is why the tests begin such parts with
        // ASSERT_TRUE(Direct()).
        std::string error;
        if (!m_direct)
            m_direct = server::OpenDatabase(m_target, "test-pass-1", 1, error);
        EXPECT_TRUE(m_direct) << error;
        return m_direct.get();
    }

    // Rows of a table as the database holds them, read past the endpoint.
    long Stored(const std::string& table, const std::string& where = "")
    {
        // Table and condition are pasted into the statement as they are, so they must be texts
        // written in the tests. An empty condition leaves out WHERE and counts the whole table,
        // over all owners.
        server::DbRows rows;
        server::DbError failure;
        // The && keeps Query from running on a null m_direct when the database could not be
        // opened.
        EXPECT_TRUE(Direct() && m_direct->Query("SELECT COUNT(*) FROM " + table +
                                                    (where.empty() ? "" : " WHERE ") + where,
                                                {}, rows, failure))
            << failure.detail;
        // With no row to read the result is -1, so a failed query cannot pass for an empty table.
        return rows.empty() ? -1 : std::stol(rows[0][0]);
    }

    // Seed(7, 3, "a") adds the identifiers a7-0 to a7-2 with the first names a00 to a02. The owner
    // is part of the identifier because identifiers are unique across owners. The two digits keep
    // the names in insertion order when sorted, up to 100 rows.
    void Seed(unsigned owner, int count, const std::string& prefix)
    {
        for (int i = 0; i < count; ++i) {
            char name[32];
            snprintf(name, sizeof(name), "%s%02d", prefix.c_str(), i);
            // This ASSERT leaves Seed but not the calling test, which goes on with fewer rows.
            ASSERT_EQ(Post("INSERT",
                           ContactInsert(prefix + std::to_string(owner) + "-" + std::to_string(i), owner, name, "Last"),
                           owner)
                          .status,
                      200);
        }
    }

    // Runs the server binary as an administration command on the test's database while the
    // endpoint is running. The value "expected" is the exit status: the tests pass 2 for a command
    // that must be refused. The output is returned for checks on its text.
    std::string Admin(const std::vector<std::string>& arguments, const std::string& input = "", int expected = 0)
    {
        std::vector<std::string> command = {ORRINDALE_SERVER_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back("--db");
        command.push_back(m_target);
        std::string output;
        EXPECT_EQ(RunCommand(command, &output, input), expected) << output;
        return output;
    }

    // Declared first and therefore destroyed last, after the connection and the server process
    // that use files in it.
    CTempFolder m_folder;
    std::string m_target;
    std::unique_ptr<CServerProcess> m_server;
    // Session tokens by user id, filled by Token.
    std::map<unsigned, std::string> m_tokens;
    // Empty until Direct is first called.
    std::unique_ptr<server::IDatabase> m_direct;
    // Shared by the fixture objects of all tests in the suite, so it lives until the program ends.
    static std::unique_ptr<CMariaDbServer> s_mariadb;
};

std::unique_ptr<CMariaDbServer> EndpointTest::s_mariadb;

} // namespace

TEST_P(EndpointTest, HandWrittenEnvelopeAndTableInfo)
{
    // The body is read from a file and not made by MakeRequestBody, so the endpoint's reader is
    // also tried on an envelope that the shared helper did not write.
    std::string fixture = CTempFolder::Read(std::string(ORRINDALE_SOURCE_DIR) +
                                            "/tests/remotedb/fixtures/envelope_query_with_quotes.xml");
    HttpAnswer answer = HttpRequest(m_server->Port(), "POST", kPostPath, fixture, Bearer(Token(7)));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":[]}");

    // The trailing blank in each name is sent as part of the request, so the endpoint has to trim
    // it before it looks the table up.
    for (const char* table : {"tallowpine_addressbook ", "tallowpine_users "}) {
        answer = Post("TABLEINFO", table);
        ASSERT_EQ(answer.status, 200) << answer.body;
        pt::ptree columns = ParseJson(answer.body).get_child("AUTOCODE");
        std::map<std::string, pt::ptree> byName;
        // Indexed by name for the checks below. A column that is absent yields an empty tree from
        // operator[], and get<> on it throws, which fails the test.
        for (auto& column : columns)
            byName[column.second.get<std::string>("name")] = column.second;
        EXPECT_EQ(byName["CLSID"].get<int>("primary_key"), 1);
        EXPECT_EQ(byName["user_id"].get<std::string>("type"), "bigint");
        if (std::string(table) == "tallowpine_addressbook ") {
            // These 27 columns are what the client is told about. The table also has row_id, which
            // decides ties in the sort order, and the check at the end of this block makes sure
            // that it stays unreported.
            EXPECT_EQ(columns.size(), 27u);
            EXPECT_EQ(columns.begin()->second.get<std::string>("name"), "CLSID");
            EXPECT_EQ(byName["user_image"].get<std::string>("type"), "mediumblob");
            EXPECT_EQ(byName["birthday"].get<std::string>("type"), "datetime");
            EXPECT_EQ(byName["gui_attribute"].get<std::string>("type"), "bigint");
            EXPECT_EQ(byName["firstName"].get<std::string>("max_length"), "255");
            EXPECT_EQ(byName["Notes"].get<std::string>("max_length"), "4500");
            EXPECT_EQ(byName["firstName"].get<std::string>("default"), "");   // required
            EXPECT_EQ(byName["lastName"].get<std::string>("default"), "null"); // optional
            EXPECT_EQ(byName.count("row_id"), 0u);
        }
    }
    EXPECT_EQ(Post("TABLEINFO", "no_such_table").status, 400);
}

// Follows three contacts of two owners through insert, look-up, count, update, export and delete.
// The steps build on each other: c-1 and c-2 belong to user 7 and c-3 to user 8, and the numbers
// expected later depend on which of them are left.
TEST_P(EndpointTest, ContactLifecycleWithTheClientStatements)
{
    // The length is given because the bytes contain a zero, at which a plain C string would end: 4
    // + 6 + 2 + 6 = 18.
    const std::string photo = base64::Encode(std::string("\xff\xd8\xff\xe0 jpeg \x00\x01 bytes", 18));
    ASSERT_EQ(Post("INSERT", ContactInsert("c-1", 7, "Ann", "O''Brien", photo)).status, 200);
    // The backslash is sent single. It must come back unchanged from both databases, although
    // MySQL by default reads a backslash in a text literal as an escape.
    HttpAnswer answer = Post("INSERT", ContactInsert("c-2", 7, "Bob", "Back\\slash \"q\"", ""));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(ParseJson(answer.body).get<int>("AUTOCODE.affected"), 1);
    ASSERT_EQ(Post("INSERT", ContactInsert("c-3", 8, "Other", "Owner"), 8).status, 200);

    // Look-up by identifier returns every column, the photo as Base64, values as typed.
    pt::ptree rows = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='c-1' and user_id = 7; ");
    ASSERT_EQ(rows.size(), 1u);
    const pt::ptree& ann = rows.begin()->second;
    // The same number of columns as TABLEINFO reports, so SELECT * does not show row_id either.
    EXPECT_EQ(ann.size(), 27u);
    EXPECT_EQ(ann.get<std::string>("lastName"), "O'Brien");
    EXPECT_EQ(ann.get<std::string>("user_id"), "7");
    EXPECT_EQ(ann.get<std::string>("user_image"), photo);
    // The text comes back in the form in which it was sent, although TABLEINFO calls the column a
    // datetime.
    EXPECT_EQ(ann.get<std::string>("birthday"), "2024-Sep-22 13:05:00");
    EXPECT_EQ(Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='c-2' and user_id = 7; ").begin()->second.get<std::string>(
                  "lastName"),
              "Back\\slash \"q\"");

    // Counts as the panel and the table compose them.
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7'"), 2);
    // The same count as above with the number unquoted; both spellings have to be accepted as the
    // owner condition.
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where city= 'Lisbon' and user_id=7"), 2);
    // One more than the counts above, because this reads the whole table and so includes user 8's
    // contact.
    EXPECT_EQ(Stored("tallowpine_addressbook"), 3);

    // Update without a photo keeps the stored one; with a photo replaces it.
    ASSERT_EQ(Post("INSERT", ContactUpdate("c-1", "Anna", "it''s fine")).status, 200);
    rows = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='c-1' and user_id = 7; ");
    EXPECT_EQ(rows.begin()->second.get<std::string>("firstName"), "Anna");
    EXPECT_EQ(rows.begin()->second.get<std::string>("Notes"), "it's fine");
    EXPECT_EQ(rows.begin()->second.get<std::string>("user_image"), photo);
    ASSERT_EQ(Post("INSERT", ContactUpdate("c-1", "Anna", "", "QUJD")).status, 200);
    EXPECT_EQ(Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='c-1' and user_id = 7; ").begin()->second.get<std::string>(
                  "user_image"),
              "QUJD");

    // Export chunks: the statement with the LIMIT the table appends.
    rows = Rows(" SELECT CLSID,firstName FROM tallowpine_addressbook where  user_id    =  7  "
                " LIMIT 0, 10 ");
    // The limit allows ten rows, but user 7 has two.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->second.begin()->first, "CLSID");

    // Both delete forms.
    answer = Post("DELETE", " DELETE FROM tallowpine_addressbook   where  CLSID  = 'c-2' and user_id = 7 ");
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(answer.body.empty());
    // The owner number is padded with zeros and must be read as decimal 8 for the statement to
    // count as confined to user 8's rows.
    EXPECT_EQ(Post("DELETE", " DELETE  FROM tallowpine_addressbook   where  user_id  =  00000008  ", 8).status, 200);
    // Of three rows c-2 and c-3 are gone. The remaining c-1 is what the next insert collides with.
    EXPECT_EQ(Stored("tallowpine_addressbook"), 1);

    // A duplicate identifier is a conflict, not a crash.
    answer = Post("INSERT", ContactInsert("c-1", 7, "Dup", "Dup"));
    // Both databases must report the broken unique key in such a way that the endpoint can tell it
    // from other failures.
    EXPECT_EQ(answer.status, 409);
    EXPECT_NE(answer.body.find("id=\"container\""), std::string::npos);
}

TEST_P(EndpointTest, PagesFindAndSortAsThePanelAsks)
{
    // User 7 gets p00 to p11. The three rows of user 9 must not show up in any page or count of
    // user 7.
    Seed(7, 12, "p");
    Seed(9, 3, "q");
    const std::string columns = "select clsid , firstName , lastName  from tallowpine_addressbook";
    pt::ptree rows = Rows(columns + " where user_id=7   LIMIT 0, 5 ");
    ASSERT_EQ(rows.size(), 5u);
    // This iterator points into rows and is valid until rows is assigned again further down.
    auto first = rows.begin()->second.begin();
    EXPECT_EQ(first->first, "clsid"); // named as the statement wrote it
    EXPECT_EQ(first->second.data(), "p7-0");
    EXPECT_EQ((++first)->first, "firstName");

    // Pages in insertion order neither repeat nor skip rows; the last page has two rows.
    std::vector<std::string> seen;
    // The offsets 0, 5 and 10 give pages of 5, 5 and 2 rows, which makes the 12 expected below.
    for (int start = 0; start < 15; start += 5)
        for (auto& row : Rows(columns + " where user_id=7   LIMIT " + std::to_string(start) + ", 5 "))
            seen.push_back(row.second.get<std::string>("firstName"));
    ASSERT_EQ(seen.size(), 12u);
    // No ORDER BY was sent, so this pins insertion order as the default. For i = 10 the expected
    // name is "p1" + "0".
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(seen[i], (i < 10 ? "p0" : "p1") + std::to_string(i % 10));

    // The pattern matches p10 and p11. The column is written in another case than in the table,
    // and the answer is still read by the name used in the SELECT list.
    rows = Rows(columns + " where user_id=7  and firstname LIKE 'p1%'  ORDER BY firstname DESC  LIMIT 0, 5 ");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.begin()->second.get<std::string>("firstName"), "p11");
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where firstname LIKE  'p1%' and "
                    "user_id='7'"),
              2);

    // Page size "All": no LIMIT; sort ascending by a column, case-insensitive like MySQL.
    rows = Rows(columns + " where user_id=7  ORDER BY firstname ASC ");
    EXPECT_EQ(rows.size(), 12u);
    // Of q00, q01 and q02 the comparison keeps the last two.
    rows = Rows("select * from tallowpine_addressbook where user_id=9  and firstName>='q01'  ", 9);
    EXPECT_EQ(rows.size(), 2u);
    // The capital P matches the stored p05, so equality ignores case on SQLite as well.
    EXPECT_EQ(Rows(columns + " where user_id=7 and firstName = 'P05' ").size(), 1u);
}

// A search looks for the typed text in five columns of the caller's own contacts, on both
// backends alike: letter case aside, and with "%", "_", "!" and "\\" of the text matching themselves.
TEST_P(EndpointTest, SearchesFiveColumnsOfOwnContacts)
{
    const std::vector<std::pair<std::string, std::map<std::string, std::string>>> contacts = {
        {"Annabel", {{"lastName", "Smith"}}},
        {"Bob", {{"lastName", "Hanna"}}},
        {"Carl", {{"email", "joanna@example.org"}}},
        {"Dora", {{"company", "Ann & Co"}}},
        {"Eve", {{"mobile", "+351 912 555"}}},
        {"Fay", {{"city", "Annecy"}, {"Notes", "ann"}}},
        {"100% Gin", {}},
        {"1000 Gin", {}},
        {"a_b", {}},
        {"axb", {}},
        {"Hey!", {}},
        {"Hey", {}},
        {"Yan", {{"lastName", "Backslash"}}},
        {"Zed", {{"lastName", "Back\\slash"}}},
    };
    int number = 0;
    for (const auto& contact : contacts) {
        std::map<std::string, std::string> values = contact.second;
        values["firstName"] = contact.first;
        ASSERT_EQ(Post("INSERT", ClientContactInsert("s-" + std::to_string(++number), 7, values)).status, 200);
    }
    ASSERT_EQ(Post("INSERT", ContactInsert("other-1", 8, "Anna", "Other"), 8).status, 200);

    const std::string page = "select clsid , firstName  from tallowpine_addressbook where user_id=7  and ";
    const auto names = [&](const std::string& sql) {
        std::vector<std::string> found;
        for (auto& row : Rows(sql))
            found.push_back(row.second.get<std::string>("firstName"));
        return found;
    };
    struct Case {
        const char* pattern; // as the client escapes the typed text
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"%ann%", {"Annabel", "Bob", "Carl", "Dora"}},
        {"%ANN%", {"Annabel", "Bob", "Carl", "Dora"}},
        {"%555%", {"Eve"}},
        {"%0!%%", {"100% Gin"}},
        {"%a!_b%", {"a_b"}},
        {"%y!!%", {"Hey!"}},
        {"%k\\s%", {"Zed"}},
        {"%nobody%", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::string group = ClientSearchGroup(c.pattern);
        EXPECT_EQ(names(page + group + "  ORDER BY firstName ASC "), c.names);
        EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='7' and " + group),
                  static_cast<long>(c.names.size()));
    }
    // Pages of a search, sorted the other way.
    EXPECT_EQ(names(page + ClientSearchGroup("%ann%") + "  ORDER BY firstName DESC  LIMIT 1, 2 "),
              (std::vector<std::string>{"Carl", "Bob"}));
    // Another owner's contacts only through that owner's session, and never through the search.
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=8 and " +
                        ClientSearchGroup("%ann%"),
                    8),
              1);
    EXPECT_EQ(Post("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=8 and " +
                                ClientSearchGroup("%ann%"))
                  .status,
              403);
    EXPECT_EQ(Post("QUERY", page.substr(0, page.find("where")) + "where " + ClientSearchGroup("%ann%")).status, 403);
}

// A registration insert as the client composes it.
std::string Registration(const std::string& clsid, const std::string& userId, const std::string& username,
                         const std::string& password)
{
    // The user id goes in without quotes, so a test can pass texts such as "-5" or "4294967296"
    // and have them read as numbers. The password is inserted as given, whether plain or already
    // hashed.
    return " INSERT INTO tallowpine_users( CLSID, user_id, username, password, email, mobnumber, gpsloc, "
           "User_reg_date, server_cfg_file)  values( '" +
           clsid + "'," + userId + ",  '" + username + "','" + password + "','a@example.org','123','','','') ";
}

// The steps share one database, and later ones rely on earlier ones: alice with the number 41 is
// the account that the refused registrations collide with, and bob with the number 77 comes from
// the administration command.
TEST_P(EndpointTest, AccountsRegistrationLookupAndAdministration)
{
    const int port = m_server->Port();
    // Registration before login; the password is stored hashed in whatever form it came.
    HttpAnswer answer = PostAs("", "INSERT", Registration("5e7c0f1a-0000-4000-8000-000000000001", "41", "alice",
                                                          Password(41)));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_NO_THROW(ParseJson(answer.body)); // the client parses the insert answer
    // The plain password was sent, so the prefix shows that the endpoint hashed it itself, with
    // 120000 iterations.
    EXPECT_EQ(Stored("tallowpine_users", "username = 'alice' AND password LIKE 'pbkdf2_sha256$120000$%'"), 1);
    EXPECT_EQ(LogInToken(port, "alice", Password(41)).size(), 64u);

    // The login window's look-up by the client's CLSID gives what it shows and needs, nothing more.
    answer = PostAs("", "QUERY", " SELECT * FROM tallowpine_users where  CLSID    ='5e7c0f1a-0000-4000-8000-000000000001'; ");
    ASSERT_EQ(answer.status, 200) << answer.body;
    pt::ptree rows = ParseJson(answer.body).get_child("AUTOCODE");
    ASSERT_EQ(rows.size(), 1u);
    std::vector<std::string> names;
    for (const auto& member : rows.begin()->second)
        names.push_back(member.first);
    // The whole list is compared, so a column added to this answer by mistake fails the test.
    // Compared with bob's own look-up further down, server_cfg_file is missing here: it is not
    // given out before a login.
    EXPECT_EQ(names, (std::vector<std::string>{"CLSID", "user_id", "gui_attribute", "username", "user_server_folder"}));
    EXPECT_EQ(rows.begin()->second.get<std::string>("user_id"), "41");
    answer = PostAs("", "QUERY", " SELECT * FROM tallowpine_users where  CLSID    ='nobody'; ");
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":[]}");

    // A taken name is told apart from a taken user number, which the client draws again.
    answer = PostAs("", "INSERT", Registration("other-1", "42", "alice", "x"));
    EXPECT_EQ(answer.status, 409);
    // The client recognises the case by this text in the body, since the status is 409 both times.
    EXPECT_NE(answer.body.find(envelope::kUserNameTaken), std::string::npos) << answer.body;
    answer = PostAs("", "INSERT", Registration("other-2", "41", "carol", "x"));
    EXPECT_EQ(answer.status, 409);
    // With the text present the client would take the name for the problem, while here drawing
    // another number is enough.
    EXPECT_EQ(answer.body.find(envelope::kUserNameTaken), std::string::npos) << answer.body;
    // Zero, a negative number and 2 to the power of 32, the first value that no longer fits in 32
    // bits.
    for (const char* id : {"0", "-5", "4294967296"})
        EXPECT_EQ(PostAs("", "INSERT", Registration("other-3", id, "dave", "x")).status, 400) << id;
    // A hash whose work would keep the endpoint busy for minutes at every login.
    // So is one far from the endpoint's own work factor, either way.
    for (const char* iterations : {"999999999", "2000000", "1000"})
        EXPECT_EQ(PostAs("", "INSERT", Registration("other-4", "43", "erin",
                                                    std::string("pbkdf2_sha256$") + iterations +
                                                        "$c2FsdHNhbHRzYWx0c2FsdA==$"
                                                        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="))
                      .status,
                  400)
            << iterations;
    // Alice is still the only account, so none of the refused registrations left a row behind.
    EXPECT_EQ(Stored("tallowpine_users"), 1);

    // Administration: an account with a hashed password and enciphered documents, which its own
    // session reads.
    std::string output = Admin({"create-account", "--username", "bob", "--user-id", "77"}, Password(77) + "\n");
    EXPECT_NE(output.find("user_id 77"), std::string::npos) << output;
    const std::string config = m_folder.Write("config.json", "{\"Apps\":[{\"APP_UUID\":\"x\",\"APP_SERVER_FOLDER\":\"f\"}]}");
    Admin({"set-user-config", "--username", "bob", "--file", config});
    const std::string svn = m_folder.Write("svn.json", "[{\"SERVER\":\"SVN\",\"ACTIVE\":\"1\"}]");
    Admin({"set-svn-config", "--username", "bob", "--file", svn});
    // Text that is not JSON is refused with exit status 2. The document stored just before must
    // survive this, which the comparison with config further down confirms.
    Admin({"set-user-config", "--username", "bob", "--file", m_folder.Write("bad.json", "{not json")}, "", 2);
    Admin({"create-account", "--username", "bob"}, "again\n", 2); // user name taken

    const std::string bob = LogInToken(port, "bob", Password(77));
    // With a session the account is looked up by its user id, here quoted, and must be the
    // session's own.
    answer = PostAs(bob, "QUERY", " SELECT * FROM tallowpine_users where  user_id    ='77'; ");
    ASSERT_EQ(answer.status, 200) << answer.body;
    rows = ParseJson(answer.body).get_child("AUTOCODE");
    ASSERT_EQ(rows.size(), 1u);
    const pt::ptree& row = rows.begin()->second;
    // SELECT * on the own account still leaves the password column out.
    EXPECT_EQ(row.count("password"), 0u);
    EXPECT_EQ(row.get<std::string>("username"), "bob");
    std::string plain, error;
    // The stored documents are enciphered for one user, so the account's number 77 is needed to
    // read them. The plain text must equal the file byte for byte, since nothing may be
    // reformatted on the way in.
    ASSERT_TRUE(Cipher::GetInstance()->DecryptForUser(row.get<std::string>("gui_attribute"), 77, 0, true, plain, error));
    EXPECT_EQ(plain, CTempFolder::Read(config));
    ASSERT_TRUE(Cipher::GetInstance()->DecryptForUser(row.get<std::string>("server_cfg_file"), 77, 0, true, plain, error));
    EXPECT_EQ(plain, CTempFolder::Read(svn));

    output = Admin({"list-accounts"});
    EXPECT_NE(output.find("bob"), std::string::npos);
    EXPECT_EQ(output.find("pbkdf2"), std::string::npos);
    // These rows are written by the command and not by the endpoint, whose count must include them
    // right away.
    Admin({"seed-contacts", "--owner", "77", "--count", "30"});
    answer = PostAs(bob, "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='77'");
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":{\"total\":30}}");
}

// Requests without a session, with a wrong or ended one, and with user 7's session on user 8's
// rows or on the accounts: each is refused with its status, and nothing changes.
TEST_P(EndpointTest, SessionsConfineEveryUserToTheirOwnRows)
{
    const int port = m_server->Port();
    // Each Seed also creates the account of its owner, so the test starts with six contacts and
    // two accounts.
    Seed(7, 3, "a");
    Seed(8, 3, "b");
    const std::string mine = Token(7);
    // A second session of the same account. Logging it out must leave the first one, held in
    // "mine", in force.
    const std::string ended = LogInToken(port, "owner7", Password(7));
    EXPECT_EQ(HttpRequest(port, "POST", "/api/example/logout", "", Bearer(ended)).status, 200);
    struct Row {
        std::string token;
        std::string kind;
        std::string sql;
        int status;
    };
    const std::string own = "select * from tallowpine_addressbook where user_id=7";
    // The expected status tells the reasons apart: 401 for a request without a live session, 403
    // for a live session that asks for more than its own rows, and 400 for a form that the guard
    // does not accept at all, such as OR. Conditions that would merely narrow or widen the owner,
    // such as "user_id>0" beside "user_id=7", count as 403, as does handing a row to another owner
    // with SET user_id=8. The token of 64 letters has the right length but belongs to no session.
    const Row requests[] = {
        {"", "QUERY", own, 401},
        {"", "QUERY", "select * from tallowpine_addressbook where user_id=8", 401},
        {"", "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='8'", 401},
        {"", "INSERT", ContactInsert("x-1", 8, "X", "Y"), 401},
        {"", "DELETE", "DELETE FROM tallowpine_addressbook where user_id=8", 401},
        {"", "QUERY", "select * from tallowpine_users where user_id=8", 401},
        {"", "QUERY", "select password from tallowpine_users where username='owner8'", 401},
        {"", "QUERY", "select * from tallowpine_users where username like 'owner%'", 401},
        {"", "QUERY", "select * from tallowpine_users where username='owner8' and password like 'p%'", 401},
        {"", "QUERY", "select * from tallowpine_users where username='owner8'", 401},
        {"", "QUERY", "select * from tallowpine_users where user_id='8'", 401},
        {"", "QUERY", "select * from tallowpine_users where CLSID=''", 401},
        {"", "QUERY", "select * from tallowpine_users", 401},
        {std::string(64, 'f'), "QUERY", own, 401},
        {"not-a-token", "QUERY", own, 401},
        {ended, "QUERY", own, 401},
        {mine, "QUERY", "select * from tallowpine_addressbook where user_id=8", 403},
        {mine, "QUERY", "select * from tallowpine_addressbook where clsid='b8-0'", 403},
        {mine, "QUERY", "select * from tallowpine_addressbook where user_id='8' and firstName='b00'", 403},
        {mine, "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id='8'", 403},
        {mine, "COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook", 403},
        {mine, "INSERT", "update tallowpine_addressbook set firstName='x' where clsid='b8-0'", 403},
        {mine, "INSERT", "update tallowpine_addressbook set firstName='x' where user_id=8", 403},
        {mine, "INSERT", "update tallowpine_addressbook set user_id=8 where user_id=7", 403},
        {mine, "INSERT", ContactInsert("x-2", 8, "X", "Y"), 403},
        {mine, "DELETE", "DELETE FROM tallowpine_addressbook where user_id=8", 403},
        {mine, "DELETE", "DELETE FROM tallowpine_addressbook where clsid='b8-0'", 403},
        {mine, "QUERY", "select * from tallowpine_addressbook where user_id=7 or user_id=8", 400},
        {mine, "QUERY", "select * from tallowpine_addressbook where user_id=7 and user_id>0", 403},
        {mine, "DELETE", "DELETE FROM tallowpine_addressbook where user_id=7 and user_id<>7", 403},
        {mine, "DELETE", "DELETE FROM tallowpine_addressbook where user_id like '%'", 403},
        {mine, "QUERY", "select * from tallowpine_users where user_id=8", 403},
        {mine, "QUERY", "select * from tallowpine_users where username='owner8'", 403},
        {mine, "QUERY", "select password from tallowpine_users where user_id=7", 403},
        {mine, "QUERY", "select * from tallowpine_users where user_id=7 and password like 'p%'", 403},
        {mine, "INSERT", "update tallowpine_users set password='x' where user_id=7", 403},
        {mine, "DELETE", "delete from tallowpine_users where user_id=7", 403},
        {mine, "DELETE", "delete from tallowpine_users where user_id=8", 403},
    };
    // Read past the endpoint, so that a change is noticed even if the endpoint would hide it.
    const auto snapshot = [&] {
        return std::vector<long>{Stored("tallowpine_addressbook"),
                                 Stored("tallowpine_addressbook", "user_id = 8 AND firstName LIKE 'b0%'"),
                                 Stored("tallowpine_users"),
                                 Stored("tallowpine_users", "password LIKE 'pbkdf2_sha256$%'")};
    };
    const std::vector<long> before = snapshot();
    // Six contacts, three of them user 8's with their original names, and two accounts, both with
    // a hashed password.
    EXPECT_EQ(before, (std::vector<long>{6, 3, 2, 2}));
    for (const Row& request : requests) {
        const HttpAnswer answer = PostAs(request.token, request.kind, request.sql);
        EXPECT_EQ(answer.status, request.status) << request.sql << "\n" << answer.body;
        EXPECT_NE(answer.body.find("<div id=\"container\">\n<p>"), std::string::npos) << answer.body;
    }
    // Compared once after all requests. A difference shows that some request wrote something, but
    // not which one.
    EXPECT_EQ(snapshot(), before);

    // The own rows and account are served.
    EXPECT_EQ(Rows(own).size(), 3u);
    EXPECT_EQ(Rows("select clsid from tallowpine_addressbook where clsid='a7-0' and user_id=7").size(), 1u);
    EXPECT_EQ(Rows("select username, user_server_folder from tallowpine_users where user_id=7").size(), 1u);
}

// Logins: a wrong password and an unknown name get the same answer; a legacy account's plain
// password still works and is hashed on the way; sessions are shared by two endpoint processes on
// one database, and a logout in one ends them in the other.
TEST_P(EndpointTest, LoginAndLogoutAcrossEndpointProcesses)
{
    const int port = m_server->Port();
    // Called for its side effect, the account owner7; the session itself is not used.
    Token(7);
    const HttpAnswer wrong = LogInRequest(port, "owner7", "wrong");
    const HttpAnswer unknown = LogInRequest(port, "nobody-at-all", "wrong");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    // Status and body must both be the same, so that the answer does not tell whether an account
    // of that name exists.
    EXPECT_EQ(wrong.body, unknown.body);
    // An empty body, missing members, an array, a name that is not a text and a form without a
    // password: all are malformed requests and not failed logins, hence 400 and not 401.
    for (const char* body : {"", "{}", "{\"username\":\"owner7\"}", "[1,2]", "{\"username\":[],\"password\":\"x\"}",
                             "username=owner7"})
        EXPECT_EQ(HttpRequest(port, "POST", kLoginPath, body).status, 400) << body;
    EXPECT_EQ(HttpRequest(port, "GET", kLoginPath).status, 405);
    // The login also takes a form-encoded body, where %21 stands for the exclamation mark at the
    // end of the password.
    const HttpAnswer form = HttpRequest(port, "POST", kLoginPath, "username=owner7&password=Secret-pw-7%21");
    ASSERT_EQ(form.status, 200) << form.body;
    EXPECT_EQ(ParseJson(form.body).get<long>("user_id"), 7);
    // The default lifetime in seconds: 12 hours are 12 * 3600 = 43200.
    EXPECT_EQ(ParseJson(form.body).get<long>("expires_in"), 43200);

    long long affected = 0;
    server::DbError failure;
    ASSERT_TRUE(Direct());
    // Written straight into the table, because a registration through the endpoint would have
    // hashed the password.
    ASSERT_TRUE(m_direct->Execute("INSERT INTO tallowpine_users (CLSID, user_id, username, password) VALUES "
                                  "('legacy-1', 9, 'legacy', 'plain-old')",
                                  {}, affected, failure))
        << failure.detail;
    // Differs in the case of one letter. The comparison of a plain stored password must be exact,
    // even though text comparisons in the database ignore case.
    EXPECT_TRUE(LogInToken(port, "legacy", "Plain-old").empty());
    const std::string legacy = LogInToken(port, "legacy", "plain-old");
    EXPECT_EQ(legacy.size(), 64u);
    // The successful login has replaced the plain text by a hash; the next login then has to
    // succeed against that hash.
    EXPECT_EQ(Stored("tallowpine_users", "username = 'legacy' AND password LIKE 'pbkdf2_sha256$%'"), 1);
    EXPECT_FALSE(LogInToken(port, "legacy", "plain-old").empty());

    std::vector<std::string> arguments = {"--db", m_target, "--threads", "2"};
    // A second process on the same database. On MariaDB it finds the password in the environment
    // that SetUp left set.
    CServerProcess second(arguments);
    ASSERT_TRUE(second.Running());
    const std::string probe = envelope::MakeRequestBody("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook "
                                                                 "where user_id = 9");
    // The token was issued by the first process, so sessions have to live in the database and not
    // in the memory of one endpoint.
    EXPECT_EQ(HttpRequest(second.Port(), "POST", kPostPath, probe, Bearer(legacy)).status, 200);
    EXPECT_EQ(HttpRequest(second.Port(), "POST", "/api/example/logout", "", Bearer(legacy)).status, 200);
    // The logout went to the second process. The first one must notice it on the very next request
    // and may not rely on having seen the session before.
    EXPECT_EQ(HttpRequest(port, "POST", kPostPath, probe, Bearer(legacy)).status, 401);
    EXPECT_EQ(second.Stop(), 0);
}

TEST_P(EndpointTest, InjectionIsRefusedOrStoredAsData)
{
    Seed(7, 2, "i");
    const std::string hostile = "x'); DELETE FROM tallowpine_addressbook; --";
    std::string escaped;
    // Doubles the quotes as the client does. Nothing else is escaped, so the semicolon and the
    // comment dashes arrive as they are.
    for (char c : hostile)
        escaped += c == '\'' ? std::string("''") : std::string(1, c);
    // The last name is sent as a backslash followed by two quotes. If the backslash were taken as
    // an escape, the literal would end at the second quote and the rest would be read as SQL; read
    // correctly, it is stored as a backslash and one quote.
    ASSERT_EQ(Post("INSERT", ContactInsert("inj-1", 7, escaped, "\\'' OR 1=1 #")).status, 200);
    pt::ptree rows = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='inj-1' and user_id = 7; ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second.get<std::string>("firstName"), hostile);
    EXPECT_EQ(rows.begin()->second.get<std::string>("lastName"), "\\' OR 1=1 #");

    // The statement has a zero byte inside the quoted value. It is an array so that sizeof gives
    // its full length; a conversion from a plain pointer would stop at the zero.
    static const char kNulStatement[] = "select * from tallowpine_addressbook where firstName='a\0b'";
    // These go out with a valid session, so a 400 comes from the form of the statement or its kind
    // and not from a missing login. The deletes and the update without a WHERE clause are refused
    // here for lacking any condition.
    const std::vector<std::pair<std::string, std::string>> attacks = {
        {"QUERY", " SELECT * FROM tallowpine_addressbook where  CLSID    ='x' OR '1'='1'; "},
        {"QUERY", "select * from tallowpine_addressbook where user_id=7 UNION SELECT * FROM tallowpine_users"},
        {"QUERY", "select * from tallowpine_addressbook where user_id=7; DROP TABLE tallowpine_users"},
        {"QUERY", "select * from tallowpine_addressbook where user_id=7 -- "},
        {"COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7 or 1=1"},
        {"QUERY", "select * from tallowpine_addressbook where user_id=(select user_id from tallowpine_users)"},
        {"DELETE", " DELETE FROM tallowpine_addressbook "},
        {"DELETE", " DELETE FROM tallowpine_addressbook where user_id=7 or 1=1"},
        {"INSERT", " update tallowpine_addressbook set firstName='a'"},
        {"INSERT", "select * from tallowpine_addressbook"}, // kind does not match the statement
        {"QUERY", "select sleep(5) from tallowpine_addressbook"},
        {"QUERY", std::string(kNulStatement, sizeof(kNulStatement) - 1)},
        {"BOGUS", "select * from tallowpine_addressbook"},
    };
    for (const auto& attack : attacks) {
        HttpAnswer answer = Post(attack.first, attack.second);
        EXPECT_EQ(answer.status, 400) << attack.second;
        EXPECT_NE(answer.body.find("<div id=\"container\">\n<p>"), std::string::npos) << answer.body;
    }
    // The two seeded contacts and inj-1, so none of the refused deletes ran.
    EXPECT_EQ(Stored("tallowpine_addressbook"), 3);
    EXPECT_EQ(Stored("tallowpine_users"), 1); // the session's own account
}

TEST_P(EndpointTest, LargePhotosRoundTripByteExact)
{
    // 4,194,307 bytes. Divided by 3 this leaves one byte, so the Base64 text ends in padding, and
    // at 5,592,412 characters it is still accepted as a request body.
    std::string photo(4 * 1024 * 1024 + 3, '\0');
    // Gives a mix of byte values that includes zero and values above 127: the byte at 0 is 0, and
    // the one at 1 is 989 modulo 256 = 221.
    for (size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<char>((i * 7919) >> 3);
    const std::string encoded = base64::Encode(photo);
    ASSERT_EQ(Post("INSERT", ContactInsert("big-1", 7, "Big", "Photo", encoded)).status, 200);
    pt::ptree rows = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='big-1' and user_id = 7; ");
    ASSERT_EQ(rows.size(), 1u);
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print both strings of several
    // megabytes on a failure.
    EXPECT_TRUE(base64::Decode(rows.begin()->second.get<std::string>("user_image")) == photo);
}

TEST_P(EndpointTest, BadRequestsGetAnswersAndTheServerKeepsServing)
{
    const int port = m_server->Port();
    struct Row {
        std::string body;
        int status;
    };
    const std::string good = envelope::MakeRequestBody("TABLEINFO", "tallowpine_users");
    // Well-formed but extremely deep. At 455,000 bytes it is far below the accepted size, so the
    // refusal has to come from the depth, before nested handling can use up the stack.
    std::string nested;
    for (int i = 0; i < 65000; ++i)
        nested += "<a>";
    for (int i = 0; i < 65000; ++i)
        nested += "</a>";
    const Row rows[] = {
        {"", 400},
        {"<objAutCodeUser><DbExcute>", 400},
        {good.substr(0, good.size() - 30), 400},
        {std::string("\x00\xff\xfe garbage \x01", 14), 400},
        {"<!DOCTYPE x [<!ENTITY a \"aaaa\">]><objAutCodeUser>&a;</objAutCodeUser>", 400},
        {"<objAutCodeUser>" + nested + "</objAutCodeUser>", 400}, // 455 KB, 65,000 levels deep
    };
    for (const Row& row : rows) {
        // Sent without a session. A body that cannot be read gets 400 and not 401, so reading the
        // envelope comes before the question of who is asking.
        HttpAnswer answer = HttpRequest(port, "POST", kPostPath, row.body);
        EXPECT_EQ(answer.status, row.status) << row.body.substr(0, 40);
        EXPECT_NE(answer.body.find("<div id=\"container\">"), std::string::npos) << row.body.substr(0, 40);
    }
    // A body above the limit is refused from its announced length, before it is read.
    EXPECT_NE(RawExchange(port, "POST /api/example/jsondata HTTP/1.1\r\nHost: x\r\nContent-Length: 17000000\r\n\r\n<o")
                  .find("HTTP/1.1 413"),
              std::string::npos);
    // A known path with the wrong method gives 405, an unknown path 404.
    EXPECT_EQ(HttpRequest(port, "GET", kPostPath).status, 405);
    EXPECT_EQ(HttpRequest(port, "POST", "/elsewhere", good).status, 404);
    EXPECT_NE(RawExchange(port, "NOT HTTP AT ALL\r\n\r\n").find("400"), std::string::npos);
    // A client that stops in the middle of its body, and one that never finishes its headers.
    RawExchange(port, "POST /api/example/jsondata HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n<obj", 200);
    // The results of these two exchanges are not looked at. What counts is that the requests after
    // them are answered, so an unfinished request may not hold the endpoint up.
    RawExchange(port, "POST /api/exa", 200);
    // Keep-alive: two requests on one connection both get answers.
    const std::string request = "POST " + std::string(kPostPath) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(good.size()) + "\r\n\r\n" + good;
    std::string both = RawExchange(port, request + request, 1500);
    EXPECT_EQ(std::count(both.begin(), both.end(), '{') >= 4, true) << both;
    EXPECT_EQ(HttpRequest(port, "POST", kPostPath, good).status, 200);
    // The access log names kinds and tables but never statement values.
    ASSERT_EQ(Post("INSERT", ContactInsert("log-1", 7, "secretvalue", "x")).status, 200);
    // Read while the server is running, so the line has to be in the log soon after the answer. It
    // names the kind and the table, which are enough to find the request.
    const std::string log = m_server->AccessLog();
    EXPECT_NE(log.find("kind=INSERT table=tallowpine_addressbook"), std::string::npos) << log;
    EXPECT_EQ(log.find("secretvalue"), std::string::npos);
}

// Eight clients work at once against a server with four threads, so requests have to wait for a
// free thread, and on SQLite the writes compete for one file.
TEST_P(EndpointTest, ConcurrentClientsAreServed)
{
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    std::vector<std::string> tokens;
    // The sessions are made here, on the main thread, because Token changes m_tokens without a
    // lock. The client threads just read the finished vector.
    for (unsigned c = 0; c < 8; ++c)
        tokens.push_back(Token(100 + c));
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 10; ++i) {
                const std::string id = "cc-" + std::to_string(c) + "-" + std::to_string(i);
                // Failures are counted in an atomic and checked once after the joins, which keeps
                // the assertions on the main thread.
                if (PostAs(tokens[c], "INSERT", ContactInsert(id, 100 + c, "N", "L")).status != 200)
                    ++failures;
                if (PostAs(tokens[c], "COUNT",
                           "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=" +
                               std::to_string(100 + c))
                        .status != 200)
                    ++failures;
            }
        });
    for (auto& client : clients)
        client.join();
    EXPECT_EQ(failures.load(), 0);
    // 8 clients with 10 inserts each; no insert may be lost or stored twice.
    EXPECT_EQ(Stored("tallowpine_addressbook"), 80);
}

TEST_P(EndpointTest, ServesLanguageFilesInsideTheDataRootOnly)
{
    const int port = m_server->Port();
    // The first part of the path stands for the data root, and the doubled slashes are treated as
    // single ones.
    HttpAnswer answer = HttpRequest(port, "GET", "//Fennick//UserAppLanguage//UserAppLanguage.json");
    ASSERT_EQ(answer.status, 200);
    EXPECT_NO_THROW(ParseJson(answer.body));
    // The same step out of the root in four spellings: plain, with encoded dots, with doubled
    // slashes and with encoded slashes. They are refused alike just when the check is made on the
    // decoded path.
    for (const char* target : {"/Fennick/../CMakeLists.txt", "/Fennick/%2e%2e/CMakeLists.txt",
                               "/Fennick//..//..//etc/passwd", "/Fennick/UserAppLanguage/..%2f..%2fREADME.md"})
        EXPECT_EQ(HttpRequest(port, "GET", target).status, 403) << target;
    // Inside the root a missing file is 404, as is a directory, which is not listed.
    EXPECT_EQ(HttpRequest(port, "GET", "/Fennick/missing.ini").status, 404);
    EXPECT_EQ(HttpRequest(port, "GET", "/Fennick/").status, 404);
}

// Deep pages continue from remembered positions; they must be exactly the rows of the whole
// order at that offset, also with ties in the sort column and after rows are added and removed.
TEST_P(EndpointTest, DeepPagesMatchTheWholeOrder)
{
    Admin({"seed-contacts", "--owner", "5", "--count", "1500", "--seed", "3"});
    const std::string select = "select clsid , firstName  from tallowpine_addressbook where user_id=5 ";
    auto ids = [&](const std::string& sql) {
        std::vector<std::string> out;
        for (auto& row : Rows(sql, 5))
            out.push_back(row.second.get<std::string>("clsid"));
        return out;
    };
    auto check = [&](const std::string& order, size_t least = 1500) {
        const std::vector<std::string> all = ids(select + order);
        ASSERT_GE(all.size(), least);
        for (long offset : {1000L, 1023L, 1279L, 1280L, 1300L, 1495L, 1499L}) {
            const std::vector<std::string> page =
                ids(select + order + " LIMIT " + std::to_string(offset) + ", 5 ");
            const size_t begin = std::min(all.size(), static_cast<size_t>(offset));
            const size_t end = std::min(all.size(), static_cast<size_t>(offset) + 5);
            EXPECT_EQ(page, std::vector<std::string>(all.begin() + begin, all.begin() + end)) << order << offset;
        }
    };
    for (const char* order : {"", " ORDER BY firstName ASC ", " ORDER BY firstname DESC ", " ORDER BY city DESC "})
        check(order);
    // A search's deep pages follow its own order, not the order of all contacts walked before.
    check(" and " + ClientSearchGroup("%n%"), 1100);
    check(" and " + ClientSearchGroup("%n%") + " ORDER BY firstName ASC ", 1100);
    // Changes are seen at once: a row that sorts first, and one removed from the middle.
    ASSERT_EQ(Post("INSERT", ContactInsert("aaa-first", 5, "Aaron", "A"), 5).status, 200);
    const std::vector<std::string> all = ids(select + " ORDER BY firstName ASC ");
    ASSERT_EQ(Post("DELETE", " DELETE FROM tallowpine_addressbook   where  CLSID  = '" + all[700] + "' and user_id = 5 ", 5)
                  .status,
              200);
    check(" ORDER BY firstName ASC ");
    check("");
}

// Counts are answered from what the endpoint remembers while nothing changes; every kind of write,
// also one through another endpoint process on the same database, gives the new total at once.
TEST_P(EndpointTest, CountsFollowEveryWriteThroughAnyEndpoint)
{
    // Three counts that have to be kept apart: all of user 7's rows, those with one first name,
    // and those of user 8, which none of the later writes may change.
    const std::string all = "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7";
    const std::string found =
        "SELECT COUNT(*) as total FROM tallowpine_addressbook where firstName = 'Ada' and user_id=7";
    const std::string others = "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=8";
    ASSERT_EQ(Post("INSERT", ContactInsert("n-1", 7, "Ada", "One")).status, 200);
    ASSERT_EQ(Post("INSERT", ContactInsert("n-2", 7, "Bea", "Two")).status, 200);
    ASSERT_EQ(Post("INSERT", ContactInsert("n-3", 8, "Ada", "Other"), 8).status, 200);
    // Each count twice, the second time as remembered after the first.
    auto expect = [&](long total, long named, const std::string& after) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Count(all), total) << after;
            EXPECT_EQ(Count(found), named) << after;
            EXPECT_EQ(Count(others, 8), 1) << after;
        }
    };
    // The names are Ada and Bea, so one of the two rows matches.
    expect(2, 1, "the first inserts");
    ASSERT_EQ(Post("INSERT", ContactInsert("n-4", 7, "ada", "Four")).status, 200);
    // The new row is named "ada" and matches "Ada", because the comparison ignores case.
    expect(3, 2, "an insert");
    // The number of rows stays the same and just a value changes, so remembered counts cannot be
    // kept on the grounds that the total did not move.
    ASSERT_EQ(Post("INSERT", ContactUpdate("n-1", "Adele", "")).status, 200);
    expect(3, 1, "an update");
    ASSERT_EQ(
        Post("DELETE", " DELETE FROM tallowpine_addressbook   where  CLSID  = 'n-4' and user_id = 7 ").status,
        200);
    // Removes the last match: n-1 is now called Adele, and n-2 is Bea.
    expect(2, 0, "a delete");

    // The first endpoint never sees the writes of this one, so it has to learn of them through the
    // database they share.
    CServerProcess second({"--db", m_target, "--threads", "2"});
    ASSERT_TRUE(second.Running());
    auto postThere = [&](const std::string& kind, const std::string& sql) {
        // The session of the first endpoint is valid here too, as sessions are stored in the
        // common database.
        return HttpRequest(second.Port(), "POST", kPostPath, envelope::MakeRequestBody(kind, sql),
                           Bearer(Token(7)))
            .status;
    };
    ASSERT_EQ(postThere("INSERT", ContactInsert("n-5", 7, "ADA", "Five")), 200);
    // ADA matches regardless of case; the next step renames it and takes it out of the named count
    // while the total stays at 3.
    expect(3, 1, "an insert through another endpoint");
    ASSERT_EQ(postThere("INSERT", ContactUpdate("n-5", "Bo", "")), 200);
    expect(3, 0, "an update through another endpoint");
    ASSERT_EQ(postThere("DELETE", " DELETE  FROM tallowpine_addressbook   where  user_id  =  7  "), 200);
    // The delete covers the owner's whole address book, while expect still wants user 8's one row.
    expect(0, 0, "a delete through another endpoint");
    EXPECT_EQ(second.Stop(), 0);
}

// The columns the client offers to sort and find by: all it is told are text or dates but the owner.
std::vector<const server::ColumnInfo*> OfferedColumns()
{
    std::vector<const server::ColumnInfo*> offered;
    // The result points into the table description that FindTable returns and owns nothing. Of the
    // 27 reported columns, user_id, the number gui_attribute and the picture user_image drop out,
    // which leaves the 24 that the sort test expects.
    for (const server::ColumnInfo& column : server::FindTable(server::kContactTable)->columns)
        if (column.name != "user_id" && (column.reportedType == "varchar" || column.reportedType == "text" ||
                                         column.reportedType == "datetime"))
            offered.push_back(&column);
    return offered;
}

// The plan of a statement: SQLite's steps, each indented by its depth in the plan, or MariaDB's
// "<select type> <key> <access type> <extra>" per table.
std::string Plan(server::IDatabase& database, const std::string& sql,
                 const std::vector<server::SqlValue>& values)
{
    const bool mysql = database.GetDialect() == server::Dialect::MySQL;
    server::DbRows rows;
    server::DbError failure;
    EXPECT_TRUE(database.Query((mysql ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql, values, rows, failure))
        << failure.detail;
    std::string plan;
    std::map<std::string, size_t> depths; // of SQLite's steps by their id; a step's parent names one
    for (const auto& row : rows) {
        if (mysql && row.size() >= 10) {
            plan += row[1] + " " + row[5] + " " + row[3] + " " + row[9] + "\n";
            continue;
        }
        const auto parent = row.size() >= 4 ? depths.find(row[1]) : depths.end();
        const size_t depth = parent == depths.end() ? 0 : parent->second + 1;
        if (row.size() >= 4)
            depths[row[0]] = depth;
        plan += std::string(2 * depth, ' ') + row.back() + "\n";
    }
    return plan;
}

// The statements of a sorted page as the endpoint renders them read the owner's rows in the
// column's order from its index: the first page, a page from a remembered position and the walk
// over the whole order. On SQLite they sort nothing; on MariaDB the page sorts only its own
// rows, and a column indexed by a prefix is sorted after reading all the owner's rows.
void ExpectSortedOnIndex(server::IDatabase& database, const server::ColumnInfo& column,
                         const std::string& direction)
{
    const bool mysql = database.GetDialect() == server::Dialect::MySQL;
    server::GuardedStatement statement;
    std::string error, sql;
    std::vector<server::SqlValue> values;
    ASSERT_TRUE(server::ParseStatement("select clsid from tallowpine_addressbook where user_id=5 ORDER BY " +
                                           column.name + direction + " LIMIT 1000, 20",
                                       statement, error))
        << error;
    const server::PageAnchor anchor{999, 1, "beta", 5};
    const std::string index = "tallowpine_addressbook_sort_" + column.name;
    for (int form = 0; form < 3; ++form) {
        statement.offset = form == 0 ? 0 : 1000;
        ASSERT_TRUE(form == 2 ? server::RenderOrderWalk(statement, database.GetDialect(), sql, values, error)
                              : server::RenderStatement(statement, database.GetDialect(), sql, values, error,
                                                        form == 1 ? &anchor : nullptr))
            << error;
        const std::string plan = Plan(database, sql, values);
        const std::string context = column.name + direction + " form " + std::to_string(form) + ":\n" + plan;
        if (!mysql) {
            EXPECT_NE(plan.find("INDEX " + index + " ("), std::string::npos) << context;
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << context;
            // From a remembered position the index is entered at the anchor's value.
            if (form == 1) {
                EXPECT_NE(plan.find("(user_id=? AND " + column.name + (direction == " DESC" ? "<" : ">")),
                          std::string::npos)
                    << context;
            }
        } else if (server::IndexedWhole(column, server::Dialect::MySQL)) {
            // The page reads its row ids in a derived table, the walk straight from the table.
            const std::string reader = (form == 2 ? "SIMPLE " : "DERIVED ") + index + " ";
            const size_t line = plan.find(reader);
            ASSERT_NE(line, std::string::npos) << context;
            EXPECT_EQ(plan.substr(line, plan.find('\n', line) - line).find("filesort"), std::string::npos)
                << context;
        }
    }
}

// Sorted pages of every offered column, ascending and descending, at the start, further on and
// past 1000 rows (from remembered positions), hold the rows of the order the database gives
// without an index, and are read from the column's index. The columns hold few values differing
// in letter case, so most rows tie and the row order decides between them.
TEST_P(EndpointTest, SortedPagesOfEveryColumnFollowTheDatabaseOrderOnItsIndex)
{
    const bool mariadb = GetParam() == "mariadb";
    const server::Dialect dialect = mariadb ? server::Dialect::MySQL : server::Dialect::SQLite;
    auto quote = [&](const std::string& name) { return server::QuoteName(name, dialect); };
    const std::vector<const server::ColumnInfo*> columns = OfferedColumns();
    // Stops at once when the offered columns change, because the insert and the loops below are
    // built from this list.
    ASSERT_EQ(columns.size(), 24u);
    // Chosen for comparison rules: spellings that differ just in case, an empty text, numbers
    // inside texts, a quote and accented letters. The test does not say how they sort but asks the
    // database.
    static const char* const pool[] = {"alpha",  "Alpha",   "ALPHA", "",       "beta",
                                       "Beta 2", "beta 10", "b",     "o'Hara", "Zulu",
                                       "zulu",   "1 Main",  "émile", "Émile",  "2024-Sep-22 13:05:00"};
    const size_t poolSize = sizeof(pool) / sizeof(pool[0]);
    // Names and placeholders grow in step: :p0 is the owner, and column c of the list gets :p(c +
    // 1), which is also its place in each row of values.
    std::string names = quote("user_id"), placeholders = ":p0";
    for (size_t c = 0; c < columns.size(); ++c) {
        names += ", " + quote(columns[c]->name);
        placeholders += ", :p" + std::to_string(c + 1);
    }
    std::vector<std::vector<server::SqlValue>> rows;
    for (size_t i = 0; i < 1340; ++i) {
        // Every 67th row goes to user 6. That makes 20 of the 1340 rows and leaves 1320 for user
        // 5, scattered so that the owner's rows are not one unbroken run.
        std::vector<server::SqlValue> row = {{true, i % 67 == 0 ? 6 : 5, ""}};
        // Identifiers are unique, in mixed case and in an order other than the rows'.
        char clsid[16];
        // Since 7919 and 1340 have no common divisor, the products run through all remainders
        // once, so the numbers do not repeat and the identifiers stay unique even when case is
        // ignored.
        snprintf(clsid, sizeof(clsid), i % 2 ? "Row-%04zu" : "row-%04zu", (i * 7919) % 1340);
        for (size_t c = 0; c < columns.size(); ++c) {
            const bool identifier = columns[c]->name == "CLSID";
            // The column takes part in the formula so that columns get different sequences. For i
            // = 7 and c = 1 it is 7 * 3 + 1 + 1 = 23, and 23 modulo 15 is 8, the value o'Hara.
            row.push_back({false, 0, identifier ? clsid : pool[(i * (c + 2) + i / 5 + c) % poolSize]});
        }
        rows.push_back(std::move(row));
    }
    server::DbError failure;
    ASSERT_TRUE(Direct());
    // Written past the endpoint in one call. The values are bound, so the quote in o'Hara needs no
    // doubling.
    ASSERT_TRUE(m_direct->ExecuteMany("INSERT INTO " + quote(server::kContactTable) + " (" + names +
                                          ") VALUES (" + placeholders + ")",
                                      rows, failure))
        << failure.detail;

    // Keeps the database from using an index, so the expected order comes from its own sorting. An
    // error in an index or in the way it is used cannot appear on both sides of the comparison.
    const std::string noIndex = mariadb ? " USE INDEX ()" : " NOT INDEXED";
    for (const server::ColumnInfo* column : columns) {
        for (const char* direction : {" ASC", " DESC"}) {
            ExpectSortedOnIndex(*m_direct, *column, direction);
            server::DbRows expected;
            // The row id is sorted in the same direction as the column, so descending pages list
            // ties from the newest row to the oldest. With 15 values over 1320 rows most of the
            // order depends on this.
            ASSERT_TRUE(m_direct->Query("SELECT " + quote("CLSID") + " FROM " + quote(server::kContactTable) +
                                            noIndex + " WHERE " + quote("user_id") + " = 5 ORDER BY " +
                                            quote(column->name) + direction + ", " +
                                            quote(server::kRowIdColumn) + direction,
                                        {}, expected, failure))
                << failure.detail;
            ASSERT_EQ(expected.size(), 1320u);
            const std::string order = " ORDER BY " + column->name + direction;
            // At 1310 just 10 of the 20 requested rows are left, so the end of the order is
            // covered too.
            for (size_t offset : {0, 500, 1000, 1310}) {
                // Read through the endpoint with user 5's session, so this also covers the
                // statement's way through the guard and the rendering.
                const pt::ptree page =
                    Rows("select clsid , " + column->name + " from tallowpine_addressbook where user_id=5" +
                             order + " LIMIT " + std::to_string(offset) + ", 20",
                         5);
                std::vector<std::string> got, want;
                for (const auto& row : page)
                    got.push_back(row.second.get<std::string>("clsid"));
                for (size_t i = offset; i < std::min<size_t>(offset + 20, expected.size()); ++i)
                    want.push_back(expected[i][0]);
                EXPECT_EQ(got, want) << order << " at " << offset;
            }
        }
    }
}

// A book of 200,000 contacts of owner 7 among 202,020 rows, every hundredth another owner's, stored
// by one statement: SQLite counts with a recursive CTE, MariaDB with its sequence engine. Of the 40
// last names, taken in turn, two begin with "Zh" and three hold "hang".
void StoreLargeBook(server::IDatabase& database)
{
    static const char* const lastNames[] = {
        "Zhang",    "Smith",  "Zhao",    "Jones",   "Chang",   "Brown",  "Shang",  "Wilson",
        "Taylor",   "Davies", "Evans",   "Thomas",  "Roberts", "Walker", "Wright", "Robinson",
        "Thompson", "White",  "Hughes",  "Edwards", "Green",   "Hall",   "Wood",   "Harris",
        "Lewis",    "Martin", "Jackson", "Clarke",  "Clark",   "Turner", "Hill",   "Scott",
        "Cooper",   "Morris", "Ward",    "Moore",   "King",    "Watson", "Baker",  "Harrison"};
    static const char* const firstNames[] = {"Ana", "Ben",  "Chen", "Dora", "Emil", "Fay",
                                             "Gus", "Hana", "Ivo",  "Jun",  "Kai"};
    auto pick = [](const std::string& number, const char* const* pool, size_t size) {
        std::string text = "CASE " + number + " % " + std::to_string(size);
        for (size_t k = 0; k < size; ++k)
            text += " WHEN " + std::to_string(k) + " THEN '" + pool[k] + "'";
        return text + " END";
    };
    const bool mysql = database.GetDialect() == server::Dialect::MySQL;
    const std::string numbers = mysql ? "SELECT seq AS i FROM seq_0_to_202019"
                                      : "WITH RECURSIVE m(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM m "
                                        "WHERE i < 202019) SELECT i FROM m";
    const std::string sql =
        "INSERT INTO tallowpine_addressbook (CLSID, user_id, firstName, lastName) SELECT " +
        std::string(mysql ? "CONCAT('c', LPAD(n.i, 6, '0'))" : "printf('c%06d', n.i)") +
        ", CASE WHEN n.i % 100 = 99 THEN 8 ELSE 7 END, " + pick("n.i", firstNames, 11) + ", " +
        pick("n.i", lastNames, 40) + " FROM (" + numbers + ") n";
    long long affected = 0;
    server::DbError failure;
    ASSERT_TRUE(database.Execute(sql, {}, affected, failure)) << failure.detail;
    ASSERT_EQ(affected, 202020);
}

// The steps of a plan that find a page's rows: on SQLite those of the page's row ids when they are
// found first (under "MATERIALIZE page"), else the whole plan; on MariaDB the line of the derived
// table of the row ids, else the first line.
std::string FindingSteps(const std::string& plan, bool mysql)
{
    if (mysql) {
        const size_t derived = plan.find("DERIVED ");
        const size_t begin = derived == std::string::npos ? 0 : derived;
        return plan.substr(begin, plan.find('\n', begin) - begin);
    }
    const size_t materialize = plan.find("MATERIALIZE page\n");
    if (materialize == std::string::npos)
        return plan;
    std::string steps;
    std::istringstream lines(plan.substr(materialize + 17));
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;)
        steps += line + "\n";
    return steps;
}

// The statements the endpoint renders for a book of 200,000 contacts read the owner's rows on an
// index, on a fresh database as a user has it (nothing run to gather statistics): the first page
// of an order, the walk over it that gives the remembered positions, the last page (offset 199,995
// in row order) from the nearest of them, and the counts of finds. Nothing is sorted but the
// matches of a prefix find, read as a range of the column's index ("lastName>? AND lastName<?" on
// SQLite, "range" on MariaDB): their row-id order is not the index's, so the page sorts them
// (SQLite's TEMP B-TREE, MariaDB's filesort), bounded by the matches and not by the book. A find
// that no index narrows (a contains LIKE, the client's search) reads the owner's index in row order
// from the start or the remembered position and stops once the page is full. Left to themselves,
// MariaDB would read its primary key, every owner's rows, for a prefix or contains find and for the
// walk of a search, and SQLite would read a prefix find's last page from the remembered position
// on the owner's index instead of the range of its matches.
TEST_P(EndpointTest, PagesOfALargeBookAreReadOnTheOwnersIndexes)
{
    const bool mariadb = GetParam() == "mariadb";
    const server::Dialect dialect = mariadb ? server::Dialect::MySQL : server::Dialect::SQLite;
    ASSERT_TRUE(Direct());
    ASSERT_NO_FATAL_FAILURE(StoreLargeBook(*m_direct));
    struct Order {
        std::string find;         // the client's find condition, if any
        std::string sort;         // the client's ORDER BY, if any
        std::string index;        // the index the rows are read on, after "tallowpine_addressbook_"
        std::string searchFirst;  // SQLite's terms on it from the start of the order
        std::string searchAnchor; // and from a remembered position
        bool sorts;               // the rows read are sorted by row id, not the page's alone
    };
    const std::string rowOrder = "(user_id=?)", fromAnchor = "(user_id=? AND row_id>?)";
    const std::string prefix = "(user_id=? AND lastName>? AND lastName<?)";
    const std::vector<Order> orders = {
        {"", "", "owner", rowOrder, fromAnchor, false},
        {"", " ORDER BY lastName ASC", "sort_lastName", rowOrder, "(user_id=? AND lastName>?)", false},
        {"", " ORDER BY lastName DESC", "sort_lastName", rowOrder, "(user_id=? AND lastName<?)", false},
        {"lastName= 'Zhang'", "", "sort_lastName", "(user_id=? AND lastName=?)",
         "(user_id=? AND lastName=? AND row_id>?)", false},
        {"lastName LIKE 'Zh%'", "", "sort_lastName", prefix, prefix, true},
        {"lastName LIKE '%hang%'", "", "owner", rowOrder, fromAnchor, false},
        {ClientSearchGroup("%hang%"), "", "owner", rowOrder, fromAnchor, false},
    };
    auto expectRead = [&](const Order& order, const std::string& sql,
                          const std::vector<server::SqlValue>& values, const std::string& search, bool sorts,
                          const std::string& what) {
        const std::string plan = Plan(*m_direct, sql, values);
        const std::string steps = FindingSteps(plan, mariadb);
        const std::string index = "tallowpine_addressbook_" + order.index;
        const std::string context = order.find + order.sort + ", " + what + ":\n" + sql + "\n" + plan;
        if (mariadb) {
            // A range or look-up of the owner's entries, never a scan of a whole index or the table.
            EXPECT_TRUE(std::regex_search(steps, std::regex(" " + index + " (ref|range) "))) << context;
            EXPECT_EQ(steps.find("filesort") != std::string::npos, sorts) << context;
        } else {
            EXPECT_NE(steps.find("INDEX " + index + " " + search), std::string::npos) << context;
            EXPECT_EQ(steps.find("TEMP B-TREE") != std::string::npos, sorts) << context;
        }
    };
    const std::string columns =
        "select clsid , firstName , lastName from tallowpine_addressbook where user_id=7 ";
    for (const Order& order : orders) {
        server::GuardedStatement statement;
        std::string error, sql;
        std::vector<server::SqlValue> values;
        ASSERT_TRUE(server::ParseStatement(columns + (order.find.empty() ? "" : " and " + order.find) +
                                               order.sort + " LIMIT 0, 5",
                                           statement, error))
            << error;
        ASSERT_TRUE(server::RenderStatement(statement, dialect, sql, values, error)) << error;
        expectRead(order, sql, values, order.searchFirst, order.sorts, "first page");

        ASSERT_TRUE(server::RenderOrderWalk(statement, dialect, sql, values, error)) << error;
        expectRead(order, sql, values, order.searchFirst, order.sorts, "walk");
        server::DbRows walk;
        server::DbError failure;
        ASSERT_TRUE(m_direct->Query(sql, values, walk, failure)) << failure.detail;
        ASSERT_GT(walk.size(), 2000u) << order.find;
        // The last page, from the position the endpoint remembers nearest before it.
        statement.offset = static_cast<long long>(walk.size()) - 5;
        const long long every = server::CPageAnchorCache::kEvery;
        const auto position = static_cast<size_t>(statement.offset / every * every - 1);
        const server::PageAnchor anchor{static_cast<long long>(position), std::stoll(walk[position][0]),
                                        walk[position].size() > 1 ? walk[position][1] : "", 7};
        ASSERT_TRUE(server::RenderStatement(statement, dialect, sql, values, error, &anchor)) << error;
        expectRead(order, sql, values, order.searchAnchor, order.sorts,
                   "page at " + std::to_string(statement.offset));

        if (order.index == "owner" || !order.sort.empty())
            continue;
        ASSERT_TRUE(server::ParseStatement("SELECT COUNT(*) as total FROM tallowpine_addressbook where " +
                                               order.find + " and user_id=7",
                                           statement, error))
            << error;
        ASSERT_TRUE(server::RenderStatement(statement, dialect, sql, values, error)) << error;
        expectRead(order, sql, values, order.searchFirst, false, "count");
    }
}

// Deep pages of a book of 200,000 contacts, in row order, sorted and found, hold the rows the
// database itself gives at their offset of the whole order, read without an index.
TEST_P(EndpointTest, DeepPagesOfALargeBookAreTheRowsAtTheirOffset)
{
    const bool mariadb = GetParam() == "mariadb";
    ASSERT_TRUE(Direct());
    ASSERT_NO_FATAL_FAILURE(StoreLargeBook(*m_direct));
    const std::string noIndex = mariadb ? " USE INDEX ()" : " NOT INDEXED";
    struct Order {
        std::string find, column, direction; // the client's find condition and sort, if any
    };
    const std::vector<Order> orders = {
        {"", "", " ASC"},
        {"", "lastName", " DESC"},
        {" and lastName= 'Zhang'", "", " ASC"},
        {" and lastName LIKE 'Zh%'", "", " ASC"},
        {" and " + ClientSearchGroup("%hang%"), "", " ASC"},
        {" and " + ClientSearchGroup("%hang%"), "firstName", " ASC"},
    };
    for (const auto& [find, column, direction] : orders) {
        const std::string sort = column.empty() ? "" : " ORDER BY " + column + direction;
        server::DbRows expected;
        server::DbError failure;
        ASSERT_TRUE(m_direct->Query(
            "SELECT CLSID FROM tallowpine_addressbook" + noIndex + " WHERE user_id = 7" + find +
                " ORDER BY " + (column.empty() ? "" : column + direction + ", ") + "row_id" + direction,
            {}, expected, failure))
            << failure.detail;
        ASSERT_GT(expected.size(), 2000u) << find;
        for (const size_t offset : {expected.size() / 2, expected.size() - 5}) {
            std::vector<std::string> got, want;
            for (const auto& row :
                 Rows("select clsid , lastName from tallowpine_addressbook where user_id=7 " + find + sort +
                      " LIMIT " + std::to_string(offset) + ", 5"))
                got.push_back(row.second.get<std::string>("clsid"));
            for (size_t i = offset; i < offset + 5; ++i)
                want.push_back(expected[i][0]);
            EXPECT_EQ(got, want) << find << sort << " at " << offset;
        }
    }
}

// A database made by an earlier version, with some sort indexes missing and one under its old
// name, gets every sort index when it is opened, and the old one is gone.
TEST_P(EndpointTest, OpeningAnOlderDatabaseAddsTheSortIndexes)
{
    const bool mariadb = GetParam() == "mariadb";
    ASSERT_TRUE(Direct());
    long long affected = 0;
    server::DbError failure;
    const std::string on = mariadb ? " ON tallowpine_addressbook" : "";
    for (const std::string& sql :
         {std::string("DELETE FROM endpoint_schema"), "DROP INDEX tallowpine_addressbook_sort_street" + on,
          "DROP INDEX tallowpine_addressbook_sort_city" + on,
          "CREATE INDEX tallowpine_addressbook_owner_city ON tallowpine_addressbook (user_id, city" +
              std::string(mariadb ? "(191)" : "") + ", row_id)"})
        ASSERT_TRUE(m_direct->Execute(sql, {}, affected, failure)) << sql << ": " << failure.detail;

    std::string error;
    auto reopened = server::OpenDatabase(m_target, "test-pass-1", 1, error);
    ASSERT_TRUE(reopened) << error;
    server::DbRows rows;
    ASSERT_TRUE(reopened->Query(mariadb
                                    ? "SELECT DISTINCT index_name FROM information_schema.statistics WHERE "
                                      "table_schema = DATABASE() AND table_name = 'tallowpine_addressbook'"
                                    : "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                      "tbl_name = 'tallowpine_addressbook'",
                                {}, rows, failure))
        << failure.detail;
    std::set<std::string> indexes;
    for (const auto& row : rows)
        indexes.insert(row[0]);
    for (const server::ColumnInfo* column : OfferedColumns())
        EXPECT_EQ(indexes.count("tallowpine_addressbook_sort_" + column->name), 1u) << column->name;
    EXPECT_EQ(indexes.count("tallowpine_addressbook_owner_city"), 0u);
}

// A database of the version that counted every write on one row, with the card changes keyed by
// the identifier alone: its triggers give way, its card changes are kept under the new key, and
// the owners go on from that count, so that a card's tag and a book's sync token never go back.
TEST_P(EndpointTest, OpeningADatabaseWithOneChangeCounterCarriesItsCountOn)
{
    const bool mariadb = GetParam() == "mariadb";
    ASSERT_EQ(Post("INSERT", ContactInsert("old-1", 7, "Ada", "One")).status, 200);
    ASSERT_TRUE(Direct());
    long long affected = 0;
    server::DbError failure;
    std::vector<std::string> older;
    for (const char* table : {"tallowpine_addressbook", "tallowpine_users"})
        for (const char* event : {"INSERT", "UPDATE", "DELETE"})
            older.push_back(std::string("DROP TRIGGER ") + table + "_counted_" + event);
    // Its card changes were keyed by the identifier alone.
    older.insert(older.end(),
                 {"DELETE FROM endpoint_schema", "DELETE FROM endpoint_owner_versions",
                  "UPDATE endpoint_version SET version = 500 WHERE id = 1", "DROP TABLE endpoint_card_changes",
                  "CREATE TABLE endpoint_card_changes (CLSID VARCHAR(64) NOT NULL PRIMARY KEY, user_id BIGINT NOT "
                  "NULL, version BIGINT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0)",
                  "INSERT INTO endpoint_card_changes VALUES ('old-1', 7, 500, 0), ('gone-1', 7, 499, 1)",
                  "CREATE TRIGGER endpoint_card_changes_insert AFTER INSERT ON tallowpine_addressbook FOR EACH ROW "
                  "BEGIN UPDATE endpoint_version SET version = version + 1 WHERE id = 1; END"});
    for (const std::string& sql : older)
        ASSERT_TRUE(m_direct->Execute(sql, {}, affected, failure)) << sql << ": " << failure.detail;

    std::string error;
    auto reopened = server::OpenDatabase(m_target, "test-pass-1", 1, error);
    ASSERT_TRUE(reopened) << error;
    server::DbRows rows;
    ASSERT_TRUE(reopened->Query(mariadb ? "SELECT trigger_name FROM information_schema.triggers WHERE "
                                          "trigger_schema = DATABASE() ORDER BY trigger_name"
                                        : "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
                                {}, rows, failure))
        << failure.detail;
    std::vector<std::string> triggers;
    for (const auto& row : rows)
        triggers.push_back(row[0]);
    EXPECT_EQ(triggers, (std::vector<std::string>{"tallowpine_addressbook_counted_DELETE",
                                                  "tallowpine_addressbook_counted_INSERT",
                                                  "tallowpine_addressbook_counted_UPDATE",
                                                  "tallowpine_addressbook_history_DELETE",
                                                  "tallowpine_addressbook_history_INSERT",
                                                  "tallowpine_addressbook_history_UPDATE",
                                                  "tallowpine_users_counted_DELETE", "tallowpine_users_counted_INSERT",
                                                  "tallowpine_users_counted_UPDATE"}));
    long long version = 0;
    ASSERT_TRUE(reopened->ReadVersion(7, version, failure)) << failure.detail;
    EXPECT_EQ(version, 500);

    ASSERT_EQ(Post("INSERT", ContactInsert("old-2", 7, "Bea", "Two")).status, 200);
    ASSERT_TRUE(reopened->Query("SELECT CLSID, version FROM endpoint_card_changes WHERE user_id = 7 ORDER BY CLSID",
                                {}, rows, failure))
        << failure.detail;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"gone-1", "499"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"old-1", "500"}));
    EXPECT_EQ(rows[2][0], "old-2");
    EXPECT_GT(std::stoll(rows[2][1]), 500);
    EXPECT_EQ(Count("SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7"), 2);
}

// Every way of writing a contact leaves one row of history with the contact as it was before:
// the command route (insert, update, delete), the administration's import and restore. A restore
// after a delete brings back every field and the photo byte for byte; a photo unchanged through
// many edits is kept once; rows older than the days kept are pruned, with the photos only they used.
TEST_P(EndpointTest, EveryWriteRouteLeavesOneHistoryRowWithThePreviousState)
{
    const std::string photo = base64::Encode(std::string("\xff\xd8\xff\xe0 a photo \x00\x01", 16));
    std::vector<server::ContactVersion> versions;
    const auto history = [&](const std::string& clsid) {
        std::string error;
        EXPECT_TRUE(Direct());
        EXPECT_TRUE(server::ReadContactHistory(*m_direct, 7, clsid, versions, error)) << error;
        return versions.size();
    };
    const auto value = [](const server::ContactVersion& version, const std::string& name) {
        for (const auto& field : version.values)
            if (field.first == name)
                return field.second;
        return std::string("(none)");
    };
    struct Step {
        const char* name;
        std::function<void()> write;
        const char* clsid;
        const char* kind;
        const char* route;
        long long account;
        const char* firstName; // before the change ("(none)" for an insert)
    };
    CTempFolder files;
    pt::ptree lastState; // the contact just before its deletion
    const std::string card = files.Write("one.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:h-card\r\nFN:Vera Card\r\n"
                                                    "N:Card;Vera;;;\r\nEND:VCARD\r\n");
    const Step steps[] = {
        {"envelope insert", [&] { ASSERT_EQ(Post("INSERT", ContactInsert("h-1", 7, "Ada", "One", photo)).status, 200); },
         "h-1", "insert", "desktop", 7, "(none)"},
        {"envelope update", [&] { ASSERT_EQ(Post("INSERT", ContactUpdate("h-1", "Adele", "", photo)).status, 200); },
         "h-1", "update", "desktop", 7, "Ada"},
        {"envelope delete",
         [&] {
             lastState = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='h-1' and user_id = 7; ");
             ASSERT_EQ(Post("DELETE", " DELETE FROM tallowpine_addressbook   where  CLSID  = 'h-1' and user_id = 7 ")
                           .status,
                       200);
         },
         "h-1", "delete", "desktop", 7, "Adele"},
        {"administration restore", [&] { Admin({"restore-contact", "--owner", "7", "--clsid", "h-1"}); }, "h-1",
         "insert", "administration", 0, "(none)"},
        {"administration import", [&] { Admin({"import-contacts", "--owner", "7", "--file", card}); }, "h-card",
         "insert", "administration", 0, "(none)"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = history(step.clsid);
        step.write();
        ASSERT_EQ(history(step.clsid), before + 1);
        const server::ContactVersion& last = versions.back();
        EXPECT_EQ(last.kind, step.kind);
        EXPECT_EQ(last.route, step.route);
        EXPECT_EQ(last.account, step.account);
        EXPECT_EQ(value(last, "firstName"), step.firstName);
        if (before > 0)
            EXPECT_GT(last.version, versions[before - 1].version);
    }
    // The restore gave back the contact as it was before the delete, photo and all.
    pt::ptree rows = Rows(" SELECT * FROM tallowpine_addressbook where  CLSID    ='h-1' and user_id = 7; ");
    ASSERT_EQ(rows.size(), 1u);
    const pt::ptree& restored = rows.begin()->second;
    ASSERT_EQ(lastState.size(), 1u);
    EXPECT_EQ(restored, lastState.begin()->second) << "every field as it was before the delete";
    EXPECT_EQ(restored.get<std::string>("firstName"), "Adele");
    EXPECT_EQ(restored.get<std::string>("lastName"), "Updated");
    EXPECT_EQ(restored.get<std::string>("city"), "Porto");
    EXPECT_EQ(restored.get<std::string>("user_image"), photo);
    history("h-1");
    EXPECT_EQ(value(versions[2], "user_image"), photo) << "the delete kept the photo";
    Admin({"restore-contact", "--owner", "7", "--clsid", "h-1", "--version", std::to_string(versions[0].version)}, "",
          2);
    Admin({"restore-contact", "--owner", "8", "--clsid", "h-1"}, "", 2);
    const std::string printed = Admin({"contact-history", "--owner", "7", "--clsid", "h-1"});
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 4) << printed;
    EXPECT_NE(printed.find("\tdesktop\t7\tupdate\th-1\t"), std::string::npos) << printed;

    // The trash's statement: the deletion, read on SQLite from the index that holds only deletions,
    // latest first without sorting.
    const std::string trash = " SELECT CLSID, version FROM endpoint_contact_history where user_id = 7 and "
                              "change_kind = 'delete' ORDER BY changed_at DESC LIMIT 0, 40 ";
    const pt::ptree deletions = Rows(trash);
    ASSERT_EQ(deletions.size(), 1u);
    EXPECT_EQ(deletions.begin()->second.get<std::string>("CLSID"), "h-1");
    if (m_direct->GetDialect() == server::Dialect::SQLite) {
        server::GuardedStatement statement;
        std::string error, sql;
        std::vector<server::SqlValue> values;
        ASSERT_TRUE(server::ParseStatement(trash, statement, error)) << error;
        ASSERT_TRUE(server::RenderStatement(statement, server::Dialect::SQLite, sql, values, error)) << error;
        const std::string plan = Plan(*m_direct, sql, values);
        EXPECT_NE(plan.find("INDEX endpoint_contact_history_deleted ("), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }

    // The history shapes a session may send: its own contacts' versions and photos, nothing else.
    history("h-1");
    const pt::ptree stored = Rows(" SELECT version, change_kind, firstName, photo_id FROM endpoint_contact_history where "
                          "user_id = 7 and CLSID = 'h-1' ORDER BY version ");
    ASSERT_EQ(stored.size(), versions.size());
    EXPECT_EQ(std::next(stored.begin(), 2)->second.get<std::string>("change_kind"), "delete");
    EXPECT_EQ(std::next(stored.begin(), 2)->second.get<std::string>("firstName"), "Adele");
    const std::string photoId = std::next(stored.begin(), 2)->second.get<std::string>("photo_id");
    const pt::ptree photoRows =
        Rows(" SELECT photo FROM endpoint_contact_photos where user_id = 7 and row_id = " + photoId + " ");
    ASSERT_EQ(photoRows.size(), 1u);
    EXPECT_EQ(photoRows.begin()->second.get<std::string>("photo"), photo);
    const std::pair<const char*, int> shapes[] = {
        {" SELECT version FROM endpoint_contact_history where user_id = 8 ", 403},
        {" SELECT version FROM endpoint_contact_history where CLSID = 'h-1' ", 403},
        {" SELECT version FROM endpoint_contact_history where user_id = 7 and (firstName LIKE '%a%' OR "
         "lastName LIKE '%a%') ",
         400},
        {" SELECT photo FROM endpoint_contact_photos where row_id = 1 ", 403},
        {" DELETE FROM endpoint_contact_history where user_id = 7 ", 400},
        {" UPDATE endpoint_contact_history SET firstName = 'x' where user_id = 7 ", 400},
    };
    for (const auto& shape : shapes)
        EXPECT_EQ(Post(std::string(shape.first).find("SELECT") != std::string::npos ? "QUERY" : "DELETE", shape.first)
                      .status,
                  shape.second)
            << shape.first;
    EXPECT_EQ(Post("INSERT", " INSERT INTO endpoint_contact_history (user_id, CLSID, version) VALUES (7, 'h-9', 1) ")
                  .status,
              400);

    // A contact edited 1,000 times: 1,000 versions, its one photo kept once, read back in order.
    std::vector<std::vector<server::SqlValue>> edits;
    for (int i = 0; i < 1000; ++i)
        edits.push_back({server::TextValue("Edit " + std::to_string(i))});
    server::DbError failure;
    {
        const server::CWriteOrigin origin("desktop", 7);
        ASSERT_TRUE(m_direct->ExecuteMany("UPDATE tallowpine_addressbook SET firstName = :p0 WHERE user_id = 7 AND "
                                          "CLSID = 'h-1'",
                                          edits, failure, 7))
            << failure.detail;
    }
    const size_t kept = history("h-1");
    EXPECT_EQ(kept, 1004u);
    for (size_t i = 1; i < versions.size(); ++i)
        ASSERT_LT(versions[i - 1].version, versions[i].version);
    EXPECT_EQ(value(versions.back(), "firstName"), "Edit 998");
    server::DbRows photos;
    ASSERT_TRUE(m_direct->Query("SELECT COUNT(*) FROM endpoint_contact_photos", {}, photos, failure));
    EXPECT_EQ(photos[0][0], "1");

    // Pruned by age: the rows of more than 90 days ago go, and the photo with them once no row
    // keeps it. Every row up to the last edit is made 91 days old, and one written later is not.
    const long long now = static_cast<long long>(std::time(nullptr));
    long long affected = 0, removed = 0;
    ASSERT_EQ(Post("INSERT", ContactInsert("h-3", 7, "Cai", "Three")).status, 200);
    server::DbRows last;
    ASSERT_TRUE(m_direct->Query("SELECT MAX(row_id) FROM endpoint_contact_history WHERE CLSID = 'h-1'", {}, last,
                                failure));
    ASSERT_TRUE(m_direct->Execute("UPDATE endpoint_contact_history SET changed_at = :p0 WHERE row_id <= :p1",
                                  {server::IntegerValue(now - 91 * 86400), server::IntegerValue(std::stoll(last[0][0]))},
                                  affected, failure));
    ASSERT_GT(affected, 1004);
    std::string error;
    ASSERT_TRUE(server::PruneHistory(*m_direct, 90, now, removed, error)) << error;
    EXPECT_EQ(removed, affected);
    EXPECT_EQ(history("h-1"), 0u);
    EXPECT_EQ(history("h-card"), 0u);
    EXPECT_EQ(history("h-3"), 1u) << "recent rows stay";
    ASSERT_TRUE(server::PruneHistory(*m_direct, 90, now, removed, error)) << error;
    EXPECT_EQ(removed, 0);
    ASSERT_TRUE(m_direct->Query("SELECT COUNT(*) FROM endpoint_contact_photos", {}, photos, failure));
    EXPECT_EQ(photos[0][0], "0");

    // With no days to keep, writes leave no history.
    ASSERT_TRUE(server::SetHistoryDays(*m_direct, 0, error)) << error;
    ASSERT_EQ(Post("INSERT", ContactInsert("h-2", 7, "Bea", "Two")).status, 200);
    EXPECT_EQ(history("h-2"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, EndpointTest, ::testing::Values("sqlite", "mariadb"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// An endpoint on its own SQLite file with the account "owner7" (user 7).
std::unique_ptr<CServerProcess> EndpointWithAccount(const CTempFolder& folder, std::vector<std::string> arguments)
{
    // The folder has to outlive the returned process, because the database file lies in it. The
    // account is created before the server starts, so the tests can log in as soon as it is
    // running.
    const std::string target = "sqlite:" + folder.File("sessions.db");
    EXPECT_TRUE(CreateEndpointAccount(target, "owner7", Password(7), 7));
    arguments.insert(arguments.end(), {"--db", target});
    return std::make_unique<CServerProcess>(arguments);
}

// A session lives while it is used and ends when it is left alone for its lifetime.
TEST(EndpointSessions, ExpirySlidesWithUseAndEnds)
{
    CTempFolder folder;
    // Three seconds, short enough to wait for, yet well above the pause of one second between the
    // requests below.
    auto endpoint = EndpointWithAccount(folder, {"--session-lifetime", "3"});
    ASSERT_TRUE(endpoint->Running());
    const int port = endpoint->Port();
    const std::string token = LogInToken(port, "owner7", Password(7));
    const std::string count =
        envelope::MakeRequestBody("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7");
    // If the lifetime ran from the login, the requests after the third second would already be
    // refused. They succeed because each use moves the end further out.
    for (int i = 0; i < 5; ++i) { // five seconds in all, beyond the lifetime
        EXPECT_EQ(HttpRequest(port, "POST", kPostPath, count, Bearer(token)).status, 200) << i;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    // With the last pause of the loop the session is unused for about five seconds, more than its
    // three.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const HttpAnswer ended = HttpRequest(port, "POST", kPostPath, count, Bearer(token));
    EXPECT_EQ(ended.status, 401);
    // The body carries a marker besides the status, by which a client can tell an ended session
    // from other refusals.
    EXPECT_NE(ended.body.find(envelope::kSessionEnded), std::string::npos) << ended.body;
    EXPECT_EQ(endpoint->Stop(), 0);
}

// After five failed logins for a name or from an address each further attempt waits, twice as
// long after every failure; a right password afterwards works and resets the account's count.
// Failures are logged without the password.
TEST(EndpointSessions, RepeatedWrongPasswordsAreSlowed)
{
    CTempFolder folder;
    // Sets the first wait to 400 ms; the later ones are multiples of it.
    auto endpoint = EndpointWithAccount(folder, {"--login-delay", "400"});
    ASSERT_TRUE(endpoint->Running());
    const int port = endpoint->Port();
    // The wait runs from the start of the attempt that set it.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        // Taken anew before each attempt, so after the loop it holds the start of the fifth, the
        // one that sets the first wait.
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(LogInRequest(port, "owner7", "wrong-guess").status, 401) << i;
    }
    // The fifth failure sets a wait of 400 ms, the sixth one of 800 ms.
    for (int failure = 0; failure < 2; ++failure) {
        // Sent at once, within the wait, so it is turned away with 429 without a verdict on the
        // password.
        HttpAnswer answer = LogInRequest(port, "owner7", "wrong-guess");
        EXPECT_EQ(answer.status, 429);
        EXPECT_NE(answer.body.find("Too many failed logins"), std::string::npos) << answer.body;
        auto attempt = start;
        // Tries again every 50 ms until the password is judged. This can end because attempts
        // turned away with 429 do not count as failures; if they did, each would lengthen the
        // wait.
        while (answer.status == 429) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Noted before the request goes out, because the next wait runs from the start of the
            // attempt that failed.
            attempt = std::chrono::steady_clock::now();
            answer = LogInRequest(port, "owner7", "wrong-guess");
        }
        EXPECT_EQ(answer.status, 401);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // 400 << 0 is 400 and 400 << 1 is 800. There is just a lower bound, since a slow machine
        // may take longer.
        EXPECT_GE(waited.count(), 400 << failure) << failure;
        start = attempt;
    }
    // Another name from the same address waits too.
    EXPECT_EQ(LogInRequest(port, "someone-else", "x").status, 429);
    // The two rounds above brought the sixth and seventh failures, and the seventh sets a wait of
    // 1600 ms. The pause of 1700 ms gets past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    EXPECT_EQ(LogInToken(port, "owner7", Password(7)).size(), 64u);
    // The account's count starts again; the address's does not, so its next failure waits at once.
    EXPECT_EQ(LogInRequest(port, "owner7", "wrong-guess").status, 401);
    // The failure just before was again the first for the account, so this wait comes from the
    // count of the address.
    EXPECT_EQ(LogInRequest(port, "owner7", "wrong-guess").status, 429);
    EXPECT_EQ(endpoint->Stop(), 0);
    // Read after the server has stopped, when its output is complete.
    const std::string log = endpoint->ErrorLog();
    EXPECT_NE(log.find("failed login for \"owner7\" from 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong-guess"), std::string::npos) << log;
}

// Registration can be turned off; the administration still creates accounts.
TEST(EndpointSessions, RegistrationCanBeTurnedOff)
{
    CTempFolder folder;
    auto endpoint = EndpointWithAccount(folder, {"--no-registration"});
    ASSERT_TRUE(endpoint->Running());
    // Sent without a session, as a registration is. The 403 and its text tell the user that it is
    // switched off, where a 401 would ask for a login.
    const HttpAnswer answer = HttpRequest(endpoint->Port(), "POST", kPostPath,
                                          envelope::MakeRequestBody("INSERT", Registration("r-1", "12", "new", "x")));
    EXPECT_EQ(answer.status, 403);
    EXPECT_NE(answer.body.find("new accounts are not taken"), std::string::npos) << answer.body;
    // The existing account is not affected by the switch.
    EXPECT_EQ(LogInToken(endpoint->Port(), "owner7", Password(7)).size(), 64u);
    EXPECT_EQ(endpoint->Stop(), 0);
}

// The database goes away and comes back: requests in between get a clear answer, and the
// endpoint serves again once it is back, without a restart of its own.
TEST(EndpointOutage, MariaDbRestartIsSurvived)
{
    CMariaDbServer mariadb;
    ASSERT_TRUE(mariadb.Running()) << mariadb.Error();
    // A process receives its environment when it is started, so the variable is needed just around
    // this one line and can be removed directly after it.
    setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
    CServerProcess endpoint({"--db", mariadb.Target("orrindale_outage"), "--threads", "2"});
    unsetenv("ORRINDALE_DB_PASSWORD");
    ASSERT_TRUE(endpoint.Running());
    const std::string count = ProbeBody();
    // Makes sure that the endpoint was working and had an open connection before the database is
    // stopped.
    EXPECT_EQ(HttpRequest(endpoint.Port(), "POST", kPostPath, count).status, 200);

    mariadb.Stop();
    // More requests than the endpoint has threads, so the answer has to stay the same after the
    // first one has found the connection broken.
    for (int i = 0; i < 3; ++i) {
        HttpAnswer answer = HttpRequest(endpoint.Port(), "POST", kPostPath, count);
        EXPECT_EQ(answer.status, 503);
        EXPECT_NE(answer.body.find("cannot be reached"), std::string::npos);
        // The message of a failed connection may not carry the database password into the answer.
        EXPECT_EQ(answer.body.find("test-pass-1"), std::string::npos);
    }
    ASSERT_TRUE(mariadb.Start()) << mariadb.Error();
    int status = 0;
    // Stops at the first 200 and allows up to four requests, because each pooled connection may
    // still be a broken one when it is first used again.
    for (int i = 0; i < 4 && status != 200; ++i) // every pooled connection reconnects on its next use
        status = HttpRequest(endpoint.Port(), "POST", kPostPath, count).status;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(endpoint.Stop(), 0);
}

// HTTPS with a certificate made for the test.
TEST(EndpointTls, AnswersOverHttps)
{
    CTempFolder folder;
    std::string output;
    // The certificate is made out for the address in the URL below, as curl checks the two against
    // each other.
    ASSERT_TRUE(MakeTestCertificate(folder.Path(), "IP:127.0.0.1", &output)) << output;
    CServerProcess endpoint({"--db", "sqlite:" + folder.File("tls.db"), "--tls-cert", folder.File("cert.pem"),
                             "--tls-key", folder.File("key.pem")});
    ASSERT_TRUE(endpoint.Running());
    const std::string body = folder.Write("body.xml", envelope::MakeRequestBody("TABLEINFO", "tallowpine_users"));
    const std::string url = "https://127.0.0.1:" + std::to_string(endpoint.Port()) + "//api//example//jsondata";
    // The test certificate is the sole one that curl trusts here, so a success also proves that
    // the endpoint presented it. The body is read from the file named after the @ sign.
    ASSERT_EQ(RunCommand({"curl", "-sS", "--cacert", folder.File("cert.pem"), "--data-binary", "@" + body, url},
                         &output),
              0)
        << output;
    // rfind with position 0 can match just at the beginning, so this checks how the answer starts.
    EXPECT_EQ(output.rfind("{\"AUTOCODE\":[{\"name\":\"CLSID\"", 0), 0u) << output;
    // Plain HTTP on the TLS port gets no answer.
    EXPECT_EQ(HttpRequest(endpoint.Port(), "POST", kPostPath, "x").status, 0);
    EXPECT_EQ(endpoint.Stop(), 0);
}

// Plain HTTP is served on loopback only: another address needs TLS or an explicit --insecure-http,
// since passwords and contacts would cross the network readable.
TEST(EndpointTls, PlainHttpOnlyOnLoopbackUnlessAskedFor)
{
    CTempFolder folder;
    // Port 0 lets the system choose a free one, so a refusal cannot be due to a port in use. A
    // host name is refused as well as the addresses, since it may resolve to something other than
    // loopback.
    for (const char* listen : {"0.0.0.0:0", "10.20.30.40:0", "[::]:0", "example.org:0"}) {
        std::string output;
        // The command has to end by itself with status 2; if it started serving, it would not
        // return.
        EXPECT_EQ(RunCommand({ORRINDALE_SERVER_BINARY, "serve", "--db", "sqlite:" + folder.File("plain.db"),
                              "--listen", listen},
                             &output),
                  2)
            << listen;
        EXPECT_NE(output.find("reachable from other machines"), std::string::npos) << listen << ": " << output;
    }

    std::string output;
    ASSERT_TRUE(MakeTestCertificate(folder.Path(), "IP:127.0.0.1", &output)) << output;
    // An explicit permission, TLS in place of plain HTTP, and a second loopback address: the check
    // covers the whole 127 range and not just its first address.
    const std::vector<std::vector<std::string>> allowed = {
        {"--listen", "0.0.0.0:0", "--insecure-http"},
        {"--listen", "0.0.0.0:0", "--tls-cert", folder.File("cert.pem"), "--tls-key", folder.File("key.pem")},
        {"--listen", "127.0.0.2:0"},
    };
    for (const auto& arguments : allowed) {
        std::vector<std::string> command = {"--db", "sqlite:" + folder.File("plain.db")};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Destroyed at the end of each round, before the next one opens the same database file.
        CServerProcess endpoint(command);
        EXPECT_TRUE(endpoint.Running()) << arguments[1] << " " << arguments.back();
    }
}

// The endpoint starts while MariaDB is down, answers 503 and logs its attempts, and serves with
// its schema created once the server is up, without a restart of its own.
TEST(EndpointOutage, StartsWhileMariaDbIsDown)
{
    // Started once to get an address for it and then stopped, so that the endpoint is given a
    // target that is valid but not answering yet.
    CMariaDbServer mariadb;
    ASSERT_TRUE(mariadb.Running()) << mariadb.Error();
    const std::string target = mariadb.Target("orrindale_late");
    mariadb.Stop();
    CTempFolder folder;
    setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
    // The wrapper script copies standard error to a file, so the log can be read while the
    // endpoint is still running.
    CServerProcess endpoint({"--db", target, "--threads", "2"}, WrappedServer(folder));
    unsetenv("ORRINDALE_DB_PASSWORD");
    // The process has to count as running, and so accept connections, although it has no database
    // yet.
    ASSERT_TRUE(endpoint.Running());
    const std::string count = ProbeBody();
    HttpAnswer answer = HttpRequest(endpoint.Port(), "POST", kPostPath, count);
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.body.find("Please try again shortly."), std::string::npos) << answer.body;
    const std::string stderrLog = folder.File("stderr.log");
    // Waits up to 100 * 100 ms = 10 seconds until the second attempt is logged. This guarantees
    // two failed attempts before the database comes up, on which the check for at least three in
    // all rests.
    for (int i = 0; i < 100 && CTempFolder::Read(stderrLog).find("(attempt 2)") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_TRUE(mariadb.Start()) << mariadb.Error();
    // Up to 60 * 250 ms = 15 seconds, because the endpoint reconnects at its own intervals and not
    // at the moment of a request.
    for (int i = 0; i < 60 && answer.status != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        answer = HttpRequest(endpoint.Port(), "POST", kPostPath, count);
    }
    ASSERT_EQ(answer.status, 200) << answer.body;
    // An empty array and not an error, so the table already exists: the schema was created after
    // the late connection.
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":[]}");
    setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
    // Starts a process of its own that needs the database password, hence the variable around it.
    EXPECT_TRUE(CreateEndpointAccount(target, "late", Password(7), 7));
    unsetenv("ORRINDALE_DB_PASSWORD");
    const std::string insert =
        envelope::MakeRequestBody("INSERT", ContactInsert("late-1", 7, "Late", "Start"));
    EXPECT_EQ(HttpRequest(endpoint.Port(), "POST", kPostPath, insert, Bearer(LogInToken(endpoint.Port(), "late", Password(7))))
                  .status,
              200);
    EXPECT_EQ(endpoint.Stop(), 0);

    // One line for each attempt, the failed ones with the time to the next.
    const std::string log = CTempFolder::Read(stderrLog);
    std::smatch reached;
    // The number in brackets is the attempt that succeeded; the checks below are built on it.
    ASSERT_TRUE(
        std::regex_search(log, reached, std::regex("the database is reachable \\(attempt ([0-9]+)\\)")))
        << log;
    const int attempts = std::stoi(reached[1]);
    EXPECT_GE(attempts, 3) << log;
    // If the third attempt succeeded, attempts 1 and 2 must each have a line saying that they
    // failed, and there may be no attempt 4.
    for (int i = 1; i < attempts; ++i)
        EXPECT_NE(log.find("cannot be reached (attempt " + std::to_string(i) + "): "), std::string::npos)
            << log;
    EXPECT_EQ(log.find("(attempt " + std::to_string(attempts + 1) + ")"), std::string::npos) << log;
    // The reasons for the failed attempts are logged without the database password.
    EXPECT_EQ(log.find("test-pass-1"), std::string::npos);
}

// Only TLS 1.2 suites with forward secrecy and authenticated encryption are offered.
TEST(EndpointTls, RefusesSuitesWithoutForwardSecrecyOrWithCbc)
{
    CTempFolder folder;
    std::string output;
    // An RSA certificate: with it a server could also offer suites without forward secrecy.
    ASSERT_EQ(RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                          "/CN=orrindale-test", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                          folder.File("key.pem"), "-out", folder.File("cert.pem")},
                         &output),
              0)
        << output;
    // An RSA key works with the ECDHE-RSA suites as well as the old ones, so a refusal below is
    // due to the endpoint's choice and not to the kind of certificate.
    CServerProcess endpoint({"--db", "sqlite:" + folder.File("tls.db"), "--tls-cert", folder.File("cert.pem"),
                             "--tls-key", folder.File("key.pem"), "--quiet"});
    ASSERT_TRUE(endpoint.Running());
    struct Row {
        std::vector<std::string> client;
        // The suite that s_client must report when the connection succeeds.
        std::string agreed; // empty: the handshake must fail
    };
    // The refused rows are RSA key exchange with CBC and with GCM, ECDHE with CBC in two forms,
    // and TLS 1.1. For the last one the client lowers its own security level, so that it does
    // offer the old version and the refusal comes from the server. Each accepted TLS 1.2 row
    // offers one suite, so the agreed one is known beforehand.
    const Row rows[] = {
        {{"-tls1_2", "-cipher", "AES128-SHA"}, ""},
        {{"-tls1_2", "-cipher", "AES256-GCM-SHA384"}, ""},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA"}, ""},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES256-SHA384"}, ""},
        {{"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}, ""},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, "ECDHE-RSA-AES128-GCM-SHA256"},
        {{"-tls1_2", "-cipher", "ECDHE-RSA-CHACHA20-POLY1305"}, "ECDHE-RSA-CHACHA20-POLY1305"},
        {{"-tls1_3"}, "TLS_AES_256_GCM_SHA384"},
    };
    for (const Row& row : rows) {
        std::vector<std::string> command = {"openssl", "s_client", "-connect",
                                            "127.0.0.1:" + std::to_string(endpoint.Port())};
        command.insert(command.end(), row.client.begin(), row.client.end());
        // s_client ends with a status other than 0 when the handshake fails, which is what the
        // rows without an agreed suite expect.
        const int status = RunCommand(command, &output);
        if (row.agreed.empty()) {
            EXPECT_NE(status, 0) << row.client.back() << "\n" << output;
        } else {
            EXPECT_EQ(status, 0) << output;
            EXPECT_NE(output.find("Cipher is " + row.agreed), std::string::npos) << output;
        }
    }
    EXPECT_EQ(endpoint.Stop(), 0);
}

// Symbolic links in the data root are followed only while the real path stays inside the real
// root; leaving it is refused like "..". The root itself may be a link.
TEST(EndpointFiles, SymbolicLinksStayInsideTheDataRoot)
{
    CTempFolder folder;
    // The order matters: "data" has to exist before "data/sub" can be made in it.
    for (const char* sub : {"data", "data/sub", "outside", "data-sibling"})
        ASSERT_EQ(mkdir(folder.File(sub).c_str(), 0755), 0);
    folder.Write("data/inside.txt", "inside");
    folder.Write("data/sub/nested.txt", "nested");
    folder.Write("outside/secret.txt", "secret");
    folder.Write("data-sibling/secret.txt", "secret");
    // The first text is what the link points to, the second where it is created. A relative target
    // is resolved from the directory of the link, so "../outside" in data leads to the folder next
    // to it.
    const std::pair<const char*, const char*> links[] = {
        {"data", "root-link"},
        {"inside.txt", "data/to-inside.txt"},
        {"sub", "data/to-sub"},
        {"../outside/secret.txt", "data/to-secret.txt"},
        {"../outside", "data/to-outside"},
        {"../data-sibling/secret.txt", "data/to-sibling.txt"}, // shares the root's name as a prefix
        {"/etc/hostname", "data/to-absolute"},
    };
    for (const auto& link : links)
        ASSERT_EQ(symlink(link.first, folder.File(link.second).c_str()), 0) << link.second;
    // The root is given as a link. The endpoint has to resolve it before comparing paths, or the
    // real path of each file would appear to lie outside.
    CServerProcess endpoint(
        {"--db", "sqlite:" + folder.File("files.db"), "--data-root", folder.File("root-link")});
    ASSERT_TRUE(endpoint.Running());
    struct Row {
        std::string target;
        int status;
        std::string body;
    };
    // The first three lead to files inside the root, the next four to existing files outside it.
    // The last one goes through a link to the outside but names nothing that exists, and is
    // answered as missing. The sibling folder would pass a comparison that forgets the slash after
    // the root's name.
    const Row rows[] = {
        {"/Fennick/inside.txt", 200, "inside"},
        {"/Fennick/to-inside.txt", 200, "inside"},
        {"/Fennick/to-sub/nested.txt", 200, "nested"},
        {"/Fennick/to-secret.txt", 403, ""},
        {"/Fennick/to-outside/secret.txt", 403, ""},
        {"/Fennick/to-sibling.txt", 403, ""},
        {"/Fennick/to-absolute", 403, ""},
        {"/Fennick/to-outside/missing.txt", 404, ""},
    };
    for (const Row& row : rows) {
        HttpAnswer answer = HttpRequest(endpoint.Port(), "GET", row.target);
        EXPECT_EQ(answer.status, row.status) << row.target;
        if (row.status == 200)
            EXPECT_EQ(answer.body, row.body);
        else
            EXPECT_NE(answer.body.find("<div id=\"container\">"), std::string::npos) << row.target;
    }
    EXPECT_EQ(endpoint.Stop(), 0);
}

// Nothing taken from a request can add or break a line of the access log.
TEST(EndpointLog, RequestTextCannotForgeLines)
{
    CTempFolder folder;
    CServerProcess endpoint({"--db", "sqlite:" + folder.File("log.db")});
    ASSERT_TRUE(endpoint.Running());
    const int port = endpoint.Port();
    const std::string sql = "SELECT COUNT(*) as total FROM tallowpine_users";
    // The line break sits in the kind, which the log prints. The statement itself has an accepted
    // form, so the 400 is due to the kind.
    EXPECT_EQ(HttpRequest(port, "POST", kPostPath, envelope::MakeRequestBody("QUERY\nFAKE LINE", sql)).status,
              400);
    EXPECT_EQ(
        HttpRequest(port, "POST", kPostPath, envelope::MakeRequestBody("COUNT\r\nFAKE LINE", sql)).status,
        400);
    // In the first text a real line break cuts the request line short, in the second it is
    // percent-encoded and followed by bytes outside ASCII, a quote and a backslash. The literal is
    // split after \x85 because the F and A that follow are hexadecimal digits and would be read as
    // part of the escape.
    const std::string raws[] = {
        "GET /Fennick/a\r\nFAKE LINE HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /Fennick/a%0d%0aFAKE\xc2\x85"
        "FAKE\"x\\ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
    };
    for (const std::string& raw : raws)
        EXPECT_NE(RawExchange(port, raw, 2000).find("HTTP/1.1 4"), std::string::npos);
    EXPECT_EQ(endpoint.Stop(), 0);

    const std::string log = endpoint.AccessLog();
    std::istringstream lines(log);
    // The request is the one field in quotes, and the pattern allows no quote inside it, so a
    // quote that got through would break the match.
    const std::regex shape(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \S+ "[^"]*" \d+ \d+ [0-9.]+ms( kind=\S+)?( table=\S+)?)");
    int count = 0;
    // Counts the lines as it goes; a line break from a request would show as a line of the wrong
    // shape and as a wrong total.
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        // Printable ASCII from the space to the tilde; control characters and bytes above 127 have
        // to be written in another form.
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            << line;
    }
    // Two posts and two raw requests, with one line for each, including the one that could not be
    // parsed.
    EXPECT_EQ(count, 4) << log;
    size_t unknownKinds = 0;
    // Both odd kinds are logged as a question mark. The line break in the searched text makes sure
    // that nothing follows it on the line.
    for (size_t at = log.find(" kind=?\n"); at != std::string::npos; at = log.find(" kind=?\n", at + 1))
        ++unknownKinds;
    EXPECT_EQ(unknownKinds, 2u) << log;
    // Percent-encoded text is logged as it was sent, undecoded. The raw bytes, the quote and the
    // backslash each become \x with two hexadecimal digits, so the log stays unambiguous.
    EXPECT_NE(log.find("/Fennick/a%0d%0aFAKE\\xc2\\x85FAKE\\x22x\\x5c"), std::string::npos) << log;
}

// The endpoint raises its open-file limit as far as it may; after accept fails for want of file
// descriptors all the same, it accepts again once some are free.
TEST(EndpointConnections, AcceptingResumesAfterRunningOutOfFiles)
{
    CTempFolder folder;
    // prlimit sets the soft limit to 32 and the hard limit to 80, so the endpoint can raise its
    // own limit to 80 and no further.
    CServerProcess endpoint({"--db", "sqlite:" + folder.File("files.db"), "--threads", "2"},
                            WrappedServer(folder, "prlimit --nofile=32:80 --"));
    ASSERT_TRUE(endpoint.Running());
    // Works because the script execs the server, which keeps the id that the script has written;
    // the line break after it is cut off.
    std::string pid = CTempFolder::Read(folder.File("pid"));
    pid = pid.substr(0, pid.find('\n'));
    const std::string limits = CTempFolder::Read("/proc/" + pid + "/limits");
    EXPECT_TRUE(std::regex_search(limits, std::regex("Max open files +80 +80 "))) << limits;
    const int port = endpoint.Port();
    const std::string count = ProbeBody();
    ASSERT_NE(RequestAndClose(port, count).find("HTTP/1.1 200"), std::string::npos);

    std::vector<int> idle;
    // 120 connections are more than the 80 files the process may open. The connects succeed even
    // so, because the kernel completes them in the listen queue before the endpoint accepts them.
    for (int i = 0; i < 120; ++i) {
        const int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    EXPECT_EQ(RawExchange(port, "GET /Fennick/x HTTP/1.1\r\nHost: x\r\n\r\n", 1000), ""); // not accepted
    // Closing them is what frees descriptors in the endpoint, once it notices the ends. The
    // request below has to be served after that without a new start.
    for (int fd : idle)
        close(fd);
    EXPECT_NE(RequestAndClose(port, count).find("HTTP/1.1 200"), std::string::npos);
    EXPECT_EQ(endpoint.Stop(), 0);
    // Checks that the lack of files was really reached; otherwise the test could pass with the
    // limit set too high.
    const std::string log = CTempFolder::Read(folder.File("stderr.log"));
    EXPECT_NE(log.find("cannot accept a connection: Too many open files"), std::string::npos) << log;
    EXPECT_NE(log.find("accepting connections again"), std::string::npos) << log;
}

// At the connection cap the connections idle longest are closed first, and new ones are served.
TEST(EndpointConnections, CapClosesTheOldestIdleConnections)
{
    CTempFolder folder;
    // Six idle connections against a cap of four, so the fifth and the sixth can come in just when
    // older ones are closed.
    CServerProcess endpoint({"--db", "sqlite:" + folder.File("cap.db"), "--max-connections", "4"});
    ASSERT_TRUE(endpoint.Running());
    const int port = endpoint.Port();
    std::vector<int> idle;
    for (int i = 0; i < 6; ++i) {
        idle.push_back(ConnectLoopback(port));
        ASSERT_GE(idle.back(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // accepted in this order
    }
    const std::string count = ProbeBody();
    // Takes a slot itself and so pushes out one more idle connection, the third.
    EXPECT_NE(RequestAndClose(port, count).find("HTTP/1.1 200"), std::string::npos);
    // Two made room for the fifth and sixth, one for the request.
    for (size_t i = 0; i < idle.size(); ++i)
        EXPECT_EQ(ClosedByPeer(idle[i], i < 3 ? 3000 : 200), i < 3) << "connection " << i;
    // A connection kept open still gets its answer.
    const std::string request =
        "POST /api/example/jsondata HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(count.size()) +
        "\r\n\r\n" + count;
    // Connection 5 is the newest and must have survived. MSG_NOSIGNAL turns a write to a closed
    // connection into an error; without it the signal SIGPIPE would end the whole test program.
    ASSERT_EQ(send(idle[5], request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    pollfd wait = {idle[5], POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 3000), 1);
    // Zeroed and read with one byte less than its size, so the text is terminated however much
    // arrives. The status line at the start is all that is compared.
    char answer[64] = {};
    ASSERT_GT(recv(idle[5], answer, sizeof(answer) - 1, 0), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The three that the endpoint closed are still open descriptors on this side and have to be
    // closed too.
    for (int fd : idle)
        close(fd);
    EXPECT_EQ(endpoint.Stop(), 0);
}
