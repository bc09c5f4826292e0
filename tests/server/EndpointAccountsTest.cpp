#include "remotedb/AutCodeUser.h"
#include "security/Cipher.h"
#include "security/PasswordHash.h"
#include "server/Database.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pt = boost::property_tree;

namespace {

const char kPostPath[] = "//api//example//jsondata";

pt::ptree ParseJson(const std::string& text)
{
    pt::ptree tree;
    std::istringstream in(text);
    pt::read_json(in, tree);
    return tree;
}

// A registration insert as the client composes it.
std::string Registration(const std::string& clsid, unsigned userId, const std::string& username,
                         const std::string& email = "a@example.org", const std::string& mobile = "123")
{
    return " INSERT INTO tallowpine_users( CLSID, user_id, username, password, email, mobnumber, gpsloc, "
           "User_reg_date, server_cfg_file)  values( '" +
           clsid + "'," + std::to_string(userId) + ",  '" + username + "','pw-" + username + "','" + email + "','" +
           mobile + "','','','') ";
}

std::string Count(unsigned owner)
{
    return envelope::MakeRequestBody("COUNT", "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=" +
                                                  std::to_string(owner));
}

// An endpoint on SQLite or on a private MariaDB, with the administration command and the database
// itself at hand.
class AccountsTest : public ::testing::TestWithParam<std::string> {
protected:
    void Start(std::vector<std::string> arguments = {})
    {
        if (GetParam() == "mariadb") {
            m_mariadb = std::make_unique<CMariaDbServer>();
            ASSERT_TRUE(m_mariadb->Running()) << m_mariadb->Error();
            m_target = m_mariadb->Target("orrindale_accounts");
            setenv("ORRINDALE_DB_PASSWORD", "test-pass-1", 1);
        } else {
            m_target = "sqlite:" + m_folder.File("accounts.db");
        }
        arguments.insert(arguments.end(), {"--db", m_target, "--threads", "4"});
        m_server = std::make_unique<CServerProcess>(arguments);
        ASSERT_TRUE(m_server->Running());
    }

    void TearDown() override
    {
        m_direct.reset();
        if (m_server) {
            EXPECT_EQ(m_server->Stop(), 0);
        }
        unsetenv("ORRINDALE_DB_PASSWORD");
    }

    int Port() const { return m_server->Port(); }

    std::string Admin(const std::vector<std::string>& arguments, const std::string& input = "", int expected = 0)
    {
        std::vector<std::string> command = {ORRINDALE_SERVER_BINARY};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.insert(command.end(), {"--db", m_target});
        std::string output;
        EXPECT_EQ(RunCommand(command, &output, input), expected) << output;
        return output;
    }

    void CreateAccount(const std::string& name, unsigned userId)
    {
        Admin({"create-account", "--username", name, "--user-id", std::to_string(userId)}, "pw-" + name + "\n");
    }

    server::IDatabase& Direct()
    {
        std::string error;
        if (!m_direct)
            m_direct = server::OpenDatabase(m_target, "test-pass-1", 1, error);
        EXPECT_TRUE(m_direct) << error;
        return *m_direct;
    }

    void Execute(const std::string& sql, const std::vector<server::SqlValue>& values = {})
    {
        long long affected = 0;
        server::DbError failure;
        EXPECT_TRUE(Direct().Execute(sql, values, affected, failure)) << sql << ": " << failure.detail;
    }

    std::string StoredPassword(unsigned userId)
    {
        server::DbRows rows;
        server::DbError failure;
        EXPECT_TRUE(Direct().Query("SELECT password FROM tallowpine_users WHERE user_id = " + std::to_string(userId),
                                   {}, rows, failure));
        return rows.empty() ? std::string() : rows[0][0];
    }

    HttpAnswer Post(const std::string& body, const std::string& token = "")
    {
        return HttpRequest(Port(), "POST", kPostPath, body, Bearer(token));
    }

    CTempFolder m_folder;
    std::unique_ptr<CMariaDbServer> m_mariadb;
    std::string m_target;
    std::unique_ptr<CServerProcess> m_server;
    std::unique_ptr<server::IDatabase> m_direct;
};

server::SqlValue Text(const std::string& text)
{
    server::SqlValue value;
    value.text = text;
    return value;
}

} // namespace

