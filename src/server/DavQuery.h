#pragma once

#include "contactio/ContactMapping.h"
#include "server/DavXml.h"

#include <string>
#include <vector>

namespace server::dav {

// The filter of an addressbook-query (RFC 6352, 10.5): text matches and is-not-defined on the
// properties our cards give from the contact's columns.
struct TextMatch {
    std::u32string text;
    std::string collation, matchType;
    bool negate = false;
};

struct PropFilter {
    std::vector<std::string> columns; // the contact columns that hold the property
    bool fullName = false;            // FN: the name as cards write it
    bool allOf = false;
    bool isNotDefined = false;
    std::vector<TextMatch> matches;
};

struct CardFilter {
    bool allOf = false;
    std::vector<PropFilter> props;
};

// The most prop-filters a query's filter has, and text-matches a prop-filter has.
inline constexpr size_t kMostPropFilters = 20;
inline constexpr size_t kMostTextMatches = 10;

// The filter of a query (null: every card matches); false with the precondition element it fails
// (an unknown property, a parameter filter, an unknown collation or match type).
[[nodiscard]] bool ReadCardFilter(const XmlElement* element, CardFilter& filter, std::string& failed);
bool CardFilterMatches(const CardFilter& filter, const contactio::ContactValues& contact);
// The contact columns a filter may look at.
const std::vector<std::string>& CardFilterColumns();

} // namespace server::dav
