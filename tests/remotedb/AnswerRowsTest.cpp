#include "remotedb/AnswerRows.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::pair<std::string, std::string>>>;

// The rows as the fast reader gives them, and whether the answer read at all.
answerrows::Outcome ReadFast(std::string answer, Rows& rows)
{
    return answerrows::Read(answer, [&rows](const answerrows::Row& row) {
        rows.emplace_back();
        for (const answerrows::Member& member : row)
            rows.back().emplace_back(std::string(member.name), std::string(member.value));
    });
}

// The rows as the property tree gives them: the children of "AUTOCODE" and their (name, data).
answerrows::Outcome ReadTree(const std::string& answer, Rows& rows)
{
    boost::property_tree::ptree tree;
    try {
        std::istringstream in(answer);
        boost::property_tree::read_json(in, tree);
    } catch (const boost::property_tree::json_parser_error&) {
        return answerrows::Outcome::NotJson;
    }
    const auto autocode = tree.get_child_optional("AUTOCODE");
    if (!autocode)
        return answerrows::Outcome::NoRows;
    for (const auto& element : *autocode) {
        rows.emplace_back();
        for (const auto& member : element.second)
            rows.back().emplace_back(member.first, member.second.data());
    }
    return answerrows::Outcome::Rows;
}

} // namespace

// Every answer reads to the same rows as through the property tree the client used before, and
// fails where that failed.
TEST(AnswerRows, ReadLikeThePropertyTree)
{
    const std::string answers[] = {
        R"({"AUTOCODE":[{"clsid":"a","firstName":"Ada","lastName":"Lovelace"},{"clsid":"b","firstName":"","x":"1"}]})",
        R"({"AUTOCODE":[]})",
        "  {\n \"AUTOCODE\" : [ { \"a\" : \"1\" } ] }\n\t ",
        // escapes, multi-byte characters and a surrogate pair
        R"({"AUTOCODE":[{"q":"say \"hi\" \\ \/ \b\f\n\r\t","u":"\u00e9\u0416\u0928 \ud83d\ude00","raw":"Ж€😀"}]})",
        // numbers, true, false and null are texts as written
        R"({"AUTOCODE":[{"n":-12.5e3,"i":42,"t":true,"f":false,"z":null}]})",
        // a nested value in a row is an empty text; an element that is no object has no members
        R"({"AUTOCODE":[{"a":{"b":"c"},"d":[1,2],"e":"f"},"scalar",7,[{"g":"h"}]]})",
        // an object holds its members as rows; a scalar holds none
        R"({"AUTOCODE":{"total":"12"}})",
        R"({"AUTOCODE":{"r1":{"a":"1"},"r2":{"a":"2"}}})",
        R"({"AUTOCODE":"text"})",
        // only the top object's first "AUTOCODE" counts
        R"({"other":{"AUTOCODE":[{"a":"wrong"}]},"AUTOCODE":[{"a":"right"}],"AUTOCODE":[{"a":"second"}]})",
        R"({"x":[{"AUTOCODE":[{"a":"1"}]}]})",
        R"({})",
        R"([{"AUTOCODE":[]}])",
        // duplicate member names stay
        R"({"AUTOCODE":[{"a":"1","a":"2"}]})",
        // not JSON
        "", "not json", "{\"AUTOCODE\":[{\"a\":\"1\"}]", "{\"AUTOCODE\":[{\"a\":\"1\"}]} trailing",
        "{\"AUTOCODE\":[{\"a\":\"1\"}]}" + std::string(1, '\0') + "garbage", "{\"AUTOCODE\":[{\"a\":\"1\",}]}",
        "{\"AUTOCODE\":[{\"a\":\"line\nbreak\"}]}", R"({"AUTOCODE":[{"a":"\x"}]})", R"({'AUTOCODE':[]})",
        std::string("{\"AUTOCODE\":[{\"a\":\"zero") + '\0' + "byte\"}]}",
        // a byte order mark (any three bytes from EF on) is passed over
        "\xef\xbb\xbf{\"AUTOCODE\":[{\"a\":\"1\"}]}", "\xef\"x{\"AUTOCODE\":[]}", "\xef\xff\xf2" "3", "\xef",
        // not UTF-8, lone surrogates, numbers that are not JSON's
        "{\"AUTOCODE\":[{\"a\":\"\xff\"}]}", "{\"AUTOCODE\":[{\"a\":\"\xc3\"}]}",
        "{\"AUTOCODE\":[{\"a\":\"\xc0\x80\"}]}", "{\"AUTOCODE\":[{\"a\":\"\xed\xa0\x80\"}]}",
        R"({"AUTOCODE":[{"a":"\ud800"}]})", R"({"AUTOCODE":[{"a":"\udc00x"}]})", R"({"AUTOCODE":[{"a":01}]})",
        R"({"AUTOCODE":[{"a":1.}]})", R"({"AUTOCODE":[{"a":-}]})", "{\"AUTOCODE\":[]}\v",
    };
    for (const std::string& answer : answers) {
        Rows fast, tree;
        const answerrows::Outcome expected = ReadTree(answer, tree);
        const answerrows::Outcome outcome = ReadFast(answer, fast);
        EXPECT_EQ(outcome, expected) << answer;
        if (expected != answerrows::Outcome::NotJson) {
            EXPECT_EQ(fast, tree) << answer;
        }
    }
    // The one difference: a number beyond the range of a double, which the endpoint never sends.
    std::string huge = R"({"AUTOCODE":[{"a":1e400}]})";
    std::string reason;
    EXPECT_EQ(answerrows::Read(huge, [](const answerrows::Row&) {}, &reason), answerrows::Outcome::NotJson);
    EXPECT_EQ(reason, answerrows::kNumberTooLarge);
}

// A deep text fails instead of exhausting the stack; brackets inside a value are text.
TEST(AnswerRows, DeepNestingIsRefused)
{
    Rows rows;
    std::string deep = "{\"AUTOCODE\":[{\"a\":";
    for (int i = 0; i < 200000; ++i)
        deep += '[';
    EXPECT_EQ(ReadFast(deep + std::string(200000, ']') + "}]}", rows), answerrows::Outcome::NotJson);
    rows.clear();
    const std::string value(100000, '[');
    ASSERT_EQ(ReadFast("{\"AUTOCODE\":[{\"a\":\"" + value + "\"}]}", rows), answerrows::Outcome::Rows);
    EXPECT_EQ(rows, (Rows{{{"a", value}}}));
}
