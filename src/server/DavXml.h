#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace server::dav {

inline constexpr const char* kDavSpace = "DAV:";
inline constexpr const char* kCardDavSpace = "urn:ietf:params:xml:ns:carddav";
inline constexpr const char* kCalendarServerSpace = "http://calendarserver.org/ns/";

// One element of a request body: its namespace and local name, its attributes (by local name, in
// any namespace), the text directly inside it and its child elements in order.
struct XmlElement {
    std::string space;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlElement> children;

    bool Is(std::string_view elementSpace, std::string_view localName) const
    {
        return space == elementSpace && name == localName;
    }
    // The first child of that name; null when there is none.
    const XmlElement* Child(std::string_view elementSpace, std::string_view localName) const;
    // The value of an attribute; empty when it is not given.
    std::string Attribute(std::string_view localName) const;
};

// Bounds on a request body, checked while it is read.
struct XmlLimits {
    size_t bytes = 8 * 1024 * 1024;
    size_t depth = 32;
    size_t elements = 300000;
};

// Reads a request body with namespaces resolved. Refused with a reason: a body that is not
// well-formed, one with a document type declaration (so no entity of its own can be declared,
// expanded or fetched), one beyond the limits.
[[nodiscard]] bool ReadXml(std::string_view body, XmlElement& root, std::string& error,
                           const XmlLimits& limits = XmlLimits());

// The text with &, <, > and quotes written as references, for element text and attribute values;
// control characters XML cannot hold are left out and bytes that are not UTF-8 become U+FFFD.
std::string XmlEscape(std::string_view text);

} // namespace server::dav
