/*
 * Turns an English message of a contact file reader into the language in force by recognising its
 * wording. The table of known texts is built, each English text becomes a pattern, and the first
 * one that matches the whole message is taken. What the pattern caught, such as a line number,
 * then goes into the translated text. A message that fits no entry comes back unchanged, so a
 * message reworded elsewhere but not in the table stays English.
 */
#include "contacts/ReaderTexts.h"

#include "config/UiText.h"

#include <regex>
#include <utility>
#include <vector>

namespace {

// A reader's English text with {1}, {2} … for its numbers and names, and the text in force.
struct Known {
    // Must equal the reader's wording exactly outside the marks, and have {1} before {2}, because
    // the captures are taken by position.
    const char* english;
    std::string shown;
};

// Built anew for each message instead of being kept static, so the translations are the ones Tr
// gives at that moment.
std::vector<Known> KnownTexts()
{
    return {
        {"The file is larger than {1} MB and was not read.",
         uitext::Tr("Reader_FileTooLarge", "The file is larger than {1} MB and was not read.")},
        {"The file holds no vCard (it does not start with BEGIN:VCARD).",
         uitext::Tr("Reader_NoVCard", "The file holds no vCard (it does not start with BEGIN:VCARD).")},
        {"The file is empty.", uitext::Tr("Reader_Empty", "The file is empty.")},
        {"The file is neither a vCard nor a CSV file (it holds binary data).",
         uitext::Tr("Reader_Binary", "The file is neither a vCard nor a CSV file (it holds binary data).")},
        {"The file is neither a vCard nor a CSV file whose first line names contact fields (such as First Name, "
         "Last Name, E-mail Address).",
         uitext::Tr("Reader_NoHeadings", "The file is neither a vCard nor a CSV file whose first line names contact "
                                         "fields (such as First Name, Last Name, E-mail Address).")},
        {"the card has no END:VCARD before the next card",
         uitext::Tr("Reader_NoEndBeforeNext", "the card has no END:VCARD before the next card")},
        {"the card has no END:VCARD", uitext::Tr("Reader_NoEnd", "the card has no END:VCARD")},
        {"line {1} is outside any card", uitext::Tr("Reader_OutsideCard", "line {1} is outside any card")},
        {"line {1} is longer than {2} MB", uitext::Tr("Reader_LineTooLong", "line {1} is longer than {2} MB")},
        {"line {1} holds a NUL byte", uitext::Tr("Reader_Nul", "line {1} holds a NUL byte")},
        {"line {1} is not a vCard property", uitext::Tr("Reader_NoProperty", "line {1} is not a vCard property")},
        {"line {1} is not UTF-8 text", uitext::Tr("Reader_NotUtf8", "line {1} is not UTF-8 text")},
        {"the card has more than {1} properties",
         uitext::Tr("Reader_TooManyProperties", "the card has more than {1} properties")},
        {"the photo is larger than 16 MB", uitext::Tr("Reader_PhotoTooLarge", "the photo is larger than 16 MB")},
        {"it has no name, company, e-mail address or phone number",
         uitext::Tr("Reader_NoName", "it has no name, company, e-mail address or phone number")},
        {"{1} would be longer than {2} bytes", uitext::Tr("Reader_ValueTooLong", "{1} would be longer than {2} bytes")},
        {"a quoted field is not closed before the end of the file",
         uitext::Tr("Reader_OpenQuote", "a quoted field is not closed before the end of the file")},
        {"the row has {1} fields and the heading line {2}",
         uitext::Tr("Reader_RowFields", "the row has {1} fields and the heading line {2}")},
    };
}

// The English text as a pattern: its marks match any text, everything else itself.
std::regex Pattern(const std::string& english)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    static const std::regex mark(R"(\\\{[0-9]\\\})");
    // The braces are escaped as well, which is why mark looks for \{1\} and not {1}. The text
    // "line {1} holds a NUL byte" ends up as "line (.+?) holds a NUL byte".
    const std::string escaped = std::regex_replace(english, special, R"(\$&)");
    return std::regex(std::regex_replace(escaped, mark, "(.+?)"));
}

} // namespace

std::string ShownReaderText(const std::string& english)
{
    for (const Known& known : KnownTexts()) {
        std::smatch parts;
        // The whole message has to match, so the entry "the card has no END:VCARD" does not catch
        // the longer message about the next card.
        if (!std::regex_match(english, parts, Pattern(known.english)))
            continue;
        const std::string first = parts.size() > 1 ? parts[1].str() : std::string();
        const std::string second = parts.size() > 2 ? parts[2].str() : std::string();
        return uitext::Format(known.shown, {first, second});
    }
    return english;
}
