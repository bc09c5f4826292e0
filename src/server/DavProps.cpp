/*
 * Turns an account's resources into the properties of a multistatus answer. A prop element is read
 * into a PropRequest; Write walks the names asked for, lets Value decide whether this kind of
 * resource has each one and with what inner XML, and hands the found and missing elements to
 * CMultistatus as one response. The d, card and cs prefixes written here are bound on the root
 * element CMultistatus opens, so the two must change together. CPropWriter keeps references to the
 * account and the limits, so both have to outlive it.
 */
#include "server/DavProps.h"

#include <set>

namespace server::dav {

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this source file.
const char* const kSyncPrefix = "urn:orrindale:sync:";

// Works on bytes, not characters: é, in UTF-8 the bytes C3 A9, becomes %C3%A9. A slash is encoded
// too, so a segment cannot add a level to the path.
std::string EncodeSegment(const std::string& segment)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index outside digits.
    for (unsigned char c : segment) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '@') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Nothing is put between the book's path and the segment, so the separating slash has to come from
// BookPath.
std::string CardPath(const std::string& username, const std::string& clsid)
{
    return BookPath(username) + EncodeSegment(clsid) + ".vcf";
}

// The quotes belong to the tag: counter 42 gives four characters, the two digits and a quote on
// each side.
std::string ETag(long long version)
{
    return "\"" + std::to_string(version) + "\"";
}

std::string SyncToken(long long token)
{
    return kSyncPrefix + std::to_string(token);
}

contactio::CardVersion VersionOf(const std::string& text, contactio::CardVersion fallback)
{
    // 4.0 is looked for first, so a text that names both versions gets V4.
    if (text.find("4.0") != std::string::npos)
        return contactio::CardVersion::V4;
    if (text.find("3.0") != std::string::npos)
        return contactio::CardVersion::V3;
    return fallback;
}

// Adds to what the request already holds; a null element leaves it unchanged.
void ReadProps(const XmlElement* prop, PropRequest& request)
{
    if (!prop)
        return;
    for (const XmlElement& child : prop->children) {
        // address-data goes into props like any other name, and that is what makes Write emit it;
        // Write does not look at the addressData flag.
        request.props.push_back({child.space, child.name});
        if (child.Is(kCardDavSpace, "address-data")) {
            request.addressData = true;
            request.version = VersionOf(child.Attribute("version"), contactio::CardVersion::V3);
        }
    }
}

namespace {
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
    // The namespace is declared on the element itself, so neighbouring elements can each bind x to
    // a different namespace.
    return "x:" + prop.name + " xmlns:x=\"" + XmlEscape(prop.space) + "\"";
}

// An end tag carries no attributes, so everything from the first space on is cut: x:color with its
// xmlns:x declaration closes as x:color.
std::string Close(const PropName& prop)
{
    const std::string open = Open(prop);
    return open.substr(0, open.find(' '));
}

// The inner text is inserted as it is, so values from outside must be escaped before they get
// here, as Value does with XmlEscape.
std::string Element(const PropName& prop, const std::string& inner)
{
    if (inner.empty())
        return "<" + Open(prop) + "/>";
    return "<" + Open(prop) + ">" + inner + "</" + Close(prop) + ">";
}

// The properties allprop gives (address data only when asked by name).
const std::vector<PropName>& AllProps()
{
    // Offered to every kind of resource; Value drops those a kind does not have. A property added
    // to Value shows up in allprop and propname only when it is listed here as well.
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

} // namespace

// The caller passes an empty xml, since one branch appends to it. True with an empty xml is a
// valid result: the property exists and has no content.
bool CPropWriter::Value(const PropName& prop, const Resource& resource, contactio::CardVersion version,
                        std::string& xml) const
{
    const std::string principal = PrincipalPath(m_account.username);
    const bool dav = prop.space == kDavSpace, card = prop.space == kCardDavSpace;
    const Kind kind = resource.kind;
    const bool collection = kind != Kind::Card;
    if (dav && prop.name == "resourcetype") {
        // A card is the one kind that is not a collection; its resourcetype is found but empty,
        // not missing.
        xml = collection ? "<d:collection/>" : "";
        if (kind == Kind::Principal)
            xml += "<d:principal/>";
        if (kind == Kind::Book)
            xml += "<card:addressbook/>";
        return true;
    }
    if (dav && prop.name == "displayname" && kind != Kind::Card) {
        xml = XmlEscape(kind == Kind::Book   ? "Contacts"
                        : kind == Kind::Root ? "Orrindale"
                                             : m_account.username);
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
        // The same string as sync-token, so both change together when the book's counter moves.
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
        // The limit in bytes as a plain number, 16777216 with the default limits.
        if (card && prop.name == "max-resource-size") {
            xml = std::to_string(m_limits.cardBytes);
            return true;
        }
        if (dav && prop.name == "supported-report-set") {
            // Appends once per report, which is why xml must be empty on entry.
            for (const char* report :
                 {"card:addressbook-multiget", "card:addressbook-query", "d:sync-collection"})
                xml += std::string("<d:supported-report><d:report><") + report +
                       "/></d:report></d:supported-report>";
            return true;
        }
    }
    // The book alone gets bind and unbind, which cover adding and removing members; the home is
    // read-only. The root and the principal fall through to false.
    if (dav && prop.name == "current-user-privilege-set" && kind != Kind::Root && kind != Kind::Principal) {
        xml = kind == Kind::Book   ? Privileges({"read", "write", "write-content", "bind", "unbind"})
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
        // Without loaded contact data the property counts as missing, so the contact has to be
        // read before Write when address-data is asked for.
        if (card && prop.name == "address-data" && resource.contact) {
            xml = XmlEscape(contactio::CardFromContact(*resource.contact, version));
            return true;
        }
    }
    // Reached for unknown names and also for known ones on the wrong kind, such as getetag on the
    // book.
    return false;
}

// Sends exactly one response for the resource, whichever form the request takes.
void CPropWriter::Write(CMultistatus& out, const Resource& resource, const PropRequest& request) const
{
    std::string found, missing;
    if (request.names) {
        for (const PropName& prop : AllProps()) {
            // Value runs only to learn whether the property exists; its text is thrown away and an
            // empty element is written.
            std::string ignored;
            if (Value(prop, resource, request.version, ignored))
                found += Element(prop, "");
        }
        out.Found(resource.href, found, missing);
        return;
    }
    std::set<PropName> done;
    auto take = [&](const PropName& prop, bool reportMissing) {
        // Each property is answered once, even if the request repeats it or names one that allprop
        // has already given.
        if (!done.insert(prop).second)
            return;
        std::string xml;
        if (Value(prop, resource, request.version, xml))
            found += Element(prop, xml);
        else if (reportMissing)
            missing += Element(prop, "");
    };
    // The client did not name these, so those the resource lacks are left out silently; names it
    // gave itself are reported as 404.
    if (request.all)
        for (const PropName& prop : AllProps())
            take(prop, false);
    for (const PropName& prop : request.props)
        take(prop, true);
    out.Found(resource.href, found, missing);
}

} // namespace server::dav
