/*
 * Pins down how INI files are read and written, and how texts are split into numbered pieces.
 * Reads follow the Windows private-profile rules: names match without regard to case and the first
 * match wins. A failed read is reported in the returned text itself, "Error" for a missing section
 * or key and "File Not Found" for a missing file, while a failed write returns false. Each test
 * has its own temporary folder but shares the single instance, whose kept copies must follow the
 * changes on disk.
 */
#include "config/CIniFileAccess.h"
#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace {

const char kSample[] = "; settings\r\n"
                       "[HTTP_SERVER]\r\n"
                       "HttpURL = https://contacts.example.org  \r\n"
                       "HttpRespWait=30\r\n"
                       "Quoted=\"  spaced value  \"\r\n"
                       "Single='x'\r\n"
                       "Unbalanced=\"x'\r\n"
                       "Empty=\r\n"
                       "Literal=Error\r\n"
                       "Equals=a=b\r\n"
                       "HTTPRESPWAIT=99\r\n" // a later key of the same name is not read
                       "\r\n"
                       "[lang_text]\r\n"
                       "tallowpine_addressbook=en-US\r\n"
                       "[HTTP_SERVER]\r\n"
                       "Shadowed=second section is ignored\r\n";

} // namespace

TEST(IniFileAccess, ReadsWithPrivateProfileSemantics)
{
    CTempFolder folder;
    const std::string file = folder.Write("AppConfig.ini", kSample);
    struct Row {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Outer spaces are trimmed from a bare value but kept inside quotes, and quotes are stripped
    // only as a matching pair: 'x' gives x, while "x' stays whole. The value begins after the
    // first equals sign, so Equals yields a=b. Literal really holds the word Error, which a caller
    // cannot tell from the answer for a missing key.
    const Row rows[] = {
        {"HTTP_SERVER", "HttpURL", "https://contacts.example.org"},
        {"http_server", "HTTPURL", "https://contacts.example.org"},
        {"HTTP_SERVER", "HttpRespWait", "30"},
        {"HTTP_SERVER", "Quoted", "  spaced value  "},
        {"HTTP_SERVER", "Single", "x"},
        {"HTTP_SERVER", "Unbalanced", "\"x'"},
        {"HTTP_SERVER", "Empty", ""},
        {"HTTP_SERVER", "Literal", "Error"},
        {"HTTP_SERVER", "Equals", "a=b"},
        {"HTTP_SERVER", "Missing", "Error"},
        {"HTTP_SERVER", "Shadowed", "Error"},
        {"HTTP_SERVER", "tallowpine_addressbook", "Error"},
        {"LANG_TEXT", "tallowpine_addressbook", "en-US"},
        {"NO_SECTION", "HttpURL", "Error"},
    };
    CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const Row& row : rows)
        EXPECT_EQ(ini.ReadValue(file, row.section, row.key), row.expected) << row.section << "/" << row.key;
    EXPECT_EQ(ini.ReadValue(folder.File("missing.ini"), "HTTP_SERVER", "HttpURL"), "File Not Found");
}

TEST(IniFileAccess, CutsLongValuesTo2023Characters)
{
    CTempFolder folder;
    const std::string file = folder.Write("long.ini", "[S]\nK=" + std::string(5000, 'z') + "\n");
    EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(file, "S", "K"), std::string(2023, 'z'));
}

TEST(IniFileAccess, WritesIntoMissingFileSectionAndKey)
{
    CTempFolder folder;
    const std::string file = folder.File("AppConfig.ini");
    CIniFileAccess& ini = CIniFileAccess::GetInstance();

    EXPECT_TRUE(ini.WriteValue(file, "HTTP_SERVER", "HttpURL", "https://a.example"));
    EXPECT_TRUE(ini.WriteValue(file, "LANG_TEXT", "tallowpine_addressbook", "en-US"));
    EXPECT_TRUE(ini.WriteValue(file, "http_server", "HttpSSL", "true"));
    EXPECT_TRUE(ini.WriteValue(file, "HTTP_SERVER", "httpurl", "https://b.example"));
    // HttpSSL lands in the existing [HTTP_SERVER] although it was written under a lower-case name.
    // Replacing the URL keeps its line in place but takes the new spelling of the key, whereas the
    // section heading keeps its first spelling.
    EXPECT_EQ(CTempFolder::Read(file), "[HTTP_SERVER]\n"
                                       "httpurl=https://b.example\n"
                                       "HttpSSL=true\n"
                                       "[LANG_TEXT]\n"
                                       "tallowpine_addressbook=en-US\n");
    EXPECT_EQ(ini.ReadValue(file, "HTTP_SERVER", "HttpURL"), "https://b.example");

    // A missing folder: the write fails and reads keep saying the file is missing.
    const std::string nowhere = folder.File("no/such/AppConfig.ini");
    EXPECT_FALSE(ini.WriteValue(nowhere, "S", "K", "v"));
    EXPECT_EQ(ini.ReadValue(nowhere, "S", "K"), "File Not Found");
}

