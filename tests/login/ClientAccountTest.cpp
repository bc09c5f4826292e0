#include "LoginTestSupport.h"
#include "login/CClientAccount.h"
#include "net/CClientSession.h"
#include "remotedb/AutCodeUser.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

class ClientAccountTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against an
    // endpoint that did not start.
    void SetUp() override { ASSERT_TRUE(m_endpoint.Running()); }
    // The session belongs to the process and outlives the fixture; without this a login would
    // still be active in the next test.
    void TearDown() override { CClientSession::GetInstance().Clear(); }

    // The stored value of an account's password, read from the endpoint's database.
    std::string StoredPassword(const std::string& username)
    {
        std::string output;
        // Reads the database file directly, because the rows that come through the endpoint have
        // an empty password. EXPECT is used since ASSERT works only in functions that return void.
        EXPECT_EQ(RunCommand({"sqlite3", m_endpoint.DatabaseFile(),
                              "select password from tallowpine_users where username = '" + username + "'"},
                             &output),
                  0);
        return output;
    }

    CLoginEndpoint m_endpoint;
};

// Registration entries with the password confirmed.
CClientAccount::NewAccount Entries(const std::string& username, const std::string& password = "long-enough-1",
                                   const std::string& email = "")
{
    return {username, password, email, "", password};
}

// Random numbers in the order given, then 1000 + n.
CClientAccount::RandomSource Sequence(std::vector<uint32_t> values)
{
    // The position is behind a shared pointer, so copies of the source continue one common
    // sequence. Sequence({7, 0}) gives 7, 0, then 1002, as the position keeps counting past the
    // list.
    auto next = std::make_shared<size_t>(0);
    return [values, next] { return *next < values.size() ? values[(*next)++] : 1000 + static_cast<uint32_t>((*next)++); };
}

} // namespace

TEST_F(ClientAccountTest, OpeningFollowsTheStoredClsid)
{
    const std::string clsid = m_endpoint.CreateAccount("ann", "Ann's secret", 7);
    struct Case {
        const char* stored; // nullptr: nothing stored
        CClientAccount::Mode mode;
    };
    // The order matters: the cases share one setting, so the case with nothing stored has to come
    // before the two that store an id. The second id is well formed but belongs to no account,
    // which leads to registration just as a missing one does.
    const Case cases[] = {
        {nullptr, CClientAccount::Mode::Registration},
        {"0b5cfa6e-5b8e-4c64-9f61-8f5b3b8e0c11", CClientAccount::Mode::Registration},
        {clsid.c_str(), CClientAccount::Mode::Login},
    };
    for (const Case& c : cases) {
        if (c.stored)
            m_endpoint.StoreClsid(c.stored);
        CEndpointClient endpointClient;
        CUserAccountsTable table(endpointClient);
        CClientAccount client(table);
        const CClientAccount::Opening opening = client.Open();
        EXPECT_EQ(opening.mode, c.mode) << (c.stored ? c.stored : "(none)");
        if (c.mode == CClientAccount::Mode::Login) {
            // Fatal, because begin() of an empty container must not be dereferenced below.
            ASSERT_EQ(opening.rows.size(), 1u);
            // The key is not the user id, which is 7 here, but eight digits with a space at either
            // end.
            EXPECT_EQ(opening.rows.begin()->first, " 00000001 ");
            EXPECT_STREQ(opening.rows.begin()->second.username, "ann");
            EXPECT_EQ(opening.rows.begin()->second.user_id, 7u);
            EXPECT_STREQ(opening.rows.begin()->second.password, "") << "the endpoint keeps it before the login";
        }
    }

    // The server goes away: the lookup fails with a message that says what to check.
    m_endpoint.Stop();
    // The id of the last case is still stored and would lead to Login, so the different mode comes
    // from the missing answer. An outage must not look like an unknown client and start a
    // registration.
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    const CClientAccount::Opening opening = client.Open();
    EXPECT_EQ(opening.mode, CClientAccount::Mode::LookupFailed);
    EXPECT_TRUE(opening.rows.empty());
    EXPECT_NE(opening.error.find("AppConfig.ini"), std::string::npos) << opening.error;
}

