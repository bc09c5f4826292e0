/*
 * Checks how delimited text becomes contacts, from the raw split into records up to finished
 * contact values. The splitter and the delimiter guess are tried alone first, then whole texts
 * pass through heading matching, character decoding and value conversion. Rows that cannot be used
 * are refused one by one with their line number while good rows around them are kept, whereas a
 * file that cannot be read at all sets a failure text and yields no contacts.
 */
#include "contactio/ContactImport.h"
#include "contactio/CsvContacts.h"

#include <gtest/gtest.h>

using contactio::ContactValues;

TEST(CsvContacts, SplitsQuotedFieldsWithLineBreaksAndDoubledQuotes)
{
    const std::vector<contactio::CsvRecord> records =
        contactio::SplitCsv("a,\"b,1\",\"say \"\"hi\"\"\"\r\n\r\n\"two\nlines\",,x\nlast", ',');
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "b,1", "say \"hi\""}));
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"two\nlines", "", "x"}));
    EXPECT_EQ(records[1].line, 3u);
    EXPECT_EQ(records[2].fields, (std::vector<std::string>{"last"}));
    EXPECT_EQ(records[2].line, 5u);
    // An unclosed quote takes in the rest of the text, so the record is flagged rather than passed
    // on as an ordinary row.
    const std::vector<contactio::CsvRecord> open = contactio::SplitCsv("a,b\n\"never closed,c\n", ',');
    ASSERT_EQ(open.size(), 2u);
    EXPECT_TRUE(open[1].unterminated);
    // Delimiters inside quotes do not count: the semicolon in "a;b" is ignored here, and the comma
    // in "x,y" on the next line.
    EXPECT_EQ(contactio::GuessDelimiter("\"a;b\",c,d\n"), ',');
    EXPECT_EQ(contactio::GuessDelimiter("Name;City;\"x,y\"\n"), ';');
    EXPECT_EQ(contactio::GuessDelimiter("Name\tCity\n"), '\t');
}

TEST(CsvContacts, ReadsTheHeadingsOtherAddressBooksWrite)
{
    struct Case {
        const char* name;
        std::string text;
        ContactValues expected;
    };
    // The byte-order mark is a separate literal because the F of "First" would otherwise be read
    // as another hex digit of \xBF. In the second text \xF6 and \xFC are not valid UTF-8, so they
    // are taken as Windows-1252 and come out as two-byte ö and ü. Headings without a column, such
    // as Nickname, end up in Notes.
    const Case cases[] = {
        {"a mail program's export, with a byte-order mark",
         "\xEF\xBB\xBF" "First Name,Last Name,E-mail Address,Mobile Phone,Business Phone,Company,Job Title,Notes,"
         "Birthday,Home Street,Home City,Home Postal Code,Home State,Home Country/Region,Nickname\r\n"
         "Ann,Lee,ann@example.org,+1 555 0100,+1 555 0199,Kestrel,Buyer,\"Met in Lyon,\nat the fair\",3/14/1980,"
         "1 Main St,Springfield,62701,IL,USA,Annie\r\n",
         {{"firstName", "Ann"}, {"lastName", "Lee"}, {"email", "ann@example.org"}, {"mobile", "+1 555 0100"},
          {"comp_phone", "+1 555 0199"}, {"company", "Kestrel"}, {"comp_job_title", "Buyer"},
          {"Notes", "Met in Lyon,\nat the fair\n\nAlso in the imported card:\nNickname: Annie"},
          {"birthday", "1980-03-14 00:00:00"}, {"street", "1 Main St"}, {"city", "Springfield"},
          {"postalCode", "62701"}, {"address", "IL, USA"}}},
        {"semicolons and Windows-1252", "Given Name;Surname;E-mail;Spitzname\nJ\xF6rg;M\xFCller;j@example.de;J\xF6\n",
         {{"firstName", "J\xC3\xB6rg"}, {"lastName", "M\xC3\xBCller"}, {"email", "j@example.de"},
          {"Notes", "Also in the imported card:\nSpitzname: J\xC3\xB6"}}},
        {"the program's own captions, in Russian", "Имя,Фамилия\nОльга,Петрова\n",
         {{"firstName", "Ольга"}, {"lastName", "Петрова"}}},
    };
    // These pairs link the translated captions to column names. The other cases receive them too
    // and must not be affected.
    const std::vector<contactio::HeadingAlias> aliases = {{"Имя", "firstName"}, {"Фамилия", "lastName"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const contactio::ImportRead read = contactio::ReadCsvContacts(c.text, aliases);
        ASSERT_EQ(read.failure, "");
        EXPECT_TRUE(read.refused.empty()) << read.refused.front().reason;
        ASSERT_EQ(read.contacts.size(), 1u);
        EXPECT_EQ(read.contacts[0].values, c.expected);
    }
}

TEST(CsvContacts, BadRowsAreRefusedAndAFileWithoutKnownHeadingsIsNotRead)
{
    const contactio::ImportRead read = contactio::ReadCsvContacts("First Name,Email\n"
                                                                  "Ann,a@example.org\n"
                                                                  "Bo,b@example.org,surplus\n"
                                                                  ",\n"
                                                                  ",,\n"
                                                                  "Cy,c@example.org\n"
                                                                  "\"Dee,d@example.org\n",
                                                                  {});
    ASSERT_EQ(read.failure, "");
    ASSERT_EQ(read.contacts.size(), 2u);
    EXPECT_EQ(read.contacts[1].values.at("firstName"), "Cy");
    ASSERT_EQ(read.refused.size(), 3u);
    EXPECT_EQ(read.refused[0].line, 3u);
    EXPECT_EQ(read.refused[0].reason, "the row has 3 fields and the heading line 2");
    EXPECT_EQ(read.refused[1].line, 5u);
    EXPECT_EQ(read.refused[2].line, 7u);
    EXPECT_EQ(read.refused[2].reason, "a quoted field is not closed before the end of the file");

    // The explicit length of 14 keeps the zero bytes and what follows them; built from the plain
    // literal, the string would stop after 8 bytes.
    const std::pair<std::string, std::string> files[] = {
        {"just some words\nand more\n", "neither"},
        {std::string("\x89PNG\r\n\x1a\n\0\0IHDR", 14), "binary"},
        {"", "The file is empty."},
    };
    for (const auto& f : files) {
        const contactio::ImportRead none = contactio::ReadContactFile(f.first, std::nullopt, {});
        EXPECT_NE(none.failure.find(f.second), std::string::npos) << none.failure;
        EXPECT_TRUE(none.contacts.empty());
    }
}
