/*
 * Reads the filter of an address book query and tests contacts against it. ReadCardFilter checks
 * the XML once and turns each property name into contact columns and each search text into folded
 * code points; CardFilterMatches then runs the result against one contact at a time. Search text
 * and contact values pass through the same folding with the same collation, which is what makes
 * them comparable. The anyof and allof tests apply on two levels, among prop-filters and among the
 * text matches inside one.
 */
#include "server/DavQuery.h"

#include <algorithm>
#include <cstdint>

namespace server::dav {

namespace {

// Decodes one UTF-8 character at i (invalid bytes are taken one by one as they are).
uint32_t NextCodePoint(const std::string& text, size_t& i)
{
    // Needs i below text.size(). The lead byte tells how many bytes follow: C3 A9 has one, so C3 &
    // 1F gives 3, and 3 << 6 with the low six bits of A9 gives E9, é.
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A sequence cut off by the end of the text is taken as a single byte, which keeps the loop
    // below from reading past the end.
    if (i + static_cast<size_t>(extra) >= text.size())
        extra = 0;
    uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    // Moves on by at least one byte, so the loop in Folded ends on any input.
    i += 1 + static_cast<size_t>(extra);
    return value;
}

// Simple case folding for the scripts our users write: Latin, Greek and Cyrillic capitals.
uint32_t FoldCase(uint32_t c)
{
    // These capitals lie 0x20 below their small letters: É, C9, becomes E9. D7 is the
    // multiplication sign and 3A2 is unassigned, so both stay. Accents are kept, so é does not
    // match e.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    // This Cyrillic block has its small letters 0x50 higher: Ё, 401, becomes 451.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if ((c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130 && c != 0x138) ||
        (c >= 0x460 && c <= 0x4FF && c % 2 == 0))
        return c + 1;
    return c;
}

// Yields one element per decoded character, so lengths and positions in TextMatches count
// characters, not bytes. i;octet leaves them unchanged, and i;ascii-casemap folds A to Z only.
std::u32string Folded(const std::string& text, const std::string& collation)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = NextCodePoint(text, i);
        out += collation == "i;octet"           ? c
               : collation == "i;ascii-casemap" ? (c >= 'A' && c <= 'Z' ? c + 0x20 : c)
                                                : FoldCase(c);
    }
    return out;
}

bool PropertyColumns(const std::string& name, PropFilter& filter)
{
    // Property names are compared without regard to ASCII case, so email and EMAIL are the same.
    const std::string upper = [&] {
        std::string out = name;
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }();
    if (upper == "FN") {
        // Makes PropMatches build one display name instead of testing the three columns
        // separately.
        filter.fullName = true;
        filter.columns = {"firstName", "lastName", "company"};
    } else if (upper == "N") {
        filter.columns = {"firstName", "lastName"};
    } else if (upper == "EMAIL") {
        filter.columns = {"email", "comp_Email"};
    } else if (upper == "TEL") {
        filter.columns = {"mobile", "comp_phone", "comp_Mobile"};
    } else if (upper == "ORG") {
        filter.columns = {"company"};
    } else if (upper == "TITLE") {
        filter.columns = {"comp_job_title"};
    } else if (upper == "NOTE") {
        filter.columns = {"Notes"};
    } else if (upper == "UID") {
        filter.columns = {"CLSID"};
    } else {
        return false;
    }
    return true;
}

// Expects match.text to be folded already; only the value is folded here. An empty search text is
// found in any value unless the match type is equals.
bool TextMatches(const TextMatch& match, const std::string& value)
{
    const std::u32string folded = Folded(value, match.collation);
    bool hit;
    if (match.matchType == "equals")
        hit = folded == match.text;
    else if (match.matchType == "starts-with")
        hit = folded.compare(0, match.text.size(), match.text) == 0;
    else if (match.matchType == "ends-with")
        hit = folded.size() >= match.text.size() &&
              folded.compare(folded.size() - match.text.size(), match.text.size(), match.text) == 0;
    else
        hit = folded.find(match.text) != std::u32string::npos;
    // Negation turns the result for this one value. With two addresses of which one contains the
    // text, a negated match still succeeds through the other.
    return hit != match.negate;
}

