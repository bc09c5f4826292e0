/*
 * Pins down how a contact record turns into vCard text and back, and when two records count as the
 * same person. A full record is written as a 3.0 and as a 4.0 card and has to come back unchanged
 * through a read helper that fails the test on a refused card. Hand-written cards then exercise
 * the reader alone: unusual forms, names pieced together from what is there, and values too long
 * to store. Birthday parsing and the duplicate index are checked directly with tables of inputs
 * and expected results.
 */
#include "contactio/ContactImport.h"
#include "contactio/ContactMapping.h"

#include <gtest/gtest.h>

using contactio::CardVersion;
using contactio::ContactValues;

namespace {

// A small JPEG-shaped photo with every byte value, so that any recoding shows.
std::string Photo()
{
    std::string bytes = "\xFF\xD8\xFF\xE0";
    // The zero byte is appended as a single char, so it does not end the string. The photo comes
    // to 4 + 256 + 2 = 262 bytes, one more than a multiple of three, so its base64 form also needs
    // padding.
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes + "\xFF\xD9";
}

// The values hold what a card has to escape or encode: commas, semicolons, a backslash, line
// breaks and a blank line, plus Cyrillic, accented Latin and Devanagari text. The web login fields
// are left out because they do not survive a round trip, which lets this record serve as the
// expected result too.
ContactValues Full()
{
    return {{"CLSID", "6f1c2a34-9b7e-4d21-8c55-0a1b2c3d4e5f"},
            {"firstName", "Ольга"},
            {"lastName", "Müller-Šimek"},
            {"street", "12 Harbour Road, Flat 3"},
            {"postalCode", "1000-001"},
            {"city", "Lisboa"},
            {"address", "Lisbon District, Portugal"},
            {"birthday", "1984-02-29 00:00:00"},
            {"mobile", "+351 912 345 678"},
            {"email", "olga@example.org"},
            {"company", "Kestrel; Freight, Ltd."},
            {"comp_job_title", "संपर्क प्रबंधक"},
            {"comp_street", "Rua Augusta 5"},
            {"comp_city", "Porto"},
            {"comp_postalcode", "4000"},
            {"comp_country", "Portugal"},
            {"comp_phone", "+351 22 000 0000"},
            {"comp_Mobile", "+351 93 000 0000"},
            {"comp_Email", "o.muller@kestrel.example"},
            {"comp_Web", "https://kestrel.example/a,b;c"},
            {"Notes", "Line one; with, marks \\ here\nLine two\n\nAfter a blank line"},
            {"user_image", Photo()}};
}

ContactValues ReadBack(const std::string& text)
{
    const contactio::ImportRead read = contactio::ReadVCards(text);
    EXPECT_EQ(read.failure, "");
    // The message is evaluated only when the check fails, and then the list has an entry, so
    // front() is valid there.
    EXPECT_TRUE(read.refused.empty()) << read.refused.front().reason;
    // An empty record stands in when nothing was read, so the caller's comparison fails instead of
    // front() being called on an empty list.
    return read.contacts.empty() ? ContactValues() : read.contacts.front().values;
}

} // namespace

TEST(ContactCards, EveryMappedFieldSurvivesAWriteAndARead)
{
    for (const CardVersion version : {CardVersion::V3, CardVersion::V4}) {
        SCOPED_TRACE(version == CardVersion::V3 ? "3.0" : "4.0");
        ContactValues contact = Full();
        contact["comp_web_Login_ID"] = "olga";
        contact["comp_web_LogPwd"] = "secret-Pa55";
        const std::string card = contactio::CardFromContact(contact, version);
        EXPECT_EQ(card.find("secret-Pa55"), std::string::npos) << "a password never travels in a card";
        EXPECT_EQ(card.find("olga\r\n"), std::string::npos);
        ContactValues expected = Full();
        EXPECT_EQ(ReadBack(card), expected);
    }
    // A birthday with a time keeps it; the identifier of 4.0 is a URN.
    ContactValues timed = Full();
    // Midnight stands for a birthday without a time: 1984-02-29 00:00:00 is written as the date
    // alone, while 13:45:10 here adds T134510 and has to return to the second.
    timed["birthday"] = "1990-07-01 13:45:10";
    const std::string v4 = contactio::CardFromContact(timed, CardVersion::V4);
    EXPECT_NE(v4.find("BDAY:19900701T134510\r\n"), std::string::npos);
    EXPECT_NE(v4.find("UID:urn:uuid:6f1c2a34-9b7e-4d21-8c55-0a1b2c3d4e5f\r\n"), std::string::npos);
    EXPECT_NE(v4.find("PHOTO:data:image/jpeg;base64,"), std::string::npos);
    EXPECT_EQ(ReadBack(v4)["birthday"], "1990-07-01 13:45:10");
    // The 3.0 card writes the same data differently: the date has dashes, and the photo is bare
    // base64 announced by parameters instead of a data URI.
    const std::string v3 = contactio::CardFromContact(Full(), CardVersion::V3);
    EXPECT_NE(v3.find("BDAY:1984-02-29\r\n"), std::string::npos);
    EXPECT_NE(v3.find("PHOTO;ENCODING=b;TYPE=JPEG:"), std::string::npos);
}