// Every spelling of a name that reaches the account (as the database compares names) counts
// against the one account: five wrong guesses in five spellings, each from an address of its own,
// make the sixth attempt in a further spelling from a further address wait.
TEST_P(AccountsTest, SpellingsOfOneNameShareOneFailureCount)
{
    Start({"--login-delay", "60000"});
    CreateAccount("alice", 31);
    std::vector<std::string> spellings = {"alice", "Alice", "ALICE", "aLiCe", "alicE"};
    if (GetParam() == "mariadb") // also accents and trailing blanks
        spellings = {"Alice", "alice   ", "\xc3\xa0lice", "AL\xc3\x8d" "CE", "\xc3\xa1lic\xc3\xa9 "};
    for (size_t i = 0; i < spellings.size(); ++i)
        EXPECT_EQ(LogInRequest(Port(), spellings[i], "wrong", "127.0.0." + std::to_string(10 + i)).status, 401)
            << spellings[i];
    const HttpAnswer sixth = LogInRequest(Port(), "ALICE", "pw-alice", "127.0.0.20");
    EXPECT_EQ(sixth.status, 429) << sixth.body;
    EXPECT_NE(sixth.body.find("Too many failed logins"), std::string::npos) << sixth.body;
    EXPECT_FALSE(sixth.retryAfter.empty());
    // Another account is not held up from a fresh address.
    CreateAccount("bruno", 32);
    EXPECT_EQ(LogInToken(Port(), "bruno", "pw-bruno").size(), 64u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountsTest, ::testing::Values("sqlite", "mariadb"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

class AccountsSqliteTest : public AccountsTest {};

// Logging into one's own account between guesses does not clear the address's failures; attempts
// sent at once are counted as they start, so a burst of 16 gets no more checks than 16 in a row.
TEST_P(AccountsSqliteTest, OwnLoginsAndBurstsDoNotOutrunTheThrottle)
{
    Start({"--login-delay", "60000"});
    CreateAccount("attacker", 41);
    CreateAccount("victim", 42);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LogInRequest(Port(), "victim", "guess-" + std::to_string(i), "127.0.0.2").status, 401) << i;
    EXPECT_EQ(LogInRequest(Port(), "attacker", "pw-attacker", "127.0.0.2").status, 200);
    EXPECT_EQ(LogInRequest(Port(), "someone", "guess", "127.0.0.2").status, 401); // the address's fifth
    EXPECT_EQ(LogInRequest(Port(), "attacker", "pw-attacker", "127.0.0.2").status, 429);
    // The account's own failures are cleared by its owner's login from elsewhere.
    EXPECT_EQ(LogInRequest(Port(), "victim", "pw-victim", "127.0.0.3").status, 200);

    std::vector<std::thread> burst;
    std::vector<int> statuses(16);
    for (size_t i = 0; i < statuses.size(); ++i)
        burst.emplace_back([&, i] { statuses[i] = LogInRequest(Port(), "victim", "burst", "127.0.0.4").status; });
    for (std::thread& thread : burst)
        thread.join();
    const auto checked = std::count(statuses.begin(), statuses.end(), 401);
    EXPECT_LE(checked, 5);
    EXPECT_EQ(checked + std::count(statuses.begin(), statuses.end(), 429), 16);
}

// Successful logins are limited too, per account and per address, with the wait in Retry-After.
TEST_P(AccountsSqliteTest, SuccessfulLoginsArePaced)
{
    Start({"--logins-per-minute", "3"});
    CreateAccount("carol", 51);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(LogInRequest(Port(), "carol", "pw-carol").status, 200) << i;
    const HttpAnswer fourth = LogInRequest(Port(), "carol", "pw-carol");
    EXPECT_EQ(fourth.status, 429);
    EXPECT_NE(fourth.body.find("Too many logins"), std::string::npos) << fourth.body;
    EXPECT_GE(std::stoi(fourth.retryAfter.empty() ? "0" : fourth.retryAfter), 50);
}

// A stored hash with another work factor is replaced at the next login by one with the endpoint's
// own; ready-made hashes at registration are taken only near that work factor.
TEST_P(AccountsSqliteTest, HashesAreBroughtToTheEndpointsWorkFactor)
{
    Start();
    CreateAccount("dora", 61);
    Execute("UPDATE tallowpine_users SET password = :p0 WHERE user_id = 61", {Text(password::Hash("pw-dora", 20000))});
    EXPECT_EQ(password::Iterations(StoredPassword(61)), 20000u);
    EXPECT_EQ(LogInToken(Port(), "dora", "pw-dora").size(), 64u);
    EXPECT_EQ(password::Iterations(StoredPassword(61)), password::kWorkFactor);
    EXPECT_TRUE(password::Verify("pw-dora", StoredPassword(61)));

    const std::string own = password::Hash("pw-erin");
    std::string body = Registration("e-1", 62, "erin");
    body.replace(body.find("pw-erin"), 7, own);
    EXPECT_EQ(Post(envelope::MakeRequestBody("INSERT", body)).status, 200);
    EXPECT_EQ(StoredPassword(62), own);
}

// Before login nothing lists accounts: a look-up by name or by number is refused, and one by the
// client's CLSID gives of the user configuration only what the login window needs. With the
// session, the account's own row has the whole document.
TEST_P(AccountsSqliteTest, NothingIsListedBeforeLogin)
{
    Start();
    CreateAccount("frank", 71);
    const std::string configuration =
        R"({"Apps":[{"APP_UUID":"3feeb4f4-dd36-4877-83aa-cad73ec35a28","APP_SERVER_FOLDER":"http://x/f",)"
        R"("TABS":[{"TAB_UUID":"a161c378-dd04-4e0a-8e6c-b09df2560057","TAB_ACTIVE":"YES"}],"SECRET_NOTE":"s3",)"
        R"("APPLANGUAGE":[{"Localfolder":"L","Remotefolder":"R","RemotefileName":"a.json","LocalfileName":"b.json"}]},)"
        R"({"APP_UUID":"other","APP_SERVER_FOLDER":"http://y","TABS":[]}]})";
    Admin({"set-user-config", "--username", "frank", "--file", m_folder.Write("user.json", configuration)});
    server::DbRows rows;
    server::DbError failure;
    ASSERT_TRUE(Direct().Query("SELECT CLSID FROM tallowpine_users WHERE user_id = 71", {}, rows, failure));
    const std::string clsid = rows.at(0).at(0);

    for (const std::string& lookup :
         {std::string(" SELECT * FROM tallowpine_users where  username    ='frank'; "),
          std::string(" SELECT * FROM tallowpine_users where  user_id    ='71'; "),
          std::string(" SELECT * FROM tallowpine_users where  CLSID    like '%'; ")}) {
        const HttpAnswer answer = Post(envelope::MakeRequestBody("QUERY", lookup));
        EXPECT_EQ(answer.status, 401) << lookup;
        EXPECT_EQ(answer.body.find("frank"), std::string::npos) << answer.body;
    }
    HttpAnswer answer =
        Post(envelope::MakeRequestBody("QUERY", " SELECT * FROM tallowpine_users where  CLSID    ='" + clsid + "'; "));
    ASSERT_EQ(answer.status, 200) << answer.body;
    const pt::ptree row = ParseJson(answer.body).get_child("AUTOCODE").begin()->second;
    EXPECT_EQ(row.get<std::string>("username"), "frank");
    std::string plain, error;
    ASSERT_TRUE(Cipher::GetInstance()->DecryptForUser(row.get<std::string>("gui_attribute"), 71, 0, true, plain, error));
    EXPECT_EQ(plain, R"({"Apps":[{"APP_UUID":"3feeb4f4-dd36-4877-83aa-cad73ec35a28","APP_SERVER_FOLDER":"http://x/f",)"
                     R"("APPLANGUAGE":[{"Localfolder":"L","Remotefolder":"R","RemotefileName":"a.json",)"
                     R"("LocalfileName":"b.json"}]},{"APP_UUID":"other","APP_SERVER_FOLDER":"http://y"}]})");

    const std::string token = LogInToken(Port(), "frank", "pw-frank");
    answer = Post(envelope::MakeRequestBody("QUERY", " SELECT * FROM tallowpine_users where  user_id    ='71'; "), token);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const pt::ptree own = ParseJson(answer.body).get_child("AUTOCODE").begin()->second;
    ASSERT_TRUE(Cipher::GetInstance()->DecryptForUser(own.get<std::string>("gui_attribute"), 71, 0, true, plain, error));
    EXPECT_EQ(plain, configuration);
}

// A registered account gets the configuration of a new account: the file location as the client
// reached it (its Host, or the listening address for a Host that is not a plain name), the
// language list while the data root holds it, and the same place as its server folder. An insert
// that brings its own configuration keeps it.
TEST_P(AccountsSqliteTest, RegisteredAccountsGetTheDefaultConfiguration)
{
    CTempFolder data;
    mkdir(data.File("UserAppLanguage").c_str(), 0700);
    const std::string list = data.Write("UserAppLanguage/UserAppLanguage.json", "{\"UserAppLanguage\": []}");
    Start({"--data-root", data.Path(), "--file-path", "//Files"});
    const auto stored = [this](unsigned userId) {
        server::DbRows rows;
        server::DbError failure;
        EXPECT_TRUE(Direct().Query("SELECT gui_attribute, user_server_folder FROM tallowpine_users WHERE user_id = " +
                                       std::to_string(userId),
                                   {}, rows, failure));
        std::string plain, error;
        if (rows.size() != 1)
            return std::make_pair(plain, std::string());
        EXPECT_TRUE(Cipher::GetInstance()->DecryptForUser(rows[0][0], userId, 0, true, plain, error)) << error;
        return std::make_pair(plain, rows[0][1]);
    };
    const auto configuration = [](const std::string& place, bool languageList) {
        return R"({"Applications":[{"APP_UUID":"3feeb4f4-dd36-4877-83aa-cad73ec35a28","APP_SERVER_FOLDER":")" +
               place + R"(","APPLANGUAGE":[)" +
               (languageList ? R"({"Localfolder":"Window_apps_database\\UserAppLanguage","Remotefolder":)"
                               R"("UserAppLanguage","RemotefileName":"UserAppLanguage.json","LocalfileName":)"
                               R"("UserAppLanguage.json"})"
                             : "") +
               R"(],"TABS":[{"TAB_UUID":"a161c378-dd04-4e0a-8e6c-b09df2560057","TAB_ACTIVE":"YES"},)"
               R"({"TAB_UUID":"6360c9de-ff50-4a54-9553-7c32e3e64074","TAB_ACTIVE":"NO"}]}]})";
    };
    const std::string listening = "http://127.0.0.1:" + std::to_string(Port()) + "/Files";
    struct Case {
        const char* host;
        std::string place;
        bool languageList;
    };
    const Case cases[] = {
        {"contacts.example.org:8443", "http://contacts.example.org:8443/Files", true},
        {"[::1]:8088", "http://[::1]:8088/Files", true},
        {"x\"y", listening, true},
        {"", listening, false}, // after the list was removed
    };
    unsigned userId = 90;
    for (const Case& c : cases) {
        if (!c.languageList)
            std::remove(list.c_str());
        const std::string name = "new" + std::to_string(++userId);
        const HttpAnswer answer = HttpRequest(Port(), "POST", kPostPath,
                                              envelope::MakeRequestBody("INSERT", Registration(name, userId, name)),
                                              {{"Host", c.host}});
        ASSERT_EQ(answer.status, 200) << c.host << ": " << answer.body;
        EXPECT_EQ(stored(userId), std::make_pair(configuration(c.place, c.languageList), c.place)) << c.host;
    }

    const std::string own = Cipher::GetInstance()->EncryptForUser("{\"own\": 1}", 99, 0);
    std::string body = Registration("own", 99, "own");
    body.replace(body.find("server_cfg_file)"), 16, "server_cfg_file, gui_attribute)");
    body.replace(body.rfind(") "), 2, ",'" + own + "') ");
    ASSERT_EQ(Post(envelope::MakeRequestBody("INSERT", body)).status, 200);
    EXPECT_EQ(stored(99).first, "{\"own\": 1}");
}

// Contacts never pass to a new account: a number that still owns contacts is refused like a taken
// one; delete-account removes the account with its contacts and sessions, after which the number
// is free and empty. A session whose account row is gone ends within the session memory's second.
TEST_P(AccountsSqliteTest, DeletedAccountsLeaveNothingBehind)
{
    Start();
    Admin({"seed-contacts", "--owner", "556", "--count", "25"});
    HttpAnswer answer = Post(envelope::MakeRequestBody("INSERT", Registration("o-1", 556, "orphan")));
    EXPECT_EQ(answer.status, 409);
    EXPECT_NE(answer.body.find("user number is already taken"), std::string::npos) << answer.body;

    CreateAccount("gina", 555);
    Admin({"seed-contacts", "--owner", "555", "--count", "25"});
    const std::string token = LogInToken(Port(), "gina", "pw-gina");
    ASSERT_EQ(Post(Count(555), token).body, "{\"AUTOCODE\":{\"total\":25}}");
    const std::string output = Admin({"delete-account", "--username", "GINA"});
    EXPECT_NE(output.find("deleted account GINA (user_id 555): 25 contacts, 1 sessions"), std::string::npos) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Post(Count(555), token).status, 401);
    Admin({"delete-account", "--username", "gina"}, "", 2);

    answer = Post(envelope::MakeRequestBody("INSERT", Registration("g-2", 555, "gina2")));
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::string fresh = LogInToken(Port(), "gina2", "pw-gina2");
    EXPECT_EQ(Post(Count(555), fresh).body, "{\"AUTOCODE\":{\"total\":0}}");

    Execute("DELETE FROM tallowpine_users WHERE user_id = 555");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Post(Count(555), fresh).status, 401);
}

