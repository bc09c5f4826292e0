/*
 * Starts a real endpoint on a fresh SQLite file, logs one account in and posts COUNT statements on
 * both sides of the guard's limits. The oversized ones go first and one at exactly the limit goes
 * last, so the final answer shows both where the limit lies and that the same process is still
 * serving.
 */
#include "remotedb/AutCodeUser.h"
#include "server/SqlGuard.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

const char kPostPath[] = "//api//example//jsondata";
const char kCount[] = "SELECT COUNT(*) as total FROM tallowpine_addressbook where user_id=7";

std::string Joined(size_t conditions)
{
    // kCount already holds one condition, so the loop starts at 1: Joined(64) appends 63 more, and
    // Joined(0) gives the same text as Joined(1).
    std::string sql = kCount;
    for (size_t i = 1; i < conditions; ++i)
        sql += " AND user_id=7";
    return sql;
}

} // namespace

// Statements beyond the guard's limits get 400 with the reason on the error page, also one of a
// million conditions that would otherwise take the endpoint seconds and hundreds of megabytes,
// and the endpoint answers the next request as before.
TEST(EndpointLimits, OverLimitStatementsAreRefusedAndServingGoesOn)
{
    CTempFolder folder;
    const std::string target = "sqlite:" + folder.File("limits.db");
    ASSERT_TRUE(CreateEndpointAccount(target, "owner7", "limits-password", 7));
    CServerProcess endpoint({"--db", target, "--threads", "2"});
    ASSERT_TRUE(endpoint.Running());
    const std::string token = LogInToken(endpoint.Port(), "owner7", "limits-password");
    ASSERT_EQ(token.size(), 64u);
    const HttpHeaders session = Bearer(token);
    // One character past the limit, taken from server::Limits() so that this row stays just over
    // it when the limit changes.
    const std::string longValue(server::Limits().valueLength + 1, 'x');
    struct Row {
        std::string sql;
        const char* reason;
    };
    const Row rows[] = {
        {Joined(65), "more than 64 conditions"},
        {Joined(1000000), "more than 64 conditions"},
        {std::string(kCount) + " and Notes LIKE '" + longValue + "'", "a value is longer than"},
    };
    for (const Row& row : rows) {
        const HttpAnswer answer =
            HttpRequest(endpoint.Port(), "POST", kPostPath, envelope::MakeRequestBody("COUNT", row.sql), session);
        EXPECT_EQ(answer.status, 400) << row.reason;
        EXPECT_NE(answer.body.find("<div id=\"container\">\n<p>The statement was refused"), std::string::npos)
            << answer.body.substr(0, 400);
        EXPECT_NE(answer.body.find(row.reason), std::string::npos) << answer.body.substr(0, 400);
    }
    const HttpAnswer answer =
        HttpRequest(endpoint.Port(), "POST", kPostPath, envelope::MakeRequestBody("COUNT", Joined(64)), session);
    EXPECT_EQ(answer.status, 200) << answer.body.substr(0, 400);
    // No contact was inserted, so the 64 repeated conditions count zero rows.
    EXPECT_EQ(answer.body, "{\"AUTOCODE\":{\"total\":0}}");
    EXPECT_EQ(endpoint.Stop(), 0);
}
