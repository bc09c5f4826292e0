#include "remotedb/AutCodeUser.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

const char kStatement[] = "SELECT * FROM tallowpine_addressbook WHERE lastName = 'O''Brien' AND user_id = '7';";

std::string Fixture(const std::string& name)
{
    return CTempFolder::Read(std::string(ORRINDALE_TEST_FIXTURES) + "/" + name);
}

} // namespace

TEST(Envelope, BodyIsTheNineteenLinesOfTheArchive)
{
    const std::string body = envelope::MakeRequestBody("QUERY", kStatement);
    EXPECT_EQ(body, Fixture("envelope_query_with_quotes.xml"));
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 19);
}

TEST(Envelope, SettersKeepFieldsOnEmptyText)
{
    DbExcute command;
    command.SetCmd("");
    command.SetFindType("");
    command.SetFindSqlQuery("");
    EXPECT_EQ(command.m_strCmd, "SQL_ADDNEW");
    EXPECT_EQ(command.m_strFindType, "NONE");
    EXPECT_EQ(command.m_strFindSqlQuery, "NONE");
    command.SetFindType("COUNT");
    EXPECT_EQ(command.m_strFindType, "COUNT");
}

TEST(Envelope, ParsesWhatItWritesWithEntitiesDecoded)
{
    const std::string statements[] = {kStatement, "a < b && c > d \"quoted\"", "tallowpine_users "};
    for (const std::string& sql : statements) {
        AutCodeUser record;
        std::string error;
        ASSERT_TRUE(envelope::ParseRequestBody(envelope::MakeRequestBody("INSERT", sql), record, error)) << error;
        EXPECT_EQ(record.m_strCmd, "SQL_FIND");
        EXPECT_EQ(record.m_strFindType, "INSERT");
        EXPECT_EQ(record.m_strFindSqlQuery, sql);
        EXPECT_EQ(record.m_strFindCondition, " = ");
        EXPECT_EQ(record.User_image, "NONE");
    }
}

TEST(Envelope, RefusesBodiesThatAreNotEnvelopes)
{
    const std::string good = envelope::MakeRequestBody("QUERY", "SELECT 1");
    const std::string bodies[] = {
        "",
        "not xml at all",
        good.substr(0, good.size() / 2),                              // truncated
        "<other/>",                                                   // wrong root
        "<objAutCodeUser><AutoCode_UUID>x</AutoCode_UUID></objAutCodeUser>", // no command part
        std::string("\x00\x01\xff\xfe", 4),
        good + "<second/>",                                           // two roots
    };
    for (const std::string& body : bodies) {
        AutCodeUser record;
        std::string error;
        EXPECT_FALSE(envelope::ParseRequestBody(body, record, error)) << body;
        EXPECT_FALSE(error.empty());
    }
}