// Registration refuses fields with control characters, blanks at either end or more characters
// than their column holds, with the reason; list-accounts prints one line per account whatever
// an older row holds.
TEST_P(AccountsSqliteTest, AccountFieldsAreClean)
{
    Start();
    struct Row {
        std::string username, email, mobile;
        const char* reason;
    };
    const Row rows[] = {
        {"a\x01" "b", "a@x", "1", "username must not hold control characters"},
        {"a\x7f" "b", "a@x", "1", "username must not hold control characters"},
        {"a\xc2\x85" "b", "a@x", "1", "username must not hold control characters"},
        {"ab", "a@x\nBcc: y", "1", "email must not hold control characters"},
        {"ab", "a@x", "12\t3", "mobnumber must not hold control characters"},
        {" ab", "a@x", "1", "username must not begin or end with white space"},
        {"ab ", "a@x", "1", "username must not begin or end with white space"},
        {"ab\xc2\xa0", "a@x", "1", "username must not begin or end with white space"},
        {"ab", " a@x", "1", "email must not begin or end with white space"},
        {std::string(41, 'n'), "a@x", "1", "username takes at most 40 characters"},
        {"ab", std::string(256, 'e'), "1", "email takes at most 255 characters"},
    };
    for (const Row& row : rows) {
        const HttpAnswer answer =
            Post(envelope::MakeRequestBody("INSERT", Registration("c-1", 81, row.username, row.email, row.mobile)));
        EXPECT_EQ(answer.status, 400) << row.reason;
        EXPECT_NE(answer.body.find(row.reason), std::string::npos) << answer.body;
    }
    EXPECT_EQ(Post(envelope::MakeRequestBody("INSERT", Registration("c-2", 82, "Zo\xc3\xab Ng", "z@x", "+1 2"))).status,
              200);

    Execute("INSERT INTO tallowpine_users (CLSID, user_id, username, password, user_server_folder) VALUES "
            "('old-1', 83, :p0, 'x', :p1)",
            {Text("two\nlines\tand\\more"), Text("folder\r\x1b[2J")});
    const std::string listed = Admin({"list-accounts"});
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3) << listed;
    EXPECT_NE(listed.find("83\ttwo\\x0alines\\x09and\\x5cmore\told-1\t\tfolder\\x0d\\x1b[2J\n"), std::string::npos)
        << listed;
}

// A connection that sent its header and stalls in its body counts as idle for the cap: at a cap
// of 64, 100 such connections do not keep a new request from being answered, and the stalled ones
// are closed by the body deadline.
TEST_P(AccountsSqliteTest, StalledBodiesCannotFillTheConnectionCap)
{
    Start({"--max-connections", "64", "--body-timeout", "2"});
    std::vector<int> stalled;
    const std::string header = "POST /api/example/jsondata HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nab";
    for (int i = 0; i < 100; ++i) {
        const int fd = ConnectLoopback(Port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, header.data(), header.size(), MSG_NOSIGNAL), static_cast<ssize_t>(header.size()));
        stalled.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const HttpAnswer answer = Post(envelope::MakeRequestBody("QUERY", " SELECT * FROM tallowpine_users where  CLSID ='x'; "));
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The last one still waits for its body until the deadline, then is closed.
    pollfd wait = {stalled.back(), POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 0);
    EXPECT_EQ(poll(&wait, 1, 5000), 1);
    char byte;
    EXPECT_LE(recv(stalled.back(), &byte, 1, MSG_DONTWAIT), 0);
    for (int fd : stalled)
        close(fd);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, AccountsSqliteTest, ::testing::Values("sqlite"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