// The login opens the process's session and reads the account's own row with it; a refusal leaves
// no session and says why; neither the password nor the token reaches the log.
TEST_F(ClientAccountTest, LogInOpensTheSessionAndReadsTheOwnRow)
{
    m_endpoint.CreateAccount("ann", "Ann's \"secret\" \\ 9", 7);
    m_endpoint.SetUserConfig("ann", m_endpoint.UserConfig());
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    CClientSession& session = CClientSession::GetInstance();
    struct Case {
        const char* username;
        const char* password;
        LoginOutcome outcome;
    };
    // The refusals come first so that no session is open when they are checked, and the success
    // comes last because the code after the loop uses its session. An unknown name gives the same
    // outcome as a wrong password. The quotes and backslash must reach the endpoint unchanged: the
    // first two entries differ from the real login in one digit or in the name alone.
    const Case cases[] = {
        {"ann", "Ann's \"secret\" \\ 8", LoginOutcome::WrongPassword},
        {"nobody", "Ann's \"secret\" \\ 9", LoginOutcome::WrongPassword},
        {"ann", "Ann's \"secret\" \\ 9", LoginOutcome::LoggedIn},
    };
    for (const Case& c : cases) {
        UserAccount account;
        std::string message;
        EXPECT_EQ(client.LogIn(c.username, c.password, account, message), c.outcome) << c.username << message;
        EXPECT_EQ(session.Active(), c.outcome == LoginOutcome::LoggedIn) << c.username;
        if (c.outcome != LoginOutcome::LoggedIn)
            continue;
        EXPECT_EQ(session.UserId(), 7u);
        EXPECT_EQ(account.user_id, 7u);
        EXPECT_STREQ(account.username, "ann");
        EXPECT_EQ(account.user_server_folder, m_endpoint.ServerFolder());
        EXPECT_FALSE(account.gui_attribute.empty());
        EXPECT_STREQ(account.password, "");
    }
    // Copied before the logout, since the old token is sent by hand afterwards.
    const std::string token = session.Token();
    // Fatal, because searching the log for an empty token would find it at position 0 and report a
    // leak that is none.
    ASSERT_EQ(token.size(), 64u);
    const std::string log = ReadProcessLog();
    // Each password tried above contains this word, the wrong one included.
    EXPECT_EQ(log.find("secret"), std::string::npos);
    EXPECT_EQ(log.find(token), std::string::npos);

    // The logout ends the session at the endpoint too: the old token is refused.
    CClientAccount::LogOut(table);
    EXPECT_FALSE(session.Active());
    // The query asks for the account's own row, so the 401 is about the ended token and not about
    // someone else's data.
    EXPECT_EQ(PostWithToken(m_endpoint.Port(), "/api/example/jsondata",
                            envelope::MakeRequestBody("QUERY", "SELECT * FROM tallowpine_users where user_id = 7"),
                            token)
                  .status,
              401);

    m_endpoint.Stop();
    UserAccount account;
    std::string message;
    // The password is the right one, so a lost connection has to be told apart from a refusal.
    EXPECT_EQ(client.LogIn("ann", "Ann's \"secret\" \\ 9", account, message), LoginOutcome::NoAnswer);
    EXPECT_NE(message.find("did not answer"), std::string::npos) << message;
    EXPECT_NE(message.find(m_endpoint.BaseUrl() + "//api//example//login"), std::string::npos) << message;
}

// The name typed is the one that logs in: a login as another account binds the client to it, so
// that the next opening shows that account; a failed one leaves the binding as it was.
TEST_F(ClientAccountTest, LogInWithAnotherAccountsNameBindsTheClientToIt)
{
    const std::string ann = m_endpoint.CreateAccount("ann", "Ann-pass-1", 7);
    const std::string bob = m_endpoint.CreateAccount("bob", "Bob-pass-1", 8);
    m_endpoint.StoreClsid(ann);
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    struct Case {
        const char* username;
        const char* password;
        LoginOutcome outcome;
        const std::string& bound; // afterwards
    };
    const Case cases[] = {
        {"bob", "Ann-pass-1", LoginOutcome::WrongPassword, ann},
        {"bob", "Bob-pass-1", LoginOutcome::LoggedIn, bob},
        {"ANN", "Ann-pass-1", LoginOutcome::LoggedIn, ann}, // the endpoint compares names without case
    };
    for (const Case& c : cases) {
        UserAccount account;
        std::string message;
        EXPECT_EQ(client.LogIn(c.username, c.password, account, message), c.outcome) << c.username << message;
        EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), c.bound) << c.username;
        CClientAccount::LogOut(table);
        const CClientAccount::Opening opening = CClientAccount(table).Open();
        ASSERT_EQ(opening.mode, CClientAccount::Mode::Login) << c.username;
        EXPECT_STREQ(opening.rows.begin()->second.CLSID, c.bound.c_str()) << c.username;
    }
}

