#include "server/DavHandler.h"

#include "contactio/ContactMapping.h"
#include "platform/Hex.h"
#include "server/DavXml.h"
#include "server/Sessions.h"
#include "vcard/VCard.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <strings.h>

namespace server::dav {

namespace {

constexpr const char* kSyncPrefix = "urn:orrindale:sync:";
constexpr const char* kBookName = "contacts";
constexpr const char* kCardExtension = ".vcf";
constexpr size_t kLongestId = 255;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool PercentDecode(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hex::DigitValue(text[i + 1]) < 0 || hex::DigitValue(text[i + 2]) < 0)
            return false;
        out += static_cast<char>(hex::DigitValue(text[i + 1]) * 16 + hex::DigitValue(text[i + 2]));
        i += 2;
    }
    return true;
}

// A path segment as an href writes it: letters, digits and "-._~@" as they are, the rest as %XX.
std::string Encode(const std::string& segment)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : segment) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '@') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Folds runs of "/" into one, drops a query string and a trailing "/".
std::string FoldPath(const std::string& target)
{
    std::string path = target.substr(0, target.find_first_of("?#"));
    std::string out;
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::vector<std::string> Segments(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

bool SameUser(const std::string& a, const std::string& b)
{
    return FoldedUserName(a) == FoldedUserName(b);
}

std::string CardPath(const std::string& username, const std::string& clsid)
{
    return BookPath(username) + Encode(clsid) + kCardExtension;
}

std::string ETag(long long version)
{
    return "\"" + std::to_string(version) + "\"";
}

std::string SyncToken(long long token)
{
    return kSyncPrefix + std::to_string(token);
}

DavResponse Text(int status, const std::string& text)
{
    DavResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\n";
    return response;
}

// A refusal that names the precondition it failed, as WebDAV's error element does.
DavResponse Precondition(int status, const std::string& element)
{
    DavResponse response;
    response.status = status;
    response.contentType = "application/xml; charset=utf-8";
    response.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:error xmlns:d=\"DAV:\" xmlns:card=\"" +
                    std::string(kCardDavSpace) + "\"><" + element + "/></d:error>\n";
    return response;
}

DavResponse Unavailable()
{
    DavResponse response = Text(503, "The database cannot be reached. Please try again shortly.");
    response.headers.emplace_back("Retry-After", "5");
    return response;
}

// A property a request names.
struct PropName {
    std::string space, name;
    bool operator<(const PropName& other) const
    {
        return std::tie(space, name) < std::tie(other.space, other.name);
    }
};

// The element of a property: with the prefixes of the multistatus for the namespaces it declares,
// with a prefix of its own for any other.
std::string Open(const PropName& prop)
{
    if (prop.space == kDavSpace)
        return "d:" + prop.name;
    if (prop.space == kCardDavSpace)
        return "card:" + prop.name;
    if (prop.space == kCalendarServerSpace)
        return "cs:" + prop.name;
    if (prop.space.empty()) // no namespace: no prefix may be bound to it
        return prop.name + " xmlns=\"\"";
    return "x:" + prop.name + " xmlns:x=\"" + XmlEscape(prop.space) + "\"";
}

std::string Close(const PropName& prop)
{
    const std::string open = Open(prop);
    return open.substr(0, open.find(' '));
}

std::string Element(const PropName& prop, const std::string& inner)
{
    if (inner.empty())
        return "<" + Open(prop) + "/>";
    return "<" + Open(prop) + ">" + inner + "</" + Close(prop) + ">";
}

// What PROPFIND or a report asks of each resource.
struct PropRequest {
    bool all = false;   // allprop
    bool names = false; // propname
    std::vector<PropName> props;
    bool addressData = false;
    contactio::CardVersion version = contactio::CardVersion::V3;
};

contactio::CardVersion VersionOf(const std::string& text, contactio::CardVersion fallback)
{
    if (text.find("4.0") != std::string::npos)
        return contactio::CardVersion::V4;
    if (text.find("3.0") != std::string::npos)
        return contactio::CardVersion::V3;
    return fallback;
}

void ReadProps(const XmlElement* prop, PropRequest& request)
{
    if (!prop)
        return;
    for (const XmlElement& child : prop->children) {
        request.props.push_back({child.space, child.name});
        if (child.Is(kCardDavSpace, "address-data")) {
            request.addressData = true;
            request.version = VersionOf(child.Attribute("version"), contactio::CardVersion::V3);
        }
    }
}

enum class Kind { Root, Principal, Home, Book, Card };

// One resource as a multistatus response shows it.
struct Resource {
    Kind kind = Kind::Root;
    std::string href;
    long long version = 0;                 // of a card
    const contactio::ContactValues* contact = nullptr; // of a card, when its data was read
    long long token = 0;                   // of the book
};

class CMultistatus {
public:
    CMultistatus()
    {
        m_out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" xmlns:card=\"" +
                std::string(kCardDavSpace) + "\" xmlns:cs=\"" + kCalendarServerSpace + "\">\n";
    }
    void Status(const std::string& href, const char* status)
    {
        m_out += "<d:response><d:href>" + XmlEscape(href) + "</d:href><d:status>HTTP/1.1 " + status +
                 "</d:status></d:response>\n";
    }
    void Found(const std::string& href, const std::string& found, const std::string& missing)
    {
        m_out += "<d:response><d:href>" + XmlEscape(href) + "</d:href>";
        if (!found.empty())
            m_out += "<d:propstat><d:prop>" + found + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        if (!missing.empty())
            m_out += "<d:propstat><d:prop>" + missing +
                     "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>";
        m_out += "</d:response>\n";
    }
    void Append(const std::string& xml) { m_out += xml; }
    DavResponse Finish()
    {
        DavResponse response;
        response.status = 207;
        response.contentType = "application/xml; charset=utf-8";
        response.body = std::move(m_out) + "</d:multistatus>\n";
        return response;
    }

private:
    std::string m_out;
};

const PropName kResourceType{kDavSpace, "resourcetype"};

// The properties allprop gives (address data only when asked by name).
const std::vector<PropName>& AllProps()
{
    static const std::vector<PropName> props = {
        {kDavSpace, "resourcetype"},
        {kDavSpace, "displayname"},
        {kDavSpace, "getetag"},
        {kDavSpace, "getcontenttype"},
        {kDavSpace, "current-user-principal"},
        {kDavSpace, "principal-URL"},
        {kDavSpace, "owner"},
        {kDavSpace, "sync-token"},
        {kCalendarServerSpace, "getctag"},
        {kCardDavSpace, "addressbook-home-set"},
        {kCardDavSpace, "addressbook-description"},
        {kCardDavSpace, "supported-address-data"},
        {kCardDavSpace, "max-resource-size"},
        {kDavSpace, "supported-report-set"},
        {kDavSpace, "current-user-privilege-set"},
    };
    return props;
}

std::string Privileges(std::initializer_list<const char*> names)
{
    std::string out;
    for (const char* name : names)
        out += std::string("<d:privilege><d:") + name + "/></d:privilege>";
    return out;
}

class CPropWriter {
public:
    CPropWriter(const DavAccount& account, const DavLimits& limits) : m_account(account), m_limits(limits) {}

    // The value of a property of the resource; false when the resource has no such property.
    bool Value(const PropName& prop, const Resource& resource, contactio::CardVersion version, std::string& xml) const
    {
        const std::string principal = PrincipalPath(m_account.username);
        const bool dav = prop.space == kDavSpace, card = prop.space == kCardDavSpace;
        const Kind kind = resource.kind;
        const bool collection = kind != Kind::Card;
        if (dav && prop.name == "resourcetype") {
            xml = collection ? "<d:collection/>" : "";
            if (kind == Kind::Principal)
                xml += "<d:principal/>";
            if (kind == Kind::Book)
                xml += "<card:addressbook/>";
            return true;
        }
        if (dav && prop.name == "displayname" && kind != Kind::Card) {
            xml = XmlEscape(kind == Kind::Book ? "Contacts" : kind == Kind::Root ? "Orrindale" : m_account.username);
            return true;
        }
        if (dav && prop.name == "current-user-principal") {
            xml = "<d:href>" + XmlEscape(principal) + "</d:href>";
            return true;
        }
        if (dav && prop.name == "principal-URL" && kind == Kind::Principal) {
            xml = "<d:href>" + XmlEscape(principal) + "</d:href>";
            return true;
        }
        if (dav && prop.name == "owner" && (kind == Kind::Home || kind == Kind::Book)) {
            xml = "<d:href>" + XmlEscape(principal) + "</d:href>";
            return true;
        }
        if (card && prop.name == "addressbook-home-set" && (kind == Kind::Principal || kind == Kind::Root)) {
            xml = "<d:href>" + XmlEscape(HomePath(m_account.username)) + "</d:href>";
            return true;
        }
        if (kind == Kind::Book) {
            if (dav && prop.name == "sync-token") {
                xml = XmlEscape(SyncToken(resource.token));
                return true;
            }
            if (prop.space == kCalendarServerSpace && prop.name == "getctag") {
                xml = XmlEscape(SyncToken(resource.token));
                return true;
            }
            if (card && prop.name == "addressbook-description") {
                xml = XmlEscape("The contacts of " + m_account.username);
                return true;
            }
            if (card && prop.name == "supported-address-data") {
                xml = "<card:address-data-type content-type=\"text/vcard\" version=\"3.0\"/>"
                      "<card:address-data-type content-type=\"text/vcard\" version=\"4.0\"/>";
                return true;
            }
            if (card && prop.name == "max-resource-size") {
                xml = std::to_string(m_limits.cardBytes);
                return true;
            }
            if (dav && prop.name == "supported-report-set") {
                for (const char* report : {"card:addressbook-multiget", "card:addressbook-query", "d:sync-collection"})
                    xml += std::string("<d:supported-report><d:report><") + report + "/></d:report></d:supported-report>";
                return true;
            }
        }
        if (dav && prop.name == "current-user-privilege-set" && kind != Kind::Root && kind != Kind::Principal) {
            xml = kind == Kind::Book ? Privileges({"read", "write", "write-content", "bind", "unbind"})
                  : kind == Kind::Card ? Privileges({"read", "write", "write-content"})
                                       : Privileges({"read"});
            return true;
        }
        if (kind == Kind::Card) {
            if (dav && prop.name == "getetag") {
                xml = XmlEscape(ETag(resource.version));
                return true;
            }
            if (dav && prop.name == "getcontenttype") {
                xml = "text/vcard; charset=utf-8";
                return true;
            }
            if (card && prop.name == "address-data" && resource.contact) {
                xml = XmlEscape(contactio::CardFromContact(*resource.contact, version));
                return true;
            }
        }
        return false;
    }

    // The multistatus response of the resource for what was asked.
    void Write(CMultistatus& out, const Resource& resource, const PropRequest& request) const
    {
        std::string found, missing;
        if (request.names) {
            for (const PropName& prop : AllProps()) {
                std::string ignored;
                if (Value(prop, resource, request.version, ignored))
                    found += Element(prop, "");
            }
            out.Found(resource.href, found, missing);
            return;
        }
        std::set<PropName> done;
        auto take = [&](const PropName& prop, bool reportMissing) {
            if (!done.insert(prop).second)
                return;
            std::string xml;
            if (Value(prop, resource, request.version, xml))
                found += Element(prop, xml);
            else if (reportMissing)
                missing += Element(prop, "");
        };
        if (request.all)
            for (const PropName& prop : AllProps())
                take(prop, false);
        for (const PropName& prop : request.props)
            take(prop, true);
        out.Found(resource.href, found, missing);
    }

private:
    const DavAccount& m_account;
    const DavLimits& m_limits;
};

// An If-Match or If-None-Match header: "*", or tags; the versions of our tags among them.
struct TagList {
    bool present = false;
    bool any = false;
    std::vector<long long> versions;
};

TagList ReadTags(const std::string& header)
{
    TagList tags;
    size_t i = header.find_first_not_of(" \t");
    if (i == std::string::npos)
        return tags;
    tags.present = true;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ','))
            ++i;
        if (i >= header.size())
            break;
        if (header[i] == '*') {
            tags.any = true;
            ++i;
            continue;
        }
        const bool weak = header.compare(i, 2, "W/") == 0;
        if (weak)
            i += 2;
        if (i >= header.size() || header[i] != '"')
            break; // not a tag list: nothing of ours can match it
        const size_t end = header.find('"', i + 1);
        if (end == std::string::npos)
            break;
        const std::string value = header.substr(i + 1, end - i - 1);
        // A strong comparison: a weak tag never matches.
        if (!weak && !value.empty() && value.size() <= 18 &&
            value.find_first_not_of("0123456789") == std::string::npos)
            tags.versions.push_back(std::stoll(value));
        i = end + 1;
    }
    return tags;
}