// Data with a column of its own goes there, and most of the rest is gathered under a heading at
// the end of Notes. The cell number fills mobile and the work number comp_phone, with ext=12
// turned into "ext. 12", but the home number has no column and becomes a note line. Region and
// country share the address column as "IL, USA". FN is kept because "Dr. Ann Lee" says more than
// the stored first and last name, while PRODID is dropped. Unfolding removes the line break and
// one space, so "ke" and "eps" join to "keeps".
TEST(ContactCards, AHandWrittenVersion4CardMapsEveryForm)
{
    const std::string card = "BEGIN:VCARD\r\n"
                             "VERSION:4.0\r\n"
                             "FN:Dr. Ann Lee\r\n"
                             "N:Lee;Ann;Marie;Dr.;\r\n"
                             "UID:urn:uuid:0b7c9e52-1111-4a4a-9999-123456789abc\r\n"
                             "TEL;VALUE=uri;TYPE=cell:tel:+1-555-0100\r\n"
                             "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+1-555-0199;ext=12\r\n"
                             "TEL;TYPE=home:+1 555 0111\r\n"
                             "EMAIL:ann@example.org\r\n"
                             "EMAIL;TYPE=work:ann@corp.example\r\n"
                             "ADR;TYPE=home:;Apt 4;1 Main St;Springfield;IL;62701;USA\r\n"
                             "BDAY:18151210\r\n"
                             "NICKNAME:Annie,A.\r\n"
                             "CATEGORIES:friends,chess\r\n"
                             "NOTE:A long note that is folded over two lines by a writer that ke\r\n"
                             " eps to 75 octets.\r\n"
                             "PRODID:-//Someone//EN\r\n"
                             "END:VCARD\r\n";
    const ContactValues contact = ReadBack(card);
    const ContactValues expected = {
        {"CLSID", "0b7c9e52-1111-4a4a-9999-123456789abc"},
        {"firstName", "Ann"},
        {"lastName", "Lee"},
        {"mobile", "+1-555-0100"},
        {"comp_phone", "+1-555-0199 ext. 12"},
        {"email", "ann@example.org"},
        {"comp_Email", "ann@corp.example"},
        {"street", "1 Main St, Apt 4"},
        {"city", "Springfield"},
        {"postalCode", "62701"},
        {"address", "IL, USA"},
        {"birthday", "1815-12-10 00:00:00"},
        {"Notes", "A long note that is folded over two lines by a writer that keeps to 75 octets.\n\n"
                  "Also in the imported card:\n"
                  "N (prefix, middle and suffix): Dr. Marie\n"
                  "TEL (home): +1 555 0111\n"
                  "NICKNAME: Annie, A.\n"
                  "CATEGORIES: friends, chess\n"
                  "FN: Dr. Ann Lee"},
    };
    EXPECT_EQ(contact, expected);
}

// A formatted name is split at its last space, so "Ann Marie Lee" gives "Ann Marie" and "Lee".
// When it equals the company it stays whole, or "Freight" would become a surname. A lone family
// name or e-mail address goes into firstName, so that field is filled in each of these cases.
TEST(ContactCards, NamesComeFromWhatTheCardHas)
{
    struct Case {
        const char* name;
        const char* properties;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"formatted name only", "FN:Ann Marie Lee\n", "Ann Marie", "Lee"},
        {"one word", "FN:Cher\n", "Cher", ""},
        {"a company", "FN:Kestrel Freight\nN:;;;;\nORG:Kestrel Freight\n", "Kestrel Freight", ""},
        {"a family name alone", "N:Lee;;;;\nFN:Lee\n", "Lee", ""},
        {"an e-mail address alone", "EMAIL:x@example.org\n", "x@example.org", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ContactValues contact =
            ReadBack(std::string("BEGIN:VCARD\nVERSION:3.0\n") + c.properties + "END:VCARD\n");
        // A missing key counts as an empty value here; at() alone would throw for a card that sets
        // no last name.
        EXPECT_EQ(contact.count("firstName") ? contact.at("firstName") : "", c.first);
        EXPECT_EQ(contact.count("lastName") ? contact.at("lastName") : "", c.last);
    }
}

