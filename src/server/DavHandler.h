#pragma once

#include "server/CardStore.h"
#include "server/Database.h"

#include <string>
#include <utility>
#include <vector>

namespace server::dav {

// Where the address book service lives and how a client finds it.
inline constexpr const char* kRoot = "/dav";
inline constexpr const char* kWellKnown = "/.well-known/carddav";

// What the service reads of one request.
struct DavRequest {
    std::string method;
    std::string target; // as the request line gives it (a path, maybe with a query)
    std::string depth;  // the Depth header; empty without one
    std::string ifMatch, ifNoneMatch, accept, contentType;
    std::string body;
};

// What the service answers.
struct DavResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct DavTarget;

// The account a request was verified for.
struct DavAccount {
    long long userId = 0;
    std::string username; // as the account stores it
};

// Bounds on what a request may ask for.
struct DavLimits {
    size_t xmlBytes = 8 * 1024 * 1024;   // a PROPFIND or REPORT body
    size_t multigetHrefs = 50000;        // cards one addressbook-multiget may name
    size_t cardBytes = 16 * 1024 * 1024; // a card a PUT stores
    size_t namedProperties = 100;        // properties one PROPFIND or report names
    // A report's answer: past it, the cards not yet written are answered 507.
    size_t answerBytes = 512 * 1024 * 1024;
};

// The paths of an account's resources.
std::string PrincipalPath(const std::string& username);
std::string HomePath(const std::string& username);
std::string BookPath(const std::string& username);
// The request's path is the service's (the root, the well-known address or below the root).
bool IsDavPath(const std::string& normalisedPath);

// Answers WebDAV and CardDAV requests (RFC 4918, 6352, 6578) for one verified account: its
// principal, its address-book home and the one address book in it ("contacts"), whose cards are
// the account's contacts as vCards. Paths of another account are refused; nothing of another
// account is ever read. Call it without a socket; the HTTP server only carries the bytes.
class CDavHandler {
public:
    CDavHandler(IDatabase& database, DavLimits limits = DavLimits()) : m_store(database), m_limits(limits) {}

    DavResponse Handle(const DavRequest& request, const DavAccount& account);

    // The answers before an account is known.
    static DavResponse Options();
    static DavResponse WellKnown();
    // The answer while the database cannot be reached.
    static DavResponse Unavailable();

private:
    DavResponse Propfind(const DavRequest& request, const DavAccount& account, const DavTarget& target);
    DavResponse Report(const DavRequest& request, const DavAccount& account, const DavTarget& target);
    DavResponse Get(const DavRequest& request, const DavAccount& account, const DavTarget& target);
    DavResponse Put(const DavRequest& request, const DavAccount& account, const DavTarget& target);
    DavResponse Delete(const DavRequest& request, const DavAccount& account, const DavTarget& target);

    CCardStore m_store;
    DavLimits m_limits;
};

} // namespace server::dav