// A Depth of "0" or "1"; anything else (also none, which means infinity) is refused.
bool FiniteDepth(const std::string& depth, int& value)
{
    if (depth == "0" || depth == "1") {
        value = depth[0] - '0';
        return true;
    }
    return false;
}

// ---- addressbook-query --------------------------------------------------------------------------

// Decodes one UTF-8 character at i (invalid bytes are taken one by one as they are).
uint32_t NextCodePoint(const std::string& text, size_t& i)
{
    const auto c = static_cast<unsigned char>(text[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (i + static_cast<size_t>(extra) >= text.size())
        extra = 0;
    uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
    i += 1 + static_cast<size_t>(extra);
    return value;
}

// Simple case folding for the scripts our users write: Latin, Greek and Cyrillic capitals.
uint32_t FoldCase(uint32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if ((c >= 0x100 && c <= 0x17F && c % 2 == 0 && c != 0x130 && c != 0x138) || (c >= 0x460 && c <= 0x4FF && c % 2 == 0))
        return c + 1;
    return c;
}

std::u32string Folded(const std::string& text, const std::string& collation)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const uint32_t c = NextCodePoint(text, i);
        out += collation == "i;octet" ? c : collation == "i;ascii-casemap" ? (c >= 'A' && c <= 'Z' ? c + 0x20 : c)
                                                                             : FoldCase(c);
    }
    return out;
}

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

