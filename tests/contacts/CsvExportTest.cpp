/*
 * Checks the two ends of a CSV export: turning chosen captions into column pairs, and writing
 * finished lines to disk. Captions may repeat or hold escaped bytes, and the file cases cover
 * replacing longer content and a folder that does not exist.
 */
#include "contacts/CsvExportFields.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST(CsvExportFields, ChosenCaptionsGiveTheirPairsInChosenOrder)
{
    const FieldPairList pairs = {{"a", "Alpha"}, {"b", "Beta"}, {"c", "Gamma"}, {"d", "Beta"}, {"h", "\\E0\\A4\\B9"}};
    struct Case {
        std::vector<std::string> lines;
        FieldPairList expected;
    };
    // Each chosen line adds all pairs with that caption, so "Beta" gives b and d, and choosing it
    // twice gives both twice. Raw bytes match the stored backslash form.
    const Case cases[] = {
        {{"Alpha", "Beta", "Gamma", "Beta", "\xE0\xA4\xB9"},
         {{"a", "Alpha"}, {"b", "Beta"}, {"d", "Beta"}, {"c", "Gamma"}, {"b", "Beta"}, {"d", "Beta"},
          {"h", "\\E0\\A4\\B9"}}},
        {{"Gamma", "Alpha"}, {{"c", "Gamma"}, {"a", "Alpha"}}},
        {{"Beta"}, {{"b", "Beta"}, {"d", "Beta"}}},
        {{"\xE0\xA4\xB9"}, {{"h", "\\E0\\A4\\B9"}}},
        {{""}, {}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectPairsByCaptions(pairs, c.lines), c.expected) << c.lines.size();
}

TEST(CsvExportFields, WriteLinesWritesEveryLineOrNothing)
{
    CTempFolder folder;
    const std::string path = folder.Write("out.csv", "old content that is longer than the new\n");
    // Only the second part of a pair is written. Lines end in CRLF, but the bare newline inside a
    // quoted value is kept.
    ASSERT_TRUE(WriteLines(path, {{"FFFFFFFFFFF", "Name;City"}, {" 00000001 ", "\"a;b\";\"x\ny\""}}));
    EXPECT_EQ(CTempFolder::Read(path), "Name;City\r\n\"a;b\";\"x\ny\"\r\n");

    const std::string missing = folder.File("no/such/folder/out.csv");
    EXPECT_FALSE(WriteLines(missing, {{"k", "v"}}));
    EXPECT_EQ(CTempFolder::Read(missing), "");
}
