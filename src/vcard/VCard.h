#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// vCard 3.0 (RFC 2426) and 4.0 (RFC 6350) as text: a reader that splits a file into cards of
// properties, and a writer that lays cards out again. Values stay as written (escapes included);
// the helpers below decode and encode them, so that the caller decides what each property means.
// Cards of version 2.1, which phones still export, are read too (bare type parameters and
// quoted-printable values).
namespace vcard {

struct Parameter {
    std::string name;                 // upper case
    std::vector<std::string> values;  // unquoted; a comma-separated list is split
};

struct Property {
    std::string group;  // "item1" in "item1.TEL"; empty when none
    std::string name;   // upper case
    std::vector<Parameter> parameters;
    std::string value;  // as written, unfolded; quoted-printable values are decoded
    size_t line = 0;    // the line it starts on, from 1

    // Whether a TYPE parameter (or a 2.1 bare parameter) names the type, in any case.
    bool HasType(std::string_view type) const;
    // The first value of the named parameter; empty when it is absent.
    std::string Param(std::string_view name) const;
    bool HasParam(std::string_view name) const;
};

struct Card {
    std::string version;  // "2.1", "3.0" or "4.0"
    std::vector<Property> properties;
    size_t line = 0;  // the line of its BEGIN:VCARD

    // The properties of a name, in their order.
    std::vector<const Property*> All(std::string_view name) const;
    const Property* First(std::string_view name) const;
};

// A card that was not read, and why.
struct Refusal {
    size_t line = 0;  // the line of its BEGIN:VCARD (or of the line that could not be read)
    std::string reason;
};

struct Limits {
    size_t fileBytes = size_t{256} << 20;    // a larger file is not read at all
    size_t propertiesPerCard = 1000;         // a card with more is refused
    size_t lineBytes = size_t{24} << 20;     // an unfolded line (a 16 MB photo in base64 fits)
};

struct ReadResult {
    std::vector<Card> cards;
    std::vector<Refusal> refused;
    // Set when the file is not read at all (too large, or holds no card): then nothing else is set.
    std::string failure;
};

// Reads every card of a file (CRLF or LF line ends, folded lines, several cards). A card is read
// whole or refused whole; a bad card never stops the cards after it.
ReadResult Read(std::string_view text, const Limits& limits = Limits());

// Whether the text starts like a vCard file (after a byte-order mark and blank lines).
bool LooksLikeVCard(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool ValidUtf8(std::string_view text);

// ---- values ---------------------------------------------------------------------------------------

// A text value with its escapes resolved: "\n" and "\N" a line break, "\," "\;" "\\" the character.
std::string Unescape(std::string_view value);
// The components of a structured value (N, ADR, ORG) split at unescaped ';', each unescaped.
std::vector<std::string> Components(std::string_view value);
// The items of a list value (CATEGORIES, NICKNAME) split at unescaped ',', each unescaped.
std::vector<std::string> ListItems(std::string_view value);
// Escapes a text for a value: backslash, comma, semicolon and line breaks (CRLF, CR or LF).
std::string Escape(std::string_view text);

// ---- writing --------------------------------------------------------------------------------------

// Appends a content line: name, parameters (quoted where a value needs it) and the value as given
// (escape text values first), folded at 75 octets without splitting a UTF-8 character, CRLF ends.
void AppendLine(std::string& out, std::string_view name, const std::vector<Parameter>& parameters,
                std::string_view value);
// BEGIN, VERSION, the properties, END.
std::string Write(const Card& card);

} // namespace vcard
