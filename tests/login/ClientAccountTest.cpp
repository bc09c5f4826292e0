#include "LoginTestSupport.h"
#include "login/CClientAccount.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

class ClientAccountTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_endpoint.Running()); }

    CLoginEndpoint m_endpoint;
};

// Random numbers in the order given, then 1000 + n.
CClientAccount::RandomSource Sequence(std::vector<uint32_t> values)
{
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
    const Case cases[] = {
        {nullptr, CClientAccount::Mode::Registration},
        {"0b5cfa6e-5b8e-4c64-9f61-8f5b3b8e0c11", CClientAccount::Mode::Registration},
        {clsid.c_str(), CClientAccount::Mode::Login},
    };
    for (const Case& c : cases) {
        if (c.stored)
            m_endpoint.StoreClsid(c.stored);
        CUserAccountsTable table;
        CClientAccount client(table);
        const CClientAccount::Opening opening = client.Open();
        EXPECT_EQ(opening.mode, c.mode) << (c.stored ? c.stored : "(none)");
        if (c.mode == CClientAccount::Mode::Login) {
            ASSERT_EQ(opening.rows.size(), 1u);
            EXPECT_EQ(opening.rows.begin()->first, " 00000001 ");
            EXPECT_STREQ(opening.rows.begin()->second.username, "ann");
            EXPECT_EQ(opening.rows.begin()->second.user_id, 7u);
            EXPECT_TRUE(CClientAccount::CheckPassword(opening.rows, "Ann's secret"));
            EXPECT_FALSE(CClientAccount::CheckPassword(opening.rows, "ann's secret"));
            EXPECT_FALSE(CClientAccount::CheckPassword(opening.rows, ""));
        }
    }

    // The server goes away: the lookup fails with a message that says what to check.
    m_endpoint.Stop();
    CUserAccountsTable table;
    CClientAccount client(table);
    const CClientAccount::Opening opening = client.Open();
    EXPECT_EQ(opening.mode, CClientAccount::Mode::LookupFailed);
    EXPECT_TRUE(opening.rows.empty());
    EXPECT_NE(opening.error.find("AppConfig.ini"), std::string::npos) << opening.error;
}

TEST_F(ClientAccountTest, RegistrationStoresAHashedAccountAndBindsTheClient)
{
    m_endpoint.CreateAccount("taken", "x", 7);
    CUserAccountsTable table;
    CClientAccount client(table);
    CClientAccount::NewAccount input{"carol", "Carol's pass 'quoted'", "carol@example.org", ""};
    std::string clsid, error;
    uint32_t userId = 0;
    // 7 is in use, 0 is never taken, 0x80000007 is cut to 7: the first free draw is 1234.
    ASSERT_TRUE(client.Register(input, clsid, userId, error, Sequence({7, 0, 0x80000007u, 1234}))) << error;
    EXPECT_EQ(userId, 1234u);
    EXPECT_TRUE(std::regex_match(clsid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << clsid;
    EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), clsid);

    const CClientAccount::Opening opening = CClientAccount(table).Open();
    ASSERT_EQ(opening.mode, CClientAccount::Mode::Login);
    const UserAccount& stored = opening.rows.begin()->second;
    EXPECT_STREQ(stored.username, "carol");
    EXPECT_STREQ(stored.email, "carol@example.org");
    EXPECT_EQ(stored.user_id, 1234u);
    EXPECT_EQ(std::string(stored.password).rfind("pbkdf2_sha256$", 0), 0u);
    EXPECT_TRUE(CClientAccount::CheckPassword(opening.rows, input.password));

    // Without a random source of its own the id is drawn below 2^31 and is not 0.
    m_endpoint.StoreClsid("");
    CClientAccount::NewAccount nameOnly{"frank", "", "", ""};
    ASSERT_TRUE(client.Register(nameOnly, clsid, userId, error)) << error;
    EXPECT_GT(userId, 0u);
    EXPECT_LT(userId, 0x80000000u);
}

TEST_F(ClientAccountTest, RegistrationFailuresStoreNothing)
{
    CUserAccountsTable table;
    CClientAccount client(table);
    std::string clsid, error;
    uint32_t userId = 0;

    CClientAccount::NewAccount tooLong{std::string(41, 'n'), "p", "", ""};
    EXPECT_FALSE(client.Register(tooLong, clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("User ID takes at most 40 characters"), std::string::npos) << error;
    EXPECT_FALSE(client.Register({"", "p", "", ""}, clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("enter a user name"), std::string::npos) << error;

    // Every draw collides.
    m_endpoint.CreateAccount("taken", "x", 7);
    EXPECT_FALSE(client.Register({"dave", "p", "", ""}, clsid, userId, error, [] { return 7u; }));
    EXPECT_NE(error.find("No free user number"), std::string::npos) << error;

    // The user name is taken: the server refuses the insert.
    EXPECT_FALSE(client.Register({"taken", "p", "", ""}, clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("The server did not create the account: "), std::string::npos) << error;

    m_endpoint.Stop();
    EXPECT_FALSE(client.Register({"erin", "p", "", ""}, clsid, userId, error, Sequence({})));
    EXPECT_NE(error.find("Check the network connection"), std::string::npos) << error;
    EXPECT_EQ(m_endpoint.Setting(CClientAccount::kSection, CClientAccount::kClsidKey), "Error");
}
