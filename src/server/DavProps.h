#pragma once

#include "contactio/ContactMapping.h"
#include "server/DavHandler.h"
#include "server/DavXml.h"

#include <string>
#include <tuple>
#include <vector>

// The properties of the address book service's resources and the multistatus answers that carry
// them (RFC 4918, 6352, 6578).
namespace server::dav {

// A path segment as an href writes it: letters, digits and "-._~@" as they are, the rest as %XX.
std::string EncodeSegment(const std::string& segment);
std::string CardPath(const std::string& username, const std::string& clsid);
// A card's strong tag, from the change counter of its last write.
std::string ETag(long long version);
// A sync token (and the book's ctag): a URI with the highest change counter of the book.
std::string SyncToken(long long token);
extern const char* const kSyncPrefix;

// A property a request names.
struct PropName {
    std::string space, name;
    bool operator<(const PropName& other) const
    {
        return std::tie(space, name) < std::tie(other.space, other.name);
    }
};

// What PROPFIND or a report asks of each resource.
struct PropRequest {
    bool all = false;   // allprop
    bool names = false; // propname
    std::vector<PropName> props;
    bool addressData = false;
    contactio::CardVersion version = contactio::CardVersion::V3;
};

// The card version a text names ("4.0" or "3.0"); fallback for neither.
contactio::CardVersion VersionOf(const std::string& text, contactio::CardVersion fallback);
// The properties a DAV:prop element names.
void ReadProps(const XmlElement* prop, PropRequest& request);

enum class Kind { Root, Principal, Home, Book, Card };

// One resource as a multistatus response shows it.
struct Resource {
    Kind kind = Kind::Root;
    std::string href;
    long long version = 0;                             // of a card
    const contactio::ContactValues* contact = nullptr; // of a card, when its data was read
    long long token = 0;                               // of the book
};

// A multistatus answer, built response by response.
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
            m_out +=
                "<d:propstat><d:prop>" + found + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        if (!missing.empty())
            m_out += "<d:propstat><d:prop>" + missing +
                     "</d:prop><d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>";
        m_out += "</d:response>\n";
    }
    void Append(const std::string& xml) { m_out += xml; }
    size_t Size() const { return m_out.size(); }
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

// Writes the properties of the account's resources.
class CPropWriter {
public:
    CPropWriter(const DavAccount& account, const DavLimits& limits) : m_account(account), m_limits(limits) {}

    // The value of a property of the resource; false when the resource has no such property.
    bool Value(const PropName& prop, const Resource& resource, contactio::CardVersion version,
               std::string& xml) const;
    // The multistatus response of the resource for what was asked.
    void Write(CMultistatus& out, const Resource& resource, const PropRequest& request) const;

private:
    const DavAccount& m_account;
    const DavLimits& m_limits;
};

} // namespace server::dav