struct Filter {
    bool allOf = false;
    std::vector<PropFilter> props;
};

bool PropertyColumns(const std::string& name, PropFilter& filter)
{
    const std::string upper = [&] {
        std::string out = name;
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }();
    if (upper == "FN") {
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
    return hit != match.negate;
}

bool PropMatches(const PropFilter& filter, const contactio::ContactValues& contact)
{
    std::vector<std::string> values;
    if (filter.fullName) {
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
    if (filter.isNotDefined)
        return values.empty();
    if (values.empty())
        return false;
    if (filter.matches.empty())
        return true;
    for (const TextMatch& match : filter.matches) {
        const bool hit =
            std::any_of(values.begin(), values.end(), [&](const std::string& value) { return TextMatches(match, value); });
        if (hit && !filter.allOf)
            return true;
        if (!hit && filter.allOf)
            return false;
    }
    return filter.allOf;
}

bool FilterMatches(const Filter& filter, const contactio::ContactValues& contact)
{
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
bool ReadFilter(const XmlElement* element, Filter& filter, std::string& failed)
{
    if (!element)
        return true;
    filter.allOf = element->Attribute("test") == "allof";
    for (const XmlElement& child : element->children) {
        if (!child.Is(kCardDavSpace, "prop-filter"))
            continue;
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
                if (match.matchType != "contains" && match.matchType != "equals" && match.matchType != "starts-with" &&
                    match.matchType != "ends-with") {
                    failed = "card:supported-filter";
                    return false;
                }
                match.negate = part.Attribute("negate-condition") == "yes";
                match.text = Folded(part.text, match.collation);
                prop.matches.push_back(std::move(match));
            } else if (part.Is(kCardDavSpace, "param-filter")) {
                failed = "card:supported-filter";
                return false;
            }
        }
        filter.props.push_back(std::move(prop));
    }
    return true;
}

} // namespace