TEST(IniFileAccess, AppendsKeyAfterLastLineOfItsSectionKeepingLineEnds)
{
    CTempFolder folder;
    const std::string file = folder.Write("x.ini", "[A]\r\nk1=1\r\n\r\n[B]\r\nk2=2\r\n");
    ASSERT_TRUE(CIniFileAccess::GetInstance().WriteValue(file, "a", "k3", "3"));
    // The new line goes before the blank line that separates the sections, and ends in CRLF like
    // the rest of the file.
    EXPECT_EQ(CTempFolder::Read(file), "[A]\r\nk1=1\r\nk3=3\r\n\r\n[B]\r\nk2=2\r\n");
}

TEST(IniFileAccess, Splitters)
{
    using Pieces = std::map<int, std::string>;
    // SplitByText cuts at each whole occurrence of the separator and keeps empty pieces, so a
    // trailing "$" adds an empty last piece and an empty text still gives one piece.
    EXPECT_EQ(CIniFileAccess::SplitByText("a$b$", "$"), (Pieces{{0, "a"}, {1, "b"}, {2, ""}}));
    EXPECT_EQ(CIniFileAccess::SplitByText("a$$b", "$"), (Pieces{{0, "a"}, {1, ""}, {2, "b"}}));
    EXPECT_EQ(CIniFileAccess::SplitByText("whole", "$"), (Pieces{{0, "whole"}}));
    EXPECT_EQ(CIniFileAccess::SplitByText("x::y", "::"), (Pieces{{0, "x"}, {1, "y"}}));
    EXPECT_EQ(CIniFileAccess::SplitByText("", "$"), (Pieces{{0, ""}}));
    // SplitByAnyOf takes each character of its second argument as a separator and drops empty
    // pieces, numbering the rest without gaps: ";a, b;" gives 0 = a and 1 = b. A text of
    // separators alone gives an empty map, so piece 0 may be absent.
    EXPECT_EQ(CIniFileAccess::SplitByAnyOf("a;;b", ";"), (Pieces{{0, "a"}, {1, "b"}}));
    EXPECT_EQ(CIniFileAccess::SplitByAnyOf(";a, b;", ";, "), (Pieces{{0, "a"}, {1, "b"}}));
    EXPECT_EQ(CIniFileAccess::SplitByAnyOf(";;", ";"), Pieces{});
}

// A line break in a section, key or value would write lines and sections of its own.
TEST(IniFileAccess, RefusesLineBreaksAndLeavesTheFileAsItWas)
{
    CTempFolder folder;
    const std::string file = folder.Write("AppConfig.ini", "[LANG_TEXT]\ntallowpine_addressbook=en-US\n");
    const std::string fresh = folder.File("fresh.ini");
    CIniFileAccess& ini = CIniFileAccess::GetInstance();
    for (const char* lineBreak : {"\n", "\r", "\r\n"}) {
        const std::string injected = std::string("en") + lineBreak + "[HTTP_SERVER]" + lineBreak + "HttpURL=http://evil";
        // One row for each way in: the value, the key and the section name.
        const std::string rows[][3] = {
            {"LANG_TEXT", "tallowpine_addressbook", injected},
            {"LANG_TEXT", std::string("k") + lineBreak + "HttpURL", "v"},
            {std::string("LANG_TEXT]") + lineBreak + "[HTTP_SERVER", "HttpURL", "v"},
        };
        for (const auto& row : rows) {
            // The first target exists and the second does not: a refused write must neither alter
            // the one nor create the other.
            for (const std::string& target : {file, fresh}) {
                EXPECT_FALSE(ini.WriteValue(target, row[0], row[1], row[2])) << row[0] << "/" << row[1] << "/" << row[2];
            }
            EXPECT_EQ(CTempFolder::Read(file), "[LANG_TEXT]\ntallowpine_addressbook=en-US\n");
            EXPECT_FALSE(boost::filesystem::exists(fresh));
        }
    }
    EXPECT_EQ(ini.ReadValue(file, "HTTP_SERVER", "HttpURL"), "Error");
}

// Files are read once and kept while unchanged: every kind of change by another writer is seen
// at the next read, as are the file's removal and its writes through this class.
TEST(IniFileAccess, ReadsAgainWhateverChangedTheFile)
{
    CTempFolder folder;
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const std::string file = folder.Write("a.ini", "[S]\nk=one\n");
    EXPECT_EQ(ini.ReadValue(file, "S", "k"), "one");

    // Replaced by another file of the same size (as editors and our own writes do).
    const std::string other = folder.Write("b.ini", "[S]\nk=two\n");
    // Both files have the same length, so comparing sizes alone would miss this change and still
    // return "one".
    boost::filesystem::rename(other, file);
    EXPECT_EQ(ini.ReadValue(file, "S", "k"), "two");
    // Rewritten in place with another length.
    std::ofstream(file, std::ios::trunc) << "[S]\nk=three\n";
    EXPECT_EQ(ini.ReadValue(file, "S", "k"), "three");
    // Written through this class, then removed.
    ASSERT_TRUE(ini.WriteValue(file, "S", "k", "four"));
    EXPECT_EQ(ini.ReadValue(file, "S", "k"), "four");
    boost::filesystem::remove(file);
    // A kept copy must not outlive its file: the last value, "four", may no longer be returned.
    EXPECT_EQ(ini.ReadValue(file, "S", "k"), kIniFileNotFound);
}