// An overlong value refuses the whole card instead of being cut short. The note of 4501 bytes is
// just one over its limit, and the title of 600 is well past 512.
TEST(ContactCards, ACardThatCannotBeStoredWholeIsRefused)
{
    const std::pair<std::string, std::string> cases[] = {
        {"NOTE:only a note\n", "it has no name, company, e-mail address or phone number"},
        {"FN:Ann\nTITLE:" + std::string(600, 't') + "\n", "comp_job_title would be longer than 512 bytes"},
        {"FN:Ann\nNOTE:" + std::string(4501, 'n') + "\n", "Notes would be longer than 4500 bytes"},
    };
    for (const auto& c : cases) {
        // The second card shows that a refusal does not stop the reading. It has no VERSION line
        // and is accepted all the same.
        const std::string text = "BEGIN:VCARD\nVERSION:4.0\n" + c.first + "END:VCARD\nBEGIN:VCARD\nFN:Next\nEND:VCARD\n";
        const contactio::ImportRead read = contactio::ReadVCards(text);
        ASSERT_EQ(read.refused.size(), 1u) << c.second;
        EXPECT_EQ(read.refused[0].reason, c.second);
        EXPECT_EQ(read.refused[0].line, 1u);
        ASSERT_EQ(read.contacts.size(), 1u);
        EXPECT_EQ(read.contacts[0].values.at("firstName"), "Next");
    }
}

// Slashed dates are read month first, so 3/4/1980 is 4 March, and dotted ones day first. A zone
// suffix is dropped without shifting the clock: 10:20:30+0100 stays 10:20:30. A date without a
// year or with month 13 gives an empty result.
TEST(ContactCards, BirthdaysInTheFormsFilesUse)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1984-02-29", "1984-02-29 00:00:00"},
        {"19840229", "1984-02-29 00:00:00"},
        {"1984-02-29T10:20:30Z", "1984-02-29 10:20:30"},
        {"19840229T102030+0100", "1984-02-29 10:20:30"},
        {"1984-02-29 10:20:30", "1984-02-29 10:20:30"},
        {"29.02.1984", "1984-02-29 00:00:00"},
        {"02/29/1984", "1984-02-29 00:00:00"},
        {"3/4/1980", "1980-03-04 00:00:00"},
        {"--0229", ""},
        {"1984-13-01", ""},
        {"yesterday", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contactio::StoredBirthday(c.first), c.second) << c.first;
}

// An equal identifier is enough by itself, whatever the name. Otherwise the names must agree and a
// phone number or e-mail address must match, in whichever column it stands: "+1 (555) 0100" under
// mobile equals "+15550100" under comp_phone. Letter case is ignored throughout.
TEST(ContactDuplicates, SameIdentifierOrSameNameWithAPhoneOrMail)
{
    contactio::CDuplicateIndex book;
    book.Add({{"CLSID", "ID-1"}, {"firstName", "Ann"}, {"lastName", "Lee"}, {"mobile", "+1 (555) 0100"},
              {"comp_Email", "Ann@Corp.example"}});
    // This entry has no phone or mail, so the name alone decides, but only against a record that
    // has none either. Cy Lee with an e-mail address is therefore a new contact.
    book.Add({{"firstName", "cy"}, {"lastName", "lee"}});
    const std::pair<ContactValues, bool> cases[] = {
        {{{"CLSID", "id-1"}, {"firstName", "Someone else"}}, true},
        {{{"firstName", "ann"}, {"lastName", "LEE"}, {"comp_phone", "+15550100"}}, true},
        {{{"firstName", "Ann"}, {"lastName", "Lee"}, {"email", "ann@corp.EXAMPLE"}}, true},
        {{{"firstName", "Ann"}, {"lastName", "Lee"}}, false},
        {{{"firstName", "Cy"}, {"lastName", "Lee"}}, true},
        {{{"firstName", "Cy"}, {"lastName", "Lee"}, {"email", "cy@example.org"}}, false},
        {{{"firstName", "Ann"}, {"lastName", "Lee"}, {"mobile", "+1 555 0199"}}, false},
        {{{"firstName", "Bo"}, {"lastName", "Lee"}, {"mobile", "+1 555 0100"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(book.Contains(c.first), c.second) << c.first.at("firstName");
}