std::string PrincipalPath(const std::string& username)
{
    return std::string(kRoot) + "/principals/" + Encode(username) + "/";
}

std::string HomePath(const std::string& username)
{
    return std::string(kRoot) + "/addressbooks/" + Encode(username) + "/";
}

std::string BookPath(const std::string& username)
{
    return HomePath(username) + kBookName + "/";
}

bool IsDavPath(const std::string& path)
{
    const std::string root = kRoot;
    return path == root || path.rfind(root + "/", 0) == 0 || path == kWellKnown;
}

struct CDavHandler::Target {
    Kind kind = Kind::Root;
    bool known = true;   // a resource the service has
    bool foreign = false; // of another account
    bool malformed = false;
    std::string clsid;   // of a card
};

namespace {

// Where a path leads for the account.
void ReadTarget(const std::string& path, const DavAccount& account, Kind& kind, bool& known, bool& foreign,
                bool& malformed, std::string& clsid)
{
    known = false;
    foreign = false;
    malformed = false;
    const std::vector<std::string> parts = Segments(FoldPath(path));
    if (parts.empty() || parts[0] != "dav")
        return;
    if (parts.size() == 1) {
        kind = Kind::Root;
        known = true;
        return;
    }
    if (parts.size() < 3)
        return;
    std::string user;
    if (!PercentDecode(parts[2], user)) {
        malformed = true;
        return;
    }
    foreign = !SameUser(user, account.username);
    if (parts[1] == "principals" && parts.size() == 3) {
        kind = Kind::Principal;
        known = true;
    } else if (parts[1] == "addressbooks" && parts.size() == 3) {
        kind = Kind::Home;
        known = true;
    } else if (parts[1] == "addressbooks" && parts.size() >= 4 && parts[3] == kBookName) {
        if (parts.size() == 4) {
            kind = Kind::Book;
            known = true;
        } else if (parts.size() == 5) {
            std::string name;
            const std::string extension = kCardExtension;
            if (!PercentDecode(parts[4], name) || name.size() <= extension.size() ||
                name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
                return;
            clsid = name.substr(0, name.size() - extension.size());
            if (clsid.size() > kLongestId || !vcard::ValidUtf8(clsid) ||
                std::any_of(clsid.begin(), clsid.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
                malformed = true;
                return;
            }
            kind = Kind::Card;
            known = true;
        }
    }
}

// The card identifier an href of a multiget names in the account's book; false for any other href.
bool CardOfHref(const std::string& href, const DavAccount& account, std::string& clsid)
{
    std::string path = href;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    Kind kind = Kind::Root;
    bool known = false, foreign = false, malformed = false;
    ReadTarget(path, account, kind, known, foreign, malformed, clsid);
    return known && !foreign && kind == Kind::Card;
}

} // namespace

DavResponse CDavHandler::Options()
{
    DavResponse response;
    response.status = 200;
    response.headers.emplace_back("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, REPORT");
    return response;
}

DavResponse CDavHandler::WellKnown()
{
    DavResponse response;
    response.status = 301;
    response.headers.emplace_back("Location", std::string(kRoot) + "/");
    return response;
}

DavResponse CDavHandler::Handle(const DavRequest& request, const DavAccount& account)
{
    if (request.method == "OPTIONS")
        return Options();
    if (FoldPath(request.target) == kWellKnown)
        return WellKnown();
    Target target;
    ReadTarget(request.target, account, target.kind, target.known, target.foreign, target.malformed, target.clsid);
    if (target.malformed)
        return Text(400, "The address is not one of this service.");
    if (target.known && target.foreign)
        return Text(403, "This address belongs to another account.");
    const std::string& method = request.method;
    if (method == "MKCOL" || method == "PROPPATCH" || method == "MKCALENDAR")
        return Text(403, "Every account has one address book, named \"contacts\"; it cannot be changed.");
    if (!target.known)
        return Text(404, "Nothing is served at this address.");
    if (method == "PROPFIND")
        return Propfind(request, account, target);
    if (method == "REPORT")
        return Report(request, account, target);
    if (method == "GET" || method == "HEAD")
        return Get(request, account, target, method == "HEAD");
    if (method == "PUT")
        return Put(request, account, target);
    if (method == "DELETE")
        return Delete(request, account, target);
    DavResponse refused = Text(405, "This method is not served here.");
    refused.headers = Options().headers;
    return refused;
}

DavResponse CDavHandler::Propfind(const DavRequest& request, const DavAccount& account, const Target& target)
{
    int depth = 0;
    if (!FiniteDepth(request.depth, depth))
        return Precondition(403, "d:propfind-finite-depth");
    PropRequest props;
    if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
        props.all = true;
    } else {
        XmlElement root;
        std::string error;
        if (!ReadXml(request.body, root, error, XmlLimits{m_limits.xmlBytes}))
            return Text(400, "The request body was refused: " + error + ".");
        if (!root.Is(kDavSpace, "propfind"))
            return Text(400, "A PROPFIND body is a DAV:propfind element.");
        props.all = root.Child(kDavSpace, "allprop") != nullptr;
        props.names = root.Child(kDavSpace, "propname") != nullptr;
        ReadProps(root.Child(kDavSpace, "prop"), props);
        if (!props.all && !props.names && props.props.empty())
            props.all = true;
    }
    const CPropWriter writer(account, m_limits);
    CMultistatus out;
    DbError failure;
    const long long owner = account.userId;
    auto book = [&](Resource& resource) {
        resource.kind = Kind::Book;
        resource.href = BookPath(account.username);
        return m_store.Token(owner, resource.token, failure);
    };
    switch (target.kind) {
    case Kind::Root:
        writer.Write(out, {Kind::Root, std::string(kRoot) + "/"}, props);
        break;
    case Kind::Principal:
        writer.Write(out, {Kind::Principal, PrincipalPath(account.username)}, props);
        break;
    case Kind::Home: {
        writer.Write(out, {Kind::Home, HomePath(account.username)}, props);
        if (depth == 1) {
            Resource resource;
            if (!book(resource))
                return Unavailable();
            writer.Write(out, resource, props);
        }
        break;
    }
    case Kind::Book: {
        Resource resource;
        if (!book(resource))
            return Unavailable();
        writer.Write(out, resource, props);
        if (depth == 0)
            break;
        std::vector<CardChange> cards;
        if (!m_store.List(owner, cards, failure))
            return Unavailable();
        std::map<std::string, StoredCard> data;
        if (props.addressData) {
            std::vector<std::string> ids;
            for (const CardChange& card : cards)
                ids.push_back(card.clsid);
            if (!m_store.Read(owner, ids, data, failure))
                return Unavailable();
        }
        for (const CardChange& card : cards) {
            Resource item{Kind::Card, CardPath(account.username, card.clsid), card.version};
            const auto found = data.find(Lower(card.clsid));
            if (found != data.end())
                item.contact = &found->second.values;
            writer.Write(out, item, props);
        }
        break;
    }
    case Kind::Card: {
        std::map<std::string, StoredCard> data;
        if (!m_store.Read(owner, {target.clsid}, data, failure))
            return Unavailable();
        if (data.empty())
            return Text(404, "There is no such card.");
        const StoredCard& card = data.begin()->second;
        writer.Write(out, {Kind::Card, CardPath(account.username, contactio::ValueOf(card.values, "CLSID")),
                           card.version, &card.values},
                     props);
        break;
    }
    }
    return out.Finish();
}

DavResponse CDavHandler::Report(const DavRequest& request, const DavAccount& account, const Target& target)
{
    XmlElement root;
    std::string error;
    if (!ReadXml(request.body, root, error, XmlLimits{m_limits.xmlBytes}))
        return Text(400, "The request body was refused: " + error + ".");
    if (target.kind != Kind::Book)
        return Precondition(403, "d:supported-report");
    const long long owner = account.userId;
    PropRequest props;
    ReadProps(root.Child(kDavSpace, "prop"), props);
    if (root.Child(kDavSpace, "allprop"))
        props.all = true;
    const CPropWriter writer(account, m_limits);
    CMultistatus out;
    DbError failure;

    // The cards of the identifiers, each with its data as asked, in the order given.
    auto writeCards = [&](const std::vector<std::string>& ids, bool reportMissing) -> bool {
        std::map<std::string, StoredCard> data;
        if (!m_store.Read(owner, ids, data, failure))
            return false;
        for (const std::string& id : ids) {
            const auto found = data.find(Lower(id));
            if (found == data.end()) {
                if (reportMissing)
                    out.Status(CardPath(account.username, id), "404 Not Found");
                continue;
            }
            writer.Write(out,
                         {Kind::Card, CardPath(account.username, contactio::ValueOf(found->second.values, "CLSID")),
                          found->second.version, &found->second.values},
                         props);
        }
        return true;
    };

    if (root.Is(kCardDavSpace, "addressbook-multiget")) {
        std::vector<std::string> ids;
        std::vector<std::string> others;
        for (const XmlElement& child : root.children) {
            if (!child.Is(kDavSpace, "href"))
                continue;
            if (ids.size() + others.size() >= m_limits.multigetHrefs)
                return Text(413, "A multiget may name at most " + std::to_string(m_limits.multigetHrefs) + " cards.");
            std::string decoded, clsid;
            if (CardOfHref(child.text, account, clsid))
                ids.push_back(clsid);
            else
                others.push_back(child.text);
        }
        // Only the account's own cards are looked up; any other href is answered as missing.
        for (const std::string& href : others)
            out.Status(href, "404 Not Found");
        if (!writeCards(ids, true))
            return Unavailable();
        return out.Finish();
    }

    if (root.Is(kCardDavSpace, "addressbook-query")) {
        Filter filter;
        std::string failed;
        if (!ReadFilter(root.Child(kCardDavSpace, "filter"), filter, failed))
            return Precondition(403, failed);
        size_t limit = SIZE_MAX;
        if (const XmlElement* element = root.Child(kCardDavSpace, "limit"))
            if (const XmlElement* count = element->Child(kCardDavSpace, "nresults"))
                limit = static_cast<size_t>(std::max(0L, std::strtol(count->text.c_str(), nullptr, 10)));
        std::vector<contactio::ContactValues> contacts;
        if (!m_store.ReadForSearch(owner,
                                   {"firstName", "lastName", "company", "email", "comp_Email", "mobile", "comp_phone",
                                    "comp_Mobile", "comp_job_title", "Notes"},
                                   contacts, failure))
            return Unavailable();
        std::vector<std::string> ids;
        bool truncated = false;
        for (const contactio::ContactValues& contact : contacts) {
            if (!FilterMatches(filter, contact))
                continue;
            if (ids.size() >= limit) {
                truncated = true;
                break;
            }
            ids.push_back(contactio::ValueOf(contact, "CLSID"));
        }
        if (!writeCards(ids, false))
            return Unavailable();
        if (truncated)
            out.Status(BookPath(account.username), "507 Insufficient Storage");
        return out.Finish();
    }

    if (root.Is(kDavSpace, "sync-collection")) {
        const XmlElement* tokenElement = root.Child(kDavSpace, "sync-token");
        const std::string given = tokenElement ? tokenElement->text : std::string();
        long long token = 0;
        if (!m_store.Token(owner, token, failure))
            return Unavailable();
        bool initial = given.find_first_not_of(" \t\r\n") == std::string::npos;
        long long since = 0;
        if (!initial) {
            const std::string prefix = kSyncPrefix;
            const std::string number = given.compare(0, prefix.size(), prefix) == 0 ? given.substr(prefix.size()) : "";
            if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos)
                return Precondition(403, "d:valid-sync-token");
            since = std::stoll(number);
            if (since > token)
                return Precondition(403, "d:valid-sync-token");
        }
        std::vector<CardChange> changes;
        if (!(initial ? m_store.List(owner, changes, failure) : m_store.Changes(owner, since, changes, failure)))
            return Unavailable();
        long long newest = token;
        std::vector<std::string> live;
        for (const CardChange& change : changes) {
            newest = std::max(newest, change.version);
            if (change.deleted)
                out.Status(CardPath(account.username, change.clsid), "404 Not Found");
            else if (props.addressData)
                live.push_back(change.clsid);
            else
                writer.Write(out, {Kind::Card, CardPath(account.username, change.clsid), change.version}, props);
        }
        if (!live.empty() && !writeCards(live, false))
            return Unavailable();
        out.Append("<d:sync-token>" + XmlEscape(SyncToken(newest)) + "</d:sync-token>\n");
        return out.Finish();
    }
    return Precondition(403, "d:supported-report");
}