TEST_F(ClientAccountTest, RegistrationStoresAHashedAccountAndBindsTheClient)
{
    m_endpoint.CreateAccount("taken", "x", 7);
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    const CClientAccount::NewAccount input = Entries("carol", "Carol's pass 'quoted'", "carol@example.org");
    std::string clsid, error;
    uint32_t userId = 0;
    // 7 is another account's (the endpoint refuses it), 0 is never taken, 0x80000007 is cut to 7:
    // the registration goes on to 1234.
    ASSERT_TRUE(client.Register(input, clsid, userId, error, Sequence({7, 0, 0x80000007u, 1234}))) << error;
    EXPECT_EQ(userId, 1234u);
    EXPECT_TRUE(std::regex_match(clsid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << clsid;
    EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), clsid);
    EXPECT_EQ(StoredPassword("carol").rfind("pbkdf2_sha256$", 0), 0u);

    ASSERT_EQ(CClientAccount(table).Open().mode, CClientAccount::Mode::Login);
    UserAccount stored;
    ASSERT_EQ(client.LogIn("carol", input.password, stored, error), LoginOutcome::LoggedIn) << error;
    EXPECT_STREQ(stored.email, "carol@example.org");
    EXPECT_EQ(stored.user_id, 1234u);
    EXPECT_STREQ(stored.CLSID, clsid.c_str());
    CClientAccount::LogOut(table);

    // Without a random source of its own the id is drawn below 2^31 and is not 0.
    m_endpoint.StoreClsid("");
    ASSERT_TRUE(client.Register(Entries("frank"), clsid, userId, error)) << error;
    EXPECT_GT(userId, 0u);
    EXPECT_LT(userId, 0x80000000u);
}

TEST_F(ClientAccountTest, RegistrationFailuresStoreNothing)
{
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    std::string clsid, error;
    uint32_t userId = 0;

    EXPECT_FALSE(client.Register(Entries(std::string(41, 'n')), clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("User ID takes at most 40 characters"), std::string::npos) << error;
    // Entries the checks refuse are not sent (the endpoint would take them).
    EXPECT_FALSE(client.Register(Entries("short", "7-chars"), clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("at least 8 characters"), std::string::npos) << error;

    // Every draw collides.
    m_endpoint.CreateAccount("taken", "x", 7);
    EXPECT_FALSE(client.Register(Entries("dave"), clsid, userId, error, [] { return 7u; }));
    EXPECT_NE(error.find("No free user number"), std::string::npos) << error;

    // The user name is taken: no other number is tried.
    int draws = 0;
    EXPECT_FALSE(client.Register(Entries("taken"), clsid, userId, error, [&draws] { return 100u + draws++; }));
    EXPECT_EQ(error, envelope::kUserNameTaken);
    EXPECT_EQ(draws, 1);

    m_endpoint.Stop();
    EXPECT_FALSE(client.Register(Entries("erin"), clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("Check the network connection"), std::string::npos) << error;
    EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), "Error");
}

// An endpoint that takes no registrations says so; the user is not asked to correct the entries.
TEST(ClientAccountClosedRegistration, SaysThatTheServerTakesNoAccounts)
{
    CLoginEndpoint endpoint({"--no-registration"});
    ASSERT_TRUE(endpoint.Running());
    CEndpointClient endpointClient;
    CUserAccountsTable table(endpointClient);
    CClientAccount client(table);
    std::string clsid, error;
    uint32_t userId = 0;
    EXPECT_FALSE(client.Register(Entries("gina"), clsid, userId, error, Sequence({})));
    EXPECT_EQ(error.rfind("The server did not create the account: ", 0), 0u) << error;
    EXPECT_EQ(error.find("Correct the entries"), std::string::npos) << error;
    EXPECT_EQ(endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), "Error");
}