bool PropMatches(const PropFilter& filter, const contactio::ContactValues& contact)
{
    std::vector<std::string> values;
    if (filter.fullName) {
        // Ann and Lee give "Ann Lee", a last name alone gives "Lee", and the company stands in
        // when both names are empty.
        std::string name = contactio::ValueOf(contact, "firstName");
        const std::string last = contactio::ValueOf(contact, "lastName");
        if (!last.empty())
            name += (name.empty() ? "" : " ") + last;
        if (name.empty())
            name = contactio::ValueOf(contact, "company");
        if (!name.empty())
            values.push_back(name);
    } else {
        for (const std::string& column : filter.columns)
            if (!contactio::ValueOf(contact, column).empty())
                values.push_back(contactio::ValueOf(contact, column));
    }
    // Decided before the text matches, which are ignored when is-not-defined is present.
    if (filter.isNotDefined)
        return values.empty();
    // A property without a value fails here even if its text matches are negated.
    if (values.empty())
        return false;
    if (filter.matches.empty())
        return true;
    for (const TextMatch& match : filter.matches) {
        // One value is enough for each condition, so under allof different values may satisfy
        // different conditions.
        const bool hit = std::any_of(values.begin(), values.end(),
                                     [&](const std::string& value) { return TextMatches(match, value); });
        if (hit && !filter.allOf)
            return true;
        if (!hit && filter.allOf)
            return false;
    }
    // No condition settled it early: under allof all of them hit, otherwise none did.
    return filter.allOf;
}

} // namespace

const std::vector<std::string>& CardFilterColumns()
{
    static const std::vector<std::string> columns = {
        "firstName", "lastName",   "company",     "email",          "comp_Email",
        "mobile",    "comp_phone", "comp_Mobile", "comp_job_title", "Notes"};
    return columns;
}

bool CardFilterMatches(const CardFilter& filter, const contactio::ContactValues& contact)
{
    // Without this an empty filter would match nothing, since allOf is false by default and is
    // what the end returns.
    if (filter.props.empty())
        return true;
    for (const PropFilter& prop : filter.props) {
        const bool hit = PropMatches(prop, contact);
        if (hit && !filter.allOf)
            return true;
        if (!hit && filter.allOf)
            return false;
    }
    return filter.allOf;
}

// The filter of a query; false with the precondition element it fails otherwise.
bool ReadCardFilter(const XmlElement* element, CardFilter& filter, std::string& failed)
{
    // The filter keeps its defaults, and with no prop-filters it matches every card.
    if (!element)
        return true;
    // Any value other than allof, a missing attribute included, means anyof.
    filter.allOf = element->Attribute("test") == "allof";
    for (const XmlElement& child : element->children) {
        if (!child.Is(kCardDavSpace, "prop-filter"))
            continue;
        // A search's work is cards times conditions: both kinds are bounded.
        if (filter.props.size() >= kMostPropFilters) {
            // Reached at the 21st prop-filter. As with the other failures, filter may be partly
            // filled by now, so it is not to be used after a false.
            failed = "card:supported-filter";
            return false;
        }
        PropFilter prop;
        if (!PropertyColumns(child.Attribute("name"), prop)) {
            failed = "card:supported-filter";
            return false;
        }
        prop.allOf = child.Attribute("test") == "allof";
        for (const XmlElement& part : child.children) {
            if (part.Is(kCardDavSpace, "is-not-defined")) {
                prop.isNotDefined = true;
            } else if (part.Is(kCardDavSpace, "text-match")) {
                // With 20 prop-filters of 10 text matches each, a card is put to at most 200 of
                // them.
                if (prop.matches.size() >= kMostTextMatches) {
                    failed = "card:supported-filter";
                    return false;
                }
                TextMatch match;
                match.collation = part.Attribute("collation");
                if (match.collation.empty())
                    match.collation = "i;unicode-casemap";
                if (match.collation != "i;unicode-casemap" && match.collation != "i;ascii-casemap" &&
                    match.collation != "i;octet") {
                    failed = "card:supported-collation";
                    return false;
                }
                match.matchType = part.Attribute("match-type");
                if (match.matchType.empty())
                    match.matchType = "contains";
                if (match.matchType != "contains" && match.matchType != "equals" &&
                    match.matchType != "starts-with" && match.matchType != "ends-with") {
                    failed = "card:supported-filter";
                    return false;
                }
                match.negate = part.Attribute("negate-condition") == "yes";
                // Folded once here rather than for every card; the collation must be settled first
                // because it decides the folding.
                match.text = Folded(part.text, match.collation);
                prop.matches.push_back(std::move(match));
            } else if (part.Is(kCardDavSpace, "param-filter")) {
                // Refused rather than skipped, because dropping a condition would change which
                // cards match.
                failed = "card:supported-filter";
                return false;
            }
        }
        filter.props.push_back(std::move(prop));
    }
    return true;
}

} // namespace server::dav