DavResponse CDavHandler::Get(const DavRequest& request, const DavAccount& account, const Target& target, bool head)
{
    if (target.kind != Kind::Card) {
        DavResponse response = Text(200, "The CardDAV service of Orrindale. Add this address to a CardDAV client.");
        if (head)
            response.body.clear();
        return response;
    }
    std::map<std::string, StoredCard> data;
    DbError failure;
    if (!m_store.Read(account.userId, {target.clsid}, data, failure))
        return Unavailable();
    if (data.empty())
        return Text(404, "There is no such card.");
    const StoredCard& card = data.begin()->second;
    DavResponse response;
    response.headers.emplace_back("ETag", ETag(card.version));
    const TagList unchanged = ReadTags(request.ifNoneMatch);
    if (unchanged.any ||
        std::find(unchanged.versions.begin(), unchanged.versions.end(), card.version) != unchanged.versions.end()) {
        response.status = 304;
        return response;
    }
    const contactio::CardVersion version = VersionOf(request.accept, contactio::CardVersion::V3);
    response.status = 200;
    response.contentType = "text/vcard; charset=utf-8";
    if (!head)
        response.body = contactio::CardFromContact(card.values, version);
    return response;
}

DavResponse CDavHandler::Put(const DavRequest& request, const DavAccount& account, const Target& target)
{
    if (target.kind != Kind::Card)
        return Text(405, "Cards are stored inside the address book, as <identifier>.vcf.");
    const std::string type = Lower(request.contentType.substr(0, request.contentType.find(';')));
    const std::string bare = type.substr(0, type.find_last_not_of(" \t") + 1);
    if (!bare.empty() && bare != "text/vcard" && bare != "text/x-vcard" && bare != "text/directory")
        return Precondition(415, "card:supported-address-data");
    if (request.body.size() > m_limits.cardBytes)
        return Precondition(413, "card:max-resource-size");
    vcard::Limits limits;
    limits.fileBytes = m_limits.cardBytes;
    const vcard::ReadResult read = vcard::Read(request.body, limits);
    if (!read.failure.empty() || !read.refused.empty() || read.cards.size() != 1) {
        DavResponse refused = Precondition(400, "card:valid-address-data");
        return refused;
    }
    contactio::ContactValues contact;
    std::string reason;
    if (!contactio::ContactFromCard(read.cards[0], contact, reason))
        return Text(400, "The card cannot be stored: " + reason + ".");
    const std::string uid = contactio::ValueOf(contact, "CLSID");
    if (!uid.empty() && Lower(uid) != Lower(target.clsid))
        return Text(400, "The card's UID is not the name it is stored under.");
    CardPrecondition precondition;
    const TagList match = ReadTags(request.ifMatch);
    const TagList noneMatch = ReadTags(request.ifNoneMatch);
    precondition.mustExist = match.present;
    precondition.matchVersion = match.present && !match.any;
    precondition.versions = match.versions;
    precondition.mustNotExist = noneMatch.any;
    long long version = 0;
    DbError failure;
    const CCardStore::Outcome outcome =
        m_store.Put(account.userId, target.clsid, std::move(contact), precondition, version, reason, failure);
    switch (outcome) {
    case CCardStore::Outcome::Created:
    case CCardStore::Outcome::Replaced: {
        DavResponse response;
        response.status = outcome == CCardStore::Outcome::Created ? 201 : 204;
        response.headers.emplace_back("ETag", ETag(version));
        return response;
    }
    case CCardStore::Outcome::PreconditionFailed:
        return Text(412, "The card has changed since it was read (or exists already).");
    case CCardStore::Outcome::TakenElsewhere:
        return Precondition(409, "card:no-uid-conflict");
    case CCardStore::Outcome::Refused:
        return Text(400, "The card cannot be stored: " + reason + ".");
    default:
        return Unavailable();
    }
}

DavResponse CDavHandler::Delete(const DavRequest& request, const DavAccount& account, const Target& target)
{
    if (target.kind != Kind::Card)
        return Text(403, "Only cards can be deleted; the address book stays.");
    CardPrecondition precondition;
    const TagList match = ReadTags(request.ifMatch);
    precondition.matchVersion = match.present && !match.any;
    precondition.versions = match.versions;
    DbError failure;
    switch (m_store.Remove(account.userId, target.clsid, precondition, failure)) {
    case CCardStore::Outcome::Deleted: {
        DavResponse response;
        response.status = 204;
        return response;
    }
    case CCardStore::Outcome::NotFound:
        return Text(404, "There is no such card.");
    case CCardStore::Outcome::PreconditionFailed:
        return Text(412, "The card has changed since it was read.");
    default:
        return Unavailable();
    }
}

} // namespace server::dav
