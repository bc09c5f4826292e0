/*
 * Feeds whole vCard texts held in memory to the reader, and checks the value helpers and the
 * writer in the same way. A read reports through three channels: the cards it accepted, the cards
 * it refused with a line and a reason, and a failure text for input rejected as a whole. The
 * reader tests pin down which channel an input ends up in. The last test sends the writer's output
 * back through the reader, so the two must agree on folding, quoting and escaping.
 */
#include "vcard/VCard.h"

#include <gtest/gtest.h>

namespace {

// Flattens a card in property order, as in "FN=Ann Lee|NOTE=onetwo|". Groups, parameters and the
// version are left out, so they need checks of their own.
std::string Values(const vcard::Card& card)
{
    std::string out;
    for (const vcard::Property& property : card.properties)
        out += property.name + "=" + property.value + "|";
    return out;
}

} // namespace

TEST(VCardReader, ReadsTheLayoutsWritersUse)
{
    struct Case {
        const char* name;
        std::string text;
        std::string values;  // of the first card
        std::string version;
    };
    // Unfolding drops the line end and exactly one space or tab: "Ann", then two spaces and "Lee",
    // keeps one space, while "one", then a tab and "two", gives "onetwo". Lines must be joined
    // before UTF-8 is checked, since a fold may separate D0 from BC. In the 2.1 case =FC is
    // Latin-1 and comes out as the UTF-8 bytes C3 BC. A card without VERSION counts as 3.0.
    const Case cases[] = {
        {"CRLF, folded with a space and a tab",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann\r\n  Lee\r\nNOTE:one\r\n\ttwo\r\nEND:VCARD\r\n", "FN=Ann Lee|NOTE=onetwo|",
         "4.0"},
        {"LF only, lower-case names, no final line end", "begin:vcard\nversion:3.0\nfn:Bo\nend:vcard", "FN=Bo|", "3.0"},
        {"a fold inside a UTF-8 character",
         "BEGIN:VCARD\nVERSION:4.0\nFN:\xD0\x98\xD0\n \xBC\xD1\x8F\nEND:VCARD\n", "FN=\xD0\x98\xD0\xBC\xD1\x8F|", "4.0"},
        {"group, quoted parameter with a colon",
         "BEGIN:VCARD\nVERSION:4.0\nitem1.TEL;TYPE=\"work,voice\";LABEL=\"a:b;c\":+1 555\nEND:VCARD\n", "TEL=+1 555|",
         "4.0"},
        {"2.1 quoted-printable with a soft line break, Latin-1",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\n=F6rg\nEND:VCARD\n",
         "N=M\xC3\xBCller;J\xC3\xB6rg|", "2.1"},
        {"byte-order mark and blank lines", "\xEF\xBB\xBF\r\n\r\nBEGIN:VCARD\r\nFN:X\r\n\r\nEND:VCARD\r\n", "FN=X|",
         "3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vcard::ReadResult read = vcard::Read(c.text);
        ASSERT_EQ(read.failure, "");
        ASSERT_EQ(read.cards.size(), 1u);
        // The message is evaluated only when the check fails, so front() is never called on an
        // empty list.
        EXPECT_TRUE(read.refused.empty()) << read.refused.front().reason;
        EXPECT_EQ(Values(read.cards[0]), c.values);
        EXPECT_EQ(read.cards[0].version, c.version);
    }
}

TEST(VCardReader, ParametersAndTypesInEveryForm)
{
    const vcard::ReadResult read = vcard::Read("BEGIN:VCARD\nVERSION:3.0\n"
                                               "TEL;TYPE=WORK,VOICE:1\n"
                                               "TEL;type=\"work,cell\":2\n"
                                               "TEL;HOME;FAX:3\n"
                                               "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\n"
                                               "END:VCARD\n");
    ASSERT_EQ(read.cards.size(), 1u);
    const std::vector<const vcard::Property*> tels = read.cards[0].All("TEL");
    ASSERT_EQ(tels.size(), 3u);
    EXPECT_TRUE(tels[0]->HasType("work") && tels[0]->HasType("voice") && !tels[0]->HasType("cell"));
    // Types match in either case, and a quoted "work,cell" still counts as two types.
    EXPECT_TRUE(tels[1]->HasType("cell") && tels[1]->HasType("WORK"));
    // Bare 2.1-style parameters without a name count as types.
    EXPECT_TRUE(tels[2]->HasType("home") && tels[2]->HasType("fax"));
    EXPECT_EQ(read.cards[0].First("PHOTO")->Param("ENCODING"), "b");
    // Lines count from 1, with BEGIN as the first: VERSION is 2, the TELs are 3 to 5.
    EXPECT_EQ(read.cards[0].First("PHOTO")->line, 6u);
}

TEST(VCardReader, ABadCardIsRefusedWholeAndTheOthersAreRead)
{
    vcard::Limits limits;
    limits.propertiesPerCard = 50;
    std::string many = "BEGIN:VCARD\nVERSION:4.0\n";
    // 51 NOTE lines pass the limit of 50 whether or not VERSION is counted.
    for (int i = 0; i < 51; ++i)
        many += "NOTE:n\n";
    many += "END:VCARD\n";
    const std::string good = "BEGIN:VCARD\nVERSION:4.0\nFN:Good\nEND:VCARD\n";
    struct Case {
        const char* name;
        std::string bad;
        std::string reason;
    };
    const Case cases[] = {
        {"no END before the next card", "BEGIN:VCARD\nFN:A\n", "the card has no END:VCARD before the next card"},
        {"too many properties", many, "the card has more than 50 properties"},
        {"a line that is no property", "BEGIN:VCARD\nFN:A\nthis is not one\nEND:VCARD\n",
         "line 3 is not a vCard property"},
        {"not UTF-8", "BEGIN:VCARD\nFN:\xC3\x28\nEND:VCARD\n", "line 2 is not UTF-8 text"},
        {"an unclosed quote", "BEGIN:VCARD\nTEL;TYPE=\"work:1\nEND:VCARD\n", "line 2 is not a vCard property"},
        {"a NUL byte encoded as quoted-printable", "BEGIN:VCARD\nN;ENCODING=QUOTED-PRINTABLE:M=00ller\nEND:VCARD\n",
         "line 2 holds a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vcard::ReadResult read = vcard::Read(c.bad + good + good, limits);
        ASSERT_EQ(read.failure, "");
        EXPECT_EQ(read.cards.size(), 2u);
        ASSERT_EQ(read.refused.size(), 1u);
        // This is the line of the card's BEGIN; the offending line is named in the reason.
        EXPECT_EQ(read.refused[0].line, 1u);
        EXPECT_EQ(read.refused[0].reason, c.reason);
    }
    const vcard::ReadResult unended = vcard::Read(good + "BEGIN:VCARD\nFN:Lost\n");
    EXPECT_EQ(unended.cards.size(), 1u);
    ASSERT_EQ(unended.refused.size(), 1u);
    EXPECT_EQ(unended.refused[0].line, 5u);
    EXPECT_EQ(unended.refused[0].reason, "the card has no END:VCARD");
}

TEST(VCardReader, AFileThatIsNoVCardIsNotReadAtAll)
{
    vcard::Limits small;
    small.fileBytes = 1 << 20;
    // Starts as a proper vCard, so size alone can reject it: the x's already fill the limit and
    // the framing goes beyond it.
    const std::string big = "BEGIN:VCARD\nNOTE:" + std::string(small.fileBytes, 'x') + "\nEND:VCARD\n";
    // The PNG bytes need the explicit length 10, because a plain literal would end at the first
    // NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", "The file holds no vCard (it does not start with BEGIN:VCARD)."},
        {"First Name,Last Name\nAnn,Lee\n", "The file holds no vCard (it does not start with BEGIN:VCARD)."},
        {std::string("\x89PNG\r\n\x1a\n\0\0", 10), "The file holds no vCard (it does not start with BEGIN:VCARD)."},
        {big, "The file is larger than 1 MB and was not read."},
    };
    for (const auto& c : cases) {
        const vcard::ReadResult read = vcard::Read(c.first, small);
        EXPECT_EQ(read.failure, c.second);
        EXPECT_TRUE(read.cards.empty());
        EXPECT_TRUE(read.refused.empty());
    }
}

TEST(VCardValues, EscapesComponentsAndUnescapesBack)
{
    const std::string text = "a,b;c\\d\nline two\r\nthree";
    EXPECT_EQ(vcard::Escape(text), "a\\,b\\;c\\\\d\\nline two\\nthree");
    // CRLF and LF are both escaped as \n, so the round trip turns CRLF into LF.
    EXPECT_EQ(vcard::Unescape(vcard::Escape(text)), "a,b;c\\d\nline two\nthree");
    EXPECT_EQ(vcard::Unescape("x\\Ny\\:z\\"), "x\ny:z\\");
    // Splits at unescaped semicolons before unescaping; a trailing semicolon yields an empty last
    // component.
    EXPECT_EQ(vcard::Components("Lee;Ann\\;Marie;;Dr.\\,;"),
              (std::vector<std::string>{"Lee", "Ann;Marie", "", "Dr.,", ""}));
    EXPECT_EQ(vcard::Components(""), std::vector<std::string>{""});
}

TEST(VCardWriter, FoldsAt75OctetsWithoutSplittingACharacter)
{
    // Devanagari letters are three bytes each: a fold that counted characters or split bytes shows.
    std::string long_;
    for (int i = 0; i < 60; ++i)
        long_ += "\xE0\xA4\xB9";
    long_ += " and some ASCII text that goes on for a while, past one fold and the next";
    vcard::Card card;
    card.version = "4.0";
    // The value goes in already escaped: the comma in the text becomes "\,", hence the Unescape
    // after reading back.
    card.properties.push_back({"", "NOTE", {{"LANGUAGE", {"hi"}}}, vcard::Escape(long_), 0});
    card.properties.push_back({"item1", "TEL", {{"TYPE", {"work", "voice"}}, {"LABEL", {"a:b"}}}, "+1", 0});
    const std::string written = vcard::Write(card);
    size_t start = 0;
    while (start < written.size()) {
        const size_t end = written.find("\r\n", start);
        // Must stop the test: npos + 2 wraps round to 1, and the loop would never end.
        ASSERT_NE(end, std::string::npos);
        const std::string line = written.substr(start, end - start);
        // The 75 octets include the leading space of a continuation line but not the CRLF.
        EXPECT_LE(line.size(), 75u) << line;
        EXPECT_TRUE(vcard::ValidUtf8(line[0] == ' ' ? line.substr(1) : line)) << line;
        start = end + 2;
    }
    // The colon in a:b forces quotes, as it would otherwise end the parameters. At 40 octets the
    // line stays unfolded and can be found whole.
    EXPECT_NE(written.find("item1.TEL;TYPE=work,voice;LABEL=\"a:b\":+1\r\n"), std::string::npos);
    const vcard::ReadResult read = vcard::Read(written);
    ASSERT_EQ(read.cards.size(), 1u);
    EXPECT_EQ(vcard::Unescape(read.cards[0].First("NOTE")->value), long_);
    EXPECT_EQ(read.cards[0].First("TEL")->group, "item1");
}
