/*
 * Answers the requests of a CardDAV address book. Handle turns the path into a DavTarget, refuses
 * addresses that are malformed, unknown or of another account, and passes the rest to a handler
 * for the method. The handlers read and write cards through m_store under the account's user id;
 * PROPFIND and REPORT gather their answers in a CMultistatus, written by a CPropWriter. Versions
 * tie the methods together: the number in a card's ETag comes back in If-Match and If-None-Match,
 * and the sync token carries the owner's counter. A failing store call ends the request with the
 * 503 of Unavailable, and whatever was gathered so far is dropped.
 */
#include "server/DavHandler.h"

#include "contactio/ContactMapping.h"
#include "server/DavProps.h"
#include "server/DavQuery.h"
#include "server/DavXml.h"
#include "server/HttpServer.h"
#include "server/Sessions.h"
#include "vcard/VCard.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

namespace server::dav {

namespace {

// The path segment of the one address book an account has; the refusal of MKCOL in Handle repeats
// the word in its text, so the two change together.
constexpr const char* kBookName = "contacts";
constexpr const char* kCardExtension = ".vcf";
// Counted in bytes of the decoded name without its extension, not in characters.
constexpr size_t kLongestId = 255;

// Splits a path at its slashes, skipping the first character, which is taken to be a slash.
// "/dav/principals/ann" gives dav, principals and ann; an empty path gives no parts. A slash at
// the end adds an empty last part, so the counts of parts in ReadTarget rely on NormalisePath
// having dealt with it.
std::vector<std::string> Segments(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 1;
    // The start may equal the size, after a slash at the end; substr allows that position and
    // gives an empty part.
    while (start <= path.size()) {
        const size_t end = path.find('/', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// Both names are folded, so an address may spell the user name differently from the account, as
// far as FoldedUserName evens it out.
bool SameUser(const std::string& a, const std::string& b)
{
    return FoldedUserName(a) == FoldedUserName(b);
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
    // The element is inserted as it stands, unescaped, so it must be a name with one of the two
    // prefixes declared here, d or card. This holds for the names that ReadCardFilter hands to
    // Report as well.
    response.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:error xmlns:d=\"DAV:\" xmlns:card=\"" +
                    std::string(kCardDavSpace) + "\"><" + element + "/></d:error>\n";
    return response;
}

// An If-Match or If-None-Match header: "*", or tags; the versions of our tags among them.
struct TagList {
    // True as soon as the header holds more than blanks, even when no tag in it could be read.
    bool present = false;
    bool any = false;
    std::vector<long long> versions;
};

// Walks the header once, skipping blanks and commas between entries. The header "12", W/"13",
// "abc" (quotes included) gives present and the single version 12: the second tag is weak and the
// third is not a number.
TagList ReadTags(const std::string& header)
{
    TagList tags;
    size_t i = header.find_first_not_of(" \t");
    // A blank header counts as an absent one and sets no condition.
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
        // Versions read before this point are kept and present stays true, so an If-Match that
        // cannot be read still asks for a version match in Put and Delete instead of being
        // dropped.
        if (i >= header.size() || header[i] != '"')
            break; // not a tag list: nothing of ours can match it
        const size_t end = header.find('"', i + 1);
        if (end == std::string::npos)
            break;
        // At most 18 digits are taken; such a number fits a long long, whose largest value has 19
        // digits, so stoll cannot throw.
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

} // namespace

// Builds the address with a slash at the end, as for any collection. ReadTarget takes the same
// shape apart by the position of its segments, so this and the two functions below must change
// together with it.
std::string PrincipalPath(const std::string& username)
{
    return std::string(kRoot) + "/principals/" + EncodeSegment(username) + "/";
}

std::string HomePath(const std::string& username)
{
    return std::string(kRoot) + "/addressbooks/" + EncodeSegment(username) + "/";
}

std::string BookPath(const std::string& username)
{
    return HomePath(username) + kBookName + "/";
}

// The slash is part of the prefix compared, so a path that merely begins with the same letters as
// the root, followed by others, is not taken for one of this service.
bool IsDavPath(const std::string& path)
{
    const std::string root = kRoot;
    return path == root || path.rfind(root + "/", 0) == 0 || path == kWellKnown;
}

// Where a request's path leads for the account.
struct DavTarget {
    // Meaningful only together with known: an address that leads nowhere keeps the initial Root.
    Kind kind = Kind::Root;
    bool known = false;   // a resource the service has
    // Set once the user segment is decoded, also for addresses that turn out unknown; the callers
    // test it together with known.
    bool foreign = false; // of another account
    // The user segment cannot be decoded, or a card's name is one that no card may have. Handle
    // answers 400 for this and 404 for an address that is merely unknown.
    bool malformed = false;
    std::string clsid; // of a card
};

namespace {

// Decides by the number of segments and their fixed words, without asking the store, so a known
// card need not exist. "/dav/addressbooks/ann/contacts/x1.vcf" has five segments and gives a Card
// with the identifier x1. Segments are split first and decoded afterwards, so an encoded slash
// inside a name does not divide it.
DavTarget ReadTarget(const std::string& path, const DavAccount& account)
{
    DavTarget target;
    const std::vector<std::string> parts = Segments(NormalisePath(path));
    if (parts.empty() || parts[0] != "dav")
        return target;
    if (parts.size() == 1) {
        target.known = true;
        return target;
    }
    // A lone "principals" or "addressbooks" without a user is not served; accounts are not listed.
    if (parts.size() < 3)
        return target;
    std::string user;
    if (!PercentDecode(parts[2], user)) {
        target.malformed = true;
        return target;
    }
    target.foreign = !SameUser(user, account.username);
    if (parts[1] == "principals" && parts.size() == 3) {
        target.kind = Kind::Principal;
        target.known = true;
    } else if (parts[1] == "addressbooks" && parts.size() == 3) {
        target.kind = Kind::Home;
        target.known = true;
    } else if (parts[1] == "addressbooks" && parts.size() >= 4 && parts[3] == kBookName) {
        if (parts.size() == 4) {
            target.kind = Kind::Book;
            target.known = true;
        } else if (parts.size() == 5) {
            std::string name;
            const std::string extension = kCardExtension;
            // The name must be longer than the extension, so ".vcf" alone is no card, and the
            // extension is compared with regard to case. Such names are left unknown, not
            // malformed.
            if (!PercentDecode(parts[4], name) || name.size() <= extension.size() ||
                name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
                return target;
            const std::string clsid = name.substr(0, name.size() - extension.size());
            // These checks run on the decoded name, since a control character can arrive as %0A.
            // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would
            // otherwise be negative and count as control characters.
            if (clsid.size() > kLongestId || !vcard::ValidUtf8(clsid) ||
                std::any_of(clsid.begin(), clsid.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
                target.malformed = true;
                return target;
            }
            target.kind = Kind::Card;
            target.known = true;
            target.clsid = clsid;
        }
    }
    return target;
}

// The card identifier an href of a multiget names in the account's book; false for any other href.
bool CardOfHref(const std::string& href, const DavAccount& account, std::string& clsid)
{
    // An href may be a whole URL or a path. Of a URL only the part from the first slash after the
    // host is used, and a URL without such a slash becomes the root, which is no card.
    std::string path = href;
    const size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        const size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    const DavTarget target = ReadTarget(path, account);
    // Written even when the result is false, so a caller may use it only after true.
    clsid = target.clsid;
    return target.known && !target.foreign && target.kind == Kind::Card;
}

} // namespace

// Handle copies these headers into its 405 answer too, so the list must stay in step with the
// methods it dispatches.
DavResponse CDavHandler::Options()
{
    DavResponse response;
    response.status = 200;
    response.headers.emplace_back("Allow", "OPTIONS, GET, HEAD, PUT, DELETE, PROPFIND, REPORT");
    return response;
}

// Takes no error argument, so the detail of a DbError never gets into the answer. It is the common
// reply to a failed store call, with a hint to come back after five seconds.
DavResponse CDavHandler::Unavailable()
{
    DavResponse response = Text(503, "The database cannot be reached. Please try again shortly.");
    response.headers.emplace_back("Retry-After", "5");
    return response;
}

DavResponse CDavHandler::WellKnown()
{
    DavResponse response;
    response.status = 301;
    response.headers.emplace_back("Location", std::string(kRoot) + "/");
    return response;
}

// The order of the checks decides which refusal a client sees: a malformed address comes first,
// then another account's, then methods that would alter the book, then unknown addresses. The
// handlers called below can therefore rely on a target that is known and belongs to the account.
DavResponse CDavHandler::Handle(const DavRequest& request, const DavAccount& account)
{
    // Must live until the handler returns: writes made on this thread meanwhile are recorded with
    // this route and account, and its destructor brings back the origin before it.
    const CWriteOrigin origin("carddav", account.userId);
    // Answered before the path is read, so the address has no influence on it.
    if (request.method == "OPTIONS")
        return Options();
    if (NormalisePath(request.target) == kWellKnown)
        return WellKnown();
    const DavTarget target = ReadTarget(request.target, account);
    if (target.malformed)
        return Text(400, "The address is not one of this service.");
    if (target.known && target.foreign)
        return Text(403, "This address belongs to another account.");
    const std::string& method = request.method;
    // Tested before the check for unknown addresses, so that an attempt to create a second book
    // gets this explanation and not a 404.
    if (method == "MKCOL" || method == "PROPPATCH" || method == "MKCALENDAR")
        return Text(403, "Every account has one address book, named \"contacts\"; it cannot be changed.");
    if (!target.known)
        return Text(404, "Nothing is served at this address.");
    if (method == "PROPFIND")
        return Propfind(request, account, target);
    if (method == "REPORT")
        return Report(request, account, target);
    if (method == "GET" || method == "HEAD")
        return Get(request, account, target);
    if (method == "PUT")
        return Put(request, account, target);
    if (method == "DELETE")
        return Delete(request, account, target);
    DavResponse refused = Text(405, "This method is not served here.");
    // A 405 answer has to carry an Allow header; only the headers are taken over, the status and
    // text stay.
    refused.headers = Options().headers;
    return refused;
}

// Reads which properties are wanted, then writes one entry per resource. Depth adds something for
// two kinds only: a home with depth 1 also lists its book, and a book with depth 1 also lists its
// cards.
DavResponse CDavHandler::Propfind(const DavRequest& request, const DavAccount& account,
                                  const DavTarget& target)
{
    int depth = 0;
    if (!FiniteDepth(request.depth, depth))
        return Precondition(403, "d:propfind-finite-depth");
    PropRequest props;
    // An empty PROPFIND body is valid and asks for all properties.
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
        if (props.props.size() > m_limits.namedProperties)
            return Text(400, "A request may name at most " + std::to_string(m_limits.namedProperties) +
                                 " properties.");
        // A propfind element that names nothing is treated like an empty body.
        if (!props.all && !props.names && props.props.empty())
            props.all = true;
    }
    const CPropWriter writer(account, m_limits);
    CMultistatus out;
    DbError failure;
    const long long owner = account.userId;
    // Fills in the book with its current token; false means the store failed. Called only where a
    // book is part of the answer, so the root and the principal are answered without the database.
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
        // The list of changes has the identifier and version of each card, which is enough for its
        // tag; the contacts themselves are read only when address data is asked for.
        if (props.addressData) {
            std::vector<std::string> ids;
            for (const CardChange& card : cards)
                ids.push_back(card.clsid);
            if (!m_store.Read(owner, ids, data, failure))
                return Unavailable();
        }
        for (const CardChange& card : cards) {
            Resource item{Kind::Card, CardPath(account.username, card.clsid), card.version};
            // The map's keys are identifiers in lower case, so the lookup must lower its own as
            // well.
            const auto found = data.find(contactio::LowerText(card.clsid));
            if (found != data.end()) {
                // The tag of the data read, which a write between the two reads may have changed.
                item.version = found->second.version;
                item.contact = &found->second.values;
            } else if (props.addressData) {
                continue; // deleted between the two reads
            }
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
        // The address is built from the stored identifier, not from the one requested, which may
        // differ in case.
        writer.Write(out,
                     {Kind::Card, CardPath(account.username, contactio::ValueOf(card.values, "CLSID")),
                      card.version, &card.values},
                     props);
        break;
    }
    }
    return out.Finish();
}

// Serves three reports on the book: multiget for named cards, query for cards that match a filter,
// and sync-collection for changes since a token. Each works out a list of identifiers and leaves
// reading and writing the full cards to writeCards.
DavResponse CDavHandler::Report(const DavRequest& request, const DavAccount& account, const DavTarget& target)
{
    XmlElement root;
    std::string error;
    // The body is parsed before the target's kind is looked at, so unreadable XML gets 400 at any
    // address.
    if (!ReadXml(request.body, root, error, XmlLimits{m_limits.xmlBytes}))
        return Text(400, "The request body was refused: " + error + ".");
    if (target.kind != Kind::Book)
        return Precondition(403, "d:supported-report");
    const long long owner = account.userId;
    PropRequest props;
    ReadProps(root.Child(kDavSpace, "prop"), props);
    if (props.props.size() > m_limits.namedProperties)
        return Text(400, "A request may name at most " + std::to_string(m_limits.namedProperties) +
                             " properties.");
    if (root.Child(kDavSpace, "allprop"))
        props.all = true;
    const CPropWriter writer(account, m_limits);
    CMultistatus out;
    DbError failure;

    // The cards of the identifiers, each with its data as asked, in the order given.
    // The cards of the identifiers (each once), each with its data as asked, in the order given,
    // read a group at a time; past the answer's budget the rest are answered 507.
    auto writeCards = [&](const std::vector<std::string>& given, bool reportMissing) -> bool {
        std::vector<std::string> ids;
        std::set<std::string> seen;
        // Identifiers that differ only in case are one card: for "A1" and "a1" the card is read
        // and answered once, under the first spelling.
        for (const std::string& id : given)
            if (seen.insert(contactio::LowerText(id)).second)
                ids.push_back(id);
        // Limits how many full cards are held at a time: 1200 identifiers are read as 500, 500 and
        // 200.
        constexpr size_t kGroup = 500;
        for (size_t start = 0; start < ids.size(); start += kGroup) {
            const std::vector<std::string> group(
                ids.begin() + static_cast<std::ptrdiff_t>(start),
                ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + kGroup)));
            std::map<std::string, StoredCard> data;
            // Once the budget is spent the group is not read at all; the loop below then answers
            // each of its cards with 507 before it would look for data.
            if (out.Size() < m_limits.answerBytes && !m_store.Read(owner, group, data, failure))
                return false;
            for (const std::string& id : group) {
                // Checked before each card and not after, so the last card written may take the
                // answer over the budget.
                if (out.Size() >= m_limits.answerBytes) {
                    out.Status(CardPath(account.username, id), "507 Insufficient Storage");
                    continue;
                }
                const auto found = data.find(contactio::LowerText(id));
                if (found == data.end()) {
                    // A multiget must get an answer for each card it named. The query and the sync
                    // pass false: a card of theirs that is missing here was deleted after they
                    // listed it.
                    if (reportMissing)
                        out.Status(CardPath(account.username, id), "404 Not Found");
                    continue;
                }
                writer.Write(out,
                             {Kind::Card,
                              CardPath(account.username, contactio::ValueOf(found->second.values, "CLSID")),
                              found->second.version, &found->second.values},
                             props);
            }
        }
        return true;
    };

    if (root.Is(kCardDavSpace, "addressbook-multiget")) {
        std::vector<std::string> ids;
        std::vector<std::string> others;
        for (const XmlElement& child : root.children) {
            if (!child.Is(kDavSpace, "href"))
                continue;
            // Both sorts of href count, and the test comes before the next is added: with a limit
            // of 100, the hundredth is accepted and the next refused.
            if (ids.size() + others.size() >= m_limits.multigetHrefs)
                return Text(413, "A multiget may name at most " + std::to_string(m_limits.multigetHrefs) +
                                     " cards.");
            std::string decoded, clsid;
            if (CardOfHref(child.text, account, clsid))
                ids.push_back(clsid);
            else
                others.push_back(child.text);
        }
        // Only the account's own cards are looked up; any other href is answered as missing.
        for (const std::string& href : others)
            out.Status(href, "404 Not Found");
        // The hrefs that are not the account's cards have been answered by now, so the order of
        // the answer can differ from that of the request.
        if (!writeCards(ids, true))
            return Unavailable();
        return out.Finish();
    }

    if (root.Is(kCardDavSpace, "addressbook-query")) {
        CardFilter filter;
        std::string failed;
        if (!ReadCardFilter(root.Child(kCardDavSpace, "filter"), filter, failed))
            return Precondition(403, failed);
        // Stands for no limit, unless the request carries an nresults.
        size_t limit = SIZE_MAX;
        // A negative count is raised to 0 before the cast; as a size_t, -1 would become the
        // largest value and lift the limit.
        if (const XmlElement* element = root.Child(kCardDavSpace, "limit"))
            if (const XmlElement* count = element->Child(kCardDavSpace, "nresults"))
                limit = static_cast<size_t>(std::max(0L, std::strtol(count->text.c_str(), nullptr, 10)));
        std::vector<contactio::ContactValues> contacts;
        // The filter runs over the search columns of the owner's contacts; only the cards that
        // match are then read in full by writeCards.
        if (!m_store.ReadForSearch(owner, CardFilterColumns(), contacts, failure))
            return Unavailable();
        std::vector<std::string> ids;
        bool truncated = false;
        for (const contactio::ContactValues& contact : contacts) {
            if (!CardFilterMatches(filter, contact))
                continue;
            // Tested only when a further match turns up, so an exact fit is not reported as cut
            // short: with a limit of 2, two matches are complete and a third sets truncated.
            if (ids.size() >= limit) {
                truncated = true;
                break;
            }
            ids.push_back(contactio::ValueOf(contact, "CLSID"));
        }
        if (!writeCards(ids, false))
            return Unavailable();
        // A 507 on the book's own address tells the client that the list of matches is incomplete.
        if (truncated)
            out.Status(BookPath(account.username), "507 Insufficient Storage");
        return out.Finish();
    }

    if (root.Is(kDavSpace, "sync-collection")) {
        const XmlElement* tokenElement = root.Child(kDavSpace, "sync-token");
        const std::string given = tokenElement ? tokenElement->text : std::string();
        long long token = 0;
        // The counter is read before the changes. A write between the two reads then shows up
        // among the changes; read the other way round, it would be covered by the new token
        // without having been reported, and the client would miss it.
        if (!m_store.Token(owner, token, failure))
            return Unavailable();
        // A missing or blank token asks for the first sync, which lists the cards there are
        // instead of the changes.
        bool initial = given.find_first_not_of(" \t\r\n") == std::string::npos;
        long long since = 0;
        if (!initial) {
            const std::string prefix = kSyncPrefix;
            // Text without the expected prefix gives an empty number and is refused just below, as
            // is one that is not all digits or has more than 18 of them.
            const std::string number =
                given.compare(0, prefix.size(), prefix) == 0 ? given.substr(prefix.size()) : "";
            if (number.empty() || number.size() > 18 ||
                number.find_first_not_of("0123456789") != std::string::npos)
                return Precondition(403, "d:valid-sync-token");
            since = std::stoll(number);
            // The owner's counter has not reached this number, so no state of the book belongs to
            // it. The client is expected to drop the token and begin with a first sync.
            if (since > token)
                return Precondition(403, "d:valid-sync-token");
        }
        std::vector<CardChange> changes;
        if (!(initial ? m_store.List(owner, changes, failure)
                      : m_store.Changes(owner, since, changes, failure)))
            return Unavailable();
        // Raised to the newest change seen: with a token of 7 and a card written as version 8
        // before the changes were read, the client gets 8 and is not sent that card again next
        // time.
        long long newest = token;
        std::vector<std::string> live;
        for (const CardChange& change : changes) {
            newest = std::max(newest, change.version);
            // A 404 entry is how a sync report says that a member was removed.
            if (change.deleted)
                out.Status(CardPath(account.username, change.clsid), "404 Not Found");
            else if (props.addressData)
                live.push_back(change.clsid);
            else
                writer.Write(out, {Kind::Card, CardPath(account.username, change.clsid), change.version},
                             props);
        }
        // Cards are collected only when address data is asked for; otherwise the loop has already
        // written them from their change rows, without reading the contacts.
        if (!live.empty() && !writeCards(live, false))
            return Unavailable();
        out.Append("<d:sync-token>" + XmlEscape(SyncToken(newest)) + "</d:sync-token>\n");
        return out.Finish();
    }
    return Precondition(403, "d:supported-report");
}

// GET and HEAD (the HTTP server leaves the body out of a HEAD answer, keeping its length).
DavResponse CDavHandler::Get(const DavRequest& request, const DavAccount& account, const DavTarget& target)
{
    // Collections have no content of their own to download, so a browser or a curious client gets
    // a plain line of text.
    if (target.kind != Kind::Card) {
        return Text(200, "The CardDAV service of Orrindale. Add this address to a CardDAV client.");
    }
    std::map<std::string, StoredCard> data;
    DbError failure;
    if (!m_store.Read(account.userId, {target.clsid}, data, failure))
        return Unavailable();
    if (data.empty())
        return Text(404, "There is no such card.");
    const StoredCard& card = data.begin()->second;
    DavResponse response;
    // Set before the comparison, so that the 304 answer carries the tag as well.
    response.headers.emplace_back("ETag", ETag(card.version));
    const TagList unchanged = ReadTags(request.ifNoneMatch);
    // The card is known to exist here, so a star matches it whatever its version.
    if (unchanged.any || std::find(unchanged.versions.begin(), unchanged.versions.end(), card.version) !=
                             unchanged.versions.end()) {
        response.status = 304;
        return response;
    }
    const contactio::CardVersion version = VersionOf(request.accept, contactio::CardVersion::V3);
    response.status = 200;
    response.contentType = "text/vcard; charset=utf-8";
    // For HEAD too: the answer's length is the body's that HEAD leaves out.
    response.body = contactio::CardFromContact(card.values, version);
    return response;
}

// Checks go from cheap to costly: media type, size, parsing, conversion to a contact, then the
// UID. The preconditions are handed to the store with the card, not tested here, as the card may
// change until it is written.
DavResponse CDavHandler::Put(const DavRequest& request, const DavAccount& account, const DavTarget& target)
{
    if (target.kind != Kind::Card)
        return Text(405, "Cards are stored inside the address book, as <identifier>.vcf.");
    const std::string type =
        contactio::LowerText(request.contentType.substr(0, request.contentType.find(';')));
    // Blanks left before the semicolon are cut off: "Text/vCard ; charset=utf-8" becomes
    // "text/vcard". For an empty type find_last_not_of gives npos, and adding 1 wraps to 0, so the
    // result is empty; a missing type is accepted.
    const std::string bare = type.substr(0, type.find_last_not_of(" \t") + 1);
    if (!bare.empty() && bare != "text/vcard" && bare != "text/x-vcard" && bare != "text/directory")
        return Precondition(415, "card:supported-address-data");
    if (request.body.size() > m_limits.cardBytes)
        return Precondition(413, "card:max-resource-size");
    vcard::Limits limits;
    limits.fileBytes = m_limits.cardBytes;
    const vcard::ReadResult read = vcard::Read(request.body, limits);
    // One address holds one card, so a body with none or several is refused, as is one where the
    // reader had to turn something down.
    if (!read.failure.empty() || !read.refused.empty() || read.cards.size() != 1) {
        DavResponse refused = Precondition(400, "card:valid-address-data");
        return refused;
    }
    contactio::ContactValues contact;
    std::string reason;
    if (!contactio::ContactFromCard(read.cards[0], contact, reason))
        return Text(400, "The card cannot be stored: " + reason + ".");
    const std::string uid = contactio::ValueOf(contact, "CLSID");
    // Compared without regard to case, like identifiers elsewhere. A card without a UID is
    // accepted and goes by the name in its address.
    if (!uid.empty() && contactio::LowerText(uid) != contactio::LowerText(target.clsid))
        return Text(400, "The card's UID is not the name it is stored under.");
    CardPrecondition precondition;
    const TagList match = ReadTags(request.ifMatch);
    const TagList noneMatch = ReadTags(request.ifNoneMatch);
    // If-Match with "12" demands an existing card of version 12; a star demands just that there is
    // one. Of If-None-Match only the star counts here, the usual way to create a card without
    // overwriting another.
    precondition.mustExist = match.present;
    precondition.matchVersion = match.present && !match.any;
    precondition.versions = match.versions;
    precondition.mustNotExist = noneMatch.any;
    long long version = 0;
    DbError failure;
    // The card as it will be served: a tag is answered only when that is the card as sent (RFC
    // 6352, 6.3.2.3), so that a client whose card was changed in storing it fetches it again.
    contactio::ContactValues served = contact;
    // The name in the address replaces the card's own UID, which may be absent or written in
    // another case; a body that differs in this is not the card as sent.
    served["CLSID"] = target.clsid;
    // Get can serve either version depending on the Accept header, so a match with one of them is
    // enough.
    const bool asSent = contactio::CardFromContact(served, contactio::CardVersion::V3) == request.body ||
                        contactio::CardFromContact(served, contactio::CardVersion::V4) == request.body;
    // The contact is moved away here, so the copy for the comparison has to be made earlier. The
    // version is used only after Created or Replaced, and the reason after Refused.
    const CCardStore::Outcome outcome =
        m_store.Put(account.userId, target.clsid, std::move(contact), precondition, version, reason, failure);
    switch (outcome) {
    case CCardStore::Outcome::Created:
    case CCardStore::Outcome::Replaced: {
        DavResponse response;
        response.status = outcome == CCardStore::Outcome::Created ? 201 : 204;
        if (asSent)
            response.headers.emplace_back("ETag", ETag(version));
        return response;
    }
    case CCardStore::Outcome::PreconditionFailed:
        return Text(412, "The card has changed since it was read (or exists already).");
    case CCardStore::Outcome::TakenElsewhere:
        return Precondition(409, "card:no-uid-conflict");
    case CCardStore::Outcome::Refused:
        return Text(400, "The card cannot be stored: " + reason + ".");
    // Outcomes not listed above, a failed database among them, are answered as a temporary failure
    // the client may retry.
    default:
        return Unavailable();
    }
}

DavResponse CDavHandler::Delete(const DavRequest& request, const DavAccount& account, const DavTarget& target)
{
    if (target.kind != Kind::Card)
        return Text(403, "Only cards can be deleted; the address book stays.");
    CardPrecondition precondition;
    const TagList match = ReadTags(request.ifMatch);
    // Tags limit the deletion to the versions they name; a star, or no If-Match at all, asks for
    // no particular version.
    precondition.matchVersion = match.present && !match.any;
    precondition.versions = match.versions;
    DbError failure;
    switch (m_store.Remove(account.userId, target.clsid, precondition, failure)) {
    case CCardStore::Outcome::Deleted: {
        DavResponse response;
        response.status = 204;
        return response;
    }
    // Unlike a failed precondition this is final for the client: the card is gone already, or
    // never was there.
    case CCardStore::Outcome::NotFound:
        return Text(404, "There is no such card.");
    case CCardStore::Outcome::PreconditionFailed:
        return Text(412, "The card has changed since it was read.");
    default:
        return Unavailable();
    }
}

} // namespace server::dav
