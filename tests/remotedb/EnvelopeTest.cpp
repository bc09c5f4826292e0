#include "remotedb/AutCodeUser.h"
#include "support/TempFolder.h"

#include <boost/archive/xml_oarchive.hpp>
#include <gtest/gtest.h>
#include <sstream>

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

// The body is written without the serialization library; it must stay what its XML archive writes.
TEST(Envelope, BodyIsWhatTheArchiveWrites)
{
    std::string everyByte;
    for (int c = 0; c < 256; ++c)
        everyByte += static_cast<char>(c);
    const std::pair<std::string, std::string> cases[] = {
        {"QUERY", kStatement},
        {"COUNT", "a < b && c > d \"quoted\" 'single' &amp; ]]> <!-- -->"},
        {"INSERT", everyByte},
        {"", ""}, // empty texts leave the record's defaults
        {"UPDATE", "Zoë Ünal, 東京, \r\n\t tabs and line breaks"},
        {"QUERY", std::string(100000, '\'')},
    };
    for (const auto& [kind, sql] : cases) {
        AutCodeUser record;
        record.SetCmd("SQL_FIND");
        record.SetFindType(kind);
        record.SetFindSqlQuery(sql);
        std::ostringstream stream;
        boost::archive::xml_oarchive archive(stream, boost::archive::no_header);
        archive << boost::serialization::make_nvp("objAutCodeUser", record);
        EXPECT_EQ(envelope::MakeRequestBody(kind, sql), stream.str()) << kind << " " << sql.substr(0, 40);
    }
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

// The reader descends once per element, so nesting is bounded before it reads. Markup that the
// reader steps over (attribute values, comments, CDATA, declarations) must not hide closing tags
// that would make deep input look shallow.
TEST(Envelope, RefusesNestingDeeperThanTheLimit)
{
    auto nest = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return open + close;
    };
    const std::string good = envelope::MakeRequestBody("QUERY", "SELECT 1");
    const std::string fieldsEnd = "</User_image>";
    // The envelope with extra content inside User_image (itself at depth 2).
    auto inImage = [&](const std::string& content) {
        std::string body = good;
        return body.insert(body.find(fieldsEnd), content);
    };
    const int over = envelope::kMaxNesting - 1; // levels below User_image that pass the limit
    const std::string hiddenClosings = "</a></a></a></a></a></a></a></a></a></a>";
    const std::string deep[] = {
        "<objAutCodeUser>" + nest(65000) + "</objAutCodeUser>", // 455 KB, under any body limit
        inImage(nest(over)),
        inImage("<x v=\"" + hiddenClosings + "\">" + nest(over) + "</x>"),
        inImage("<x v='" + hiddenClosings + "'/>" + nest(over)),
        inImage("<!--" + hiddenClosings + "-->" + nest(over)),
        inImage("<![CDATA[" + hiddenClosings + "]]>" + nest(over)),
        inImage("<?pi " + hiddenClosings + "?>" + nest(over)),
        inImage("<!DOCTYPE d [" + hiddenClosings + "]>" + nest(over)),
        inImage("<x\"y>" + nest(over - 1) + "\"</x\"y>"), // a quote in a name opens no value
    };
    for (const std::string& body : deep) {
        AutCodeUser record;
        std::string error;
        EXPECT_FALSE(envelope::ParseRequestBody(body, record, error)) << body.substr(0, 200);
        EXPECT_NE(error.find("deeper than " + std::to_string(envelope::kMaxNesting)), std::string::npos)
            << error;
    }

    // Up to the limit, and markup that does not nest, is read as before.
    const std::string fine[] = {
        inImage(nest(over - 1)),
        inImage("<!--" + nest(40) + "-->"),
        inImage("<![CDATA[" + nest(40) + "]]>"),
        inImage("<x v=\"" + nest(40) + "\"/>" + std::string("<y/>") + "<z w='1' />"),
        "<?xml version=\"1.0\"?>\n<!DOCTYPE objAutCodeUser>\n" + good,
    };
    for (const std::string& body : fine) {
        AutCodeUser record;
        std::string error;
        EXPECT_TRUE(envelope::ParseRequestBody(body, record, error)) << error << "\n" << body;
        EXPECT_EQ(record.m_strFindSqlQuery, "SELECT 1");
    }
}
