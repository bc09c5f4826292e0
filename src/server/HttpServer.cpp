#include "server/HttpServer.h"

#include "config/JsonNesting.h"
#include "platform/Hex.h"
#include "server/DavService.h"
#include "server/Sessions.h"
#include "server/WorkPool.h"

#include <algorithm>
#include <strings.h>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

std::string NormalisePath(const std::string& target)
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

std::string SiblingPath(const std::string& postPath, const std::string& name)
{
    const std::string path = NormalisePath(postPath);
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash)) + "/" + name;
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

namespace {

std::string ContentType(const std::string& file)
{
    auto ends = [&](const char* suffix) {
        const std::string s(suffix);
        return file.size() >= s.size() && file.compare(file.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".json"))
        return "application/json";
    if (ends(".ini") || ends(".txt"))
        return "text/plain; charset=utf-8";
    if (ends(".html"))
        return "text/html; charset=utf-8";
    if (ends(".jpg") || ends(".jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

bool RealPath(const std::string& path, std::string& real)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return false;
    real = resolved;
    free(resolved);
    return true;
}

} // namespace

bool ResolveDataFile(const std::string& root, const std::string& relative, std::string& file, int& status,
                     std::string& reason)
{
    std::string decoded;
    if (root.empty()) {
        status = 404;
        reason = "This endpoint serves no files.";
        return false;
    }
    if (!PercentDecode(relative, decoded) || decoded.find('\0') != std::string::npos ||
        decoded.find('\\') != std::string::npos) {
        status = 400;
        reason = "The file name is not acceptable.";
        return false;
    }
    std::string path = root;
    size_t start = 0;
    bool any = false;
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        std::string segment = decoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (segment == "..") {
            status = 403;
            reason = "Paths that leave the file location are refused.";
            return false;
        }
        if (!segment.empty() && segment != ".") {
            path += "/" + segment;
            any = true;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // Links are resolved before the check: a link in the root must not lead out of it.
    std::string real, realRoot;
    struct stat info;
    if (!any || !RealPath(path, real) || !RealPath(root, realRoot) || stat(real.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode)) {
        status = 404;
        reason = "No such file.";
        return false;
    }
    if (realRoot.back() != '/')
        realRoot += '/';
    if (real.compare(0, realRoot.size(), realRoot) != 0) {
        status = 403;
        reason = "Paths that leave the file location are refused.";
        return false;
    }
    file = real;
    return true;
}

namespace {

// A text from a request as one field of a log line: control characters, quotes, backslashes and
// bytes above 0x7e become \xNN, so that no request can start a line of its own.
std::string LogSafe(const std::string& text, size_t limit)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > limit)
        out += "...";
    return out;
}

// The operation kind as logged: one of the known kinds, "-" for a body that was no envelope, and
// "?" for anything else a client wrote there.
std::string LoggedKind(const std::string& kind)
{
    for (const char* known : {"QUERY", "COUNT", "INSERT", "DELETE", "TABLEINFO", "LOGIN", "LOGOUT", "DAV", "-", ""})
        if (kind == known)
            return kind;
    return "?";
}

// Writes one line per request; never the body, so no statement value or password is logged.
class CAccessLog {
public:
    explicit CAccessLog(bool enabled) : m_enabled(enabled) {}
    void Write(const std::string& peer, const std::string& method, const std::string& path, int status,
               size_t bytes, double milliseconds, const std::string& kind, const std::string& table)
    {
        if (!m_enabled)
            return;
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm parts;
        gmtime_r(&now, &parts);
        std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", &parts);
        const std::string loggedKind = LoggedKind(kind);
        char figures[96];
        snprintf(figures, sizeof(figures), " %d %zu %.1fms", status, bytes, milliseconds);
        std::string line = std::string(stamp) + " " + LogSafe(peer, 64) + " \"" + LogSafe(method, 32) + " " +
                           LogSafe(path, 200) + "\"" + figures;
        if (!loggedKind.empty())
            line += " kind=" + loggedKind;
        if (!table.empty())
            line += " table=" + LogSafe(table, 64);
        line += '\n';
        std::lock_guard<std::mutex> guard(m_lock);
        fputs(line.c_str(), stdout);
        fflush(stdout);
    }

private:
    bool m_enabled;
    std::mutex m_lock;
};

// A connection as the connection cap sees it. Idle while it waits for a request's header (or,
// with TLS, for its handshake); a connection idle longest is the first closed to make room.
class CConnection {
public:
    static constexpr long long kBusy = 0;
    static constexpr long long kClosing = -1;

    virtual ~CConnection() = default;
    // Closes the connection; called once after the table claimed it (idle -> kClosing).
    virtual void CloseClaimed() = 0;

    // Steady-clock ticks since the connection became idle, kBusy or kClosing.
    std::atomic<long long> m_idleSince{kBusy};
    uint64_t m_id = 0; // in the table; 0 when not admitted
};

long long IdleStamp()
{
    // Never kBusy or kClosing.
    return std::max<long long>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

// The open connections, at most a fixed number at a time.
class CConnectionTable {
public:
    explicit CConnectionTable(size_t cap) : m_cap(std::max<size_t>(cap, 1)) {}

    // Admits a new connection. At the cap, the connection idle longest is closed to make room;
    // false when every connection is busy.
    bool Admit(const std::shared_ptr<CConnection>& connection)
    {
        std::shared_ptr<CConnection> evicted; // released outside the lock: its end calls Remove
        {
            std::lock_guard<std::mutex> guard(m_lock);
            while (m_open.size() >= m_cap && !evicted) {
                // Entries are alive or waiting in Remove at the start of their destructor.
                auto oldest = m_open.end();
                long long oldestStamp = 0;
                for (auto it = m_open.begin(); it != m_open.end(); ++it) {
                    const long long stamp = it->second.connection->m_idleSince.load();
                    if (stamp > 0 && (oldest == m_open.end() || stamp < oldestStamp)) {
                        oldest = it;
                        oldestStamp = stamp;
                    }
                }
                if (oldest == m_open.end())
                    return false;
                // The connection may have begun a request meanwhile; then look again.
                long long expected = oldestStamp;
                if (oldest->second.connection->m_idleSince.compare_exchange_strong(expected,
                                                                                   CConnection::kClosing)) {
                    evicted = oldest->second.owner.lock(); // null when it is ending anyway
                    m_open.erase(oldest);
                }
            }
            connection->m_id = ++m_next;
            m_open.emplace(connection->m_id, Entry{connection.get(), connection});
        }
        if (evicted)
            evicted->CloseClaimed();
        return true;
    }

    // Called by a connection at the start of its destructor.
    void Remove(const CConnection& connection)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_open.erase(connection.m_id);
    }

private:
    struct Entry {
        CConnection* connection;
        std::weak_ptr<CConnection> owner;
    };
    const size_t m_cap;
    std::mutex m_lock;
    std::map<uint64_t, Entry> m_open;
    uint64_t m_next = 0;
};

// Work that gives a request's answer away from the thread that read it.
using Deferred = std::function<http::response<http::string_body>()>;

struct Shared {
    const ServerOptions& options;
    CCommandHandler handler;
    CAccessLog log;
    std::string postPath; // the configured paths, normalised
    std::string filePath;
    CConnectionTable connections;
    std::string loginPath;
    std::string logoutPath;
    CSessionStore sessions;
    CLoginThrottle throttle;
    CAccountLogin accounts;
    CWorkPool& hashing;
    IDatabase& database;
    std::unique_ptr<dav::CDavService> dav; // made once the members it uses are
    uint16_t port;                         // listened on; set once the listener is bound
};

http::response<http::string_body> MakeResponse(unsigned version, bool keepAlive, int status,
                                               const std::string& contentType, std::string body)
{
    http::response<http::string_body> response{static_cast<http::status>(status), version};
    response.set(http::field::server, "orrindale-server");
    response.set(http::field::content_type, contentType);
    response.keep_alive(keepAlive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

http::response<http::string_body> ErrorResponse(unsigned version, bool keepAlive, int status, const std::string& title,
                                                const std::string& reason)
{
    return MakeResponse(version, keepAlive, status, "text/html; charset=utf-8", ErrorPage(status, title, {reason}));
}

http::response<http::string_body> Respond(unsigned version, bool keepAlive, CommandAnswer answer)
{
    return MakeResponse(version, keepAlive, answer.status, answer.contentType, std::move(answer.body));
}

// The token of an "Authorization: Bearer <token>" header; empty without one.
std::string BearerToken(const http::request<http::string_body>& request)
{
    const auto found = request.find(http::field::authorization);
    if (found == request.end())
        return std::string();
    const std::string value(found->value());
    if (value.size() < 7 || strncasecmp(value.c_str(), "Bearer ", 7) != 0)
        return std::string();
    const size_t first = value.find_first_not_of(' ', 7);
    const size_t last = value.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
}

// A form value: "+" is a blank, "%XX" a byte.
bool FormDecode(const std::string& text, std::string& out)
{
    std::string plain = text;
    std::replace(plain.begin(), plain.end(), '+', ' ');
    return PercentDecode(plain, out);
}

// The user name and password of a login body: JSON {"username": ..., "password": ...} or a form
// "username=...&password=..." (told apart by the first character, whatever the content type says).
// False for anything else.
bool ReadLogin(const std::string& body, std::string& username, std::string& password)
{
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || body[first] != '{') {
        bool haveName = false, havePassword = false;
        size_t start = 0;
        while (start <= body.size()) {
            const size_t end = std::min(body.find('&', start), body.size());
            const std::string pair = body.substr(start, end - start);
            const size_t equals = pair.find('=');
            if (equals != std::string::npos) {
                const std::string key = pair.substr(0, equals);
                std::string value;
                if (!FormDecode(pair.substr(equals + 1), value))
                    return false;
                if (key == "username") {
                    username = value;
                    haveName = true;
                } else if (key == "password") {
                    password = value;
                    havePassword = true;
                }
            }
            start = end + 1;
        }
        return haveName && havePassword;
    }
    std::string error;
    if (!config::CheckJsonNesting(body, error))
        return false;
    try {
        boost::property_tree::ptree tree;
        std::istringstream in(body);
        boost::property_tree::read_json(in, tree);
        const auto name = tree.get_optional<std::string>("username");
        const auto secret = tree.get_optional<std::string>("password");
        if (!name || !secret)
            return false;
        username = *name;
        password = *secret;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The answer to a login that must wait, with the seconds in Retry-After.
http::response<http::string_body> LoginWait(unsigned version, bool keepAlive, const CLoginThrottle::Decision& decision)
{
    const long long seconds = (decision.wait.count() + 999) / 1000;
    const bool failures = decision.verdict == CLoginThrottle::Verdict::TooManyFailures;
    auto response = ErrorResponse(version, keepAlive, 429, failures ? "Too many failed logins" : "Too many logins",
                                  std::string(failures ? "Too many failed logins" : "Too many logins") +
                                      ". Please wait " + std::to_string(seconds) + " seconds and try again.");
    response.set(http::field::retry_after, std::to_string(seconds));
    return response;
}

// A login: reads the body, looks the account up and asks the throttle; the password check (slow)
// and the session are left to deferred, which runs on the hashing threads.
http::response<http::string_body> Login(Shared& shared, const http::request<http::string_body>& request,
                                        const std::string& peer, Deferred& deferred)
{
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();
    constexpr size_t kLongestLogin = 8192;
    std::string username, password;
    if (request.body().size() > kLongestLogin || !ReadLogin(request.body(), username, password) || username.empty() ||
        username.size() > 512 || password.size() > 1024)
        return ErrorResponse(version, keepAlive, 400, "Bad request",
                             "A login posts a JSON object or a form with a username and a password.");
    CAccountLogin::Account account;
    if (!shared.accounts.Find(username, account))
        return Respond(version, keepAlive, DatabaseUnavailable());
    const CLoginThrottle::Decision decision = shared.throttle.Begin(account.throttleKey, peer);
    if (decision.verdict != CLoginThrottle::Verdict::Go)
        return LoginWait(version, keepAlive, decision);
    auto attempt = std::make_shared<CLoginAttempt>(shared.throttle, account.throttleKey, peer);
    deferred = [&shared, version, keepAlive, peer, username, password, account, attempt]() {
        const CAccountLogin::Result result = shared.accounts.Verify(account, password);
        switch (result) {
        case CAccountLogin::Result::Unavailable:
            attempt->Settle(CLoginThrottle::Outcome::Unavailable);
            return Respond(version, keepAlive, DatabaseUnavailable());
        case CAccountLogin::Result::Refused:
            attempt->Settle(CLoginThrottle::Outcome::Refused);
            std::cerr << "orrindale-server: failed login for \"" << LogSafe(username, 64) << "\" from "
                      << LogSafe(peer, 64) << std::endl;
            return ErrorResponse(version, keepAlive, 401, "Login refused",
                                 "The user name or password is not correct.");
        case CAccountLogin::Result::Accepted:
            break;
        }
        attempt->Settle(CLoginThrottle::Outcome::Accepted);
        std::string token, error;
        if (!shared.sessions.Create(account.userId, token, error)) {
            std::cerr << "orrindale-server: " << error << std::endl;
            return ErrorResponse(version, keepAlive, 503, "Database unavailable",
                                 "The session could not be started. Please try again shortly.");
        }
        auto response = MakeResponse(version, keepAlive, 200, "application/json",
                                     "{\"token\":\"" + token + "\",\"user_id\":" + std::to_string(account.userId) +
                                         ",\"expires_in\":" + std::to_string(shared.sessions.Lifetime()) + "}");
        response.set(http::field::cache_control, "no-store");
        return response;
    };
    return {};
}

std::string HeaderOf(const http::request<http::string_body>& request, http::field field)
{
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

// The file location as the client reaches the endpoint: the scheme, the request's host (the
// listening address when the request names none, or none that is a plain host and port) and the
// file path.
std::string FileLocation(const Shared& shared, const http::request<http::string_body>& request)
{
    static const char kHostCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]";
    std::string host = HeaderOf(request, http::field::host);
    if (host.empty() || host.size() > 255 || host.find_first_not_of(kHostCharacters) != std::string::npos) {
        const std::string& listening = shared.options.host;
        host = (listening.find(':') == std::string::npos ? listening : "[" + listening + "]") + ":" +
               std::to_string(shared.port);
    }
    return (shared.options.tlsCert.empty() ? "http://" : "https://") + host + shared.filePath;
}

// A HEAD answer keeps the length of the body it leaves out.
http::response<http::string_body> DavAnswer(unsigned version, bool keepAlive, dav::DavResponse answer, bool head)
{
    auto response = MakeResponse(version, keepAlive, answer.status, answer.contentType, std::move(answer.body));
    if (answer.contentType.empty())
        response.erase(http::field::content_type);
    response.set("DAV", "1, 3, addressbook");
    for (const auto& header : answer.headers)
        response.set(header.first, header.second);
    if (head)
        response.body().clear();
    return response;
}

// A request of the address book service; the password check, when one is needed, is deferred.
http::response<http::string_body> Dav(Shared& shared, const http::request<http::string_body>& request,
                                      const std::string& peer, Deferred& deferred)
{
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();
    dav::DavRequest davRequest;
    davRequest.method = std::string(request.method_string());
    davRequest.target = std::string(request.target());
    davRequest.depth = HeaderOf(request, http::field::depth);
    davRequest.ifMatch = HeaderOf(request, http::field::if_match);
    davRequest.ifNoneMatch = HeaderOf(request, http::field::if_none_match);
    davRequest.accept = HeaderOf(request, http::field::accept);
    davRequest.contentType = HeaderOf(request, http::field::content_type);
    davRequest.body = request.body();
    const bool head = request.method() == http::verb::head;
    std::function<dav::DavResponse()> slow;
    dav::DavResponse answer =
        shared.dav->Serve(davRequest, HeaderOf(request, http::field::authorization), peer, slow);
    if (slow) {
        deferred = [slow = std::move(slow), version, keepAlive, head]() {
            return DavAnswer(version, keepAlive, slow(), head);
        };
        return {};
    }
    return DavAnswer(version, keepAlive, std::move(answer), head);
}

// Answers one request for its normalised path; kind and table are filled for the access log. When
// the answer needs slow work, deferred is set instead: it gives the answer on a hashing thread.
http::response<http::string_body> Route(Shared& shared, const http::request<http::string_body>& request,
                                        const std::string& path, const std::string& peer, std::string& kind,
                                        std::string& table, Deferred& deferred)
{
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();
    const std::string& postPath = shared.postPath;
    const std::string& filePath = shared.filePath;

    if (path == postPath) {
        if (request.method() != http::verb::post)
            return ErrorResponse(version, keepAlive, 405, "Method not allowed", "Commands are posted to this address.");
        Caller caller;
        caller.registrationOpen = shared.options.registrationOpen;
        const std::string token = BearerToken(request);
        if (shared.options.checkSessions && !token.empty()) {
            DbError failure;
            caller.loggedIn = shared.sessions.Resolve(token, caller.userId, failure);
            if (failure.kind != DbFailure::None)
                return Respond(version, keepAlive, DatabaseUnavailable());
        }
        const FilePlace files{FileLocation(shared, request), shared.options.dataRoot};
        CommandAnswer answer =
            shared.handler.Handle(request.body(), shared.options.checkSessions ? &caller : nullptr, &files);
        kind = answer.kind;
        table = answer.table;
        if (answer.deferred) {
            deferred = [work = std::move(answer.deferred), version, keepAlive]() {
                return Respond(version, keepAlive, work());
            };
            return {};
        }
        return Respond(version, keepAlive, std::move(answer));
    }
    if (path == SiblingPath(postPath, "health")) {
        // For load balancers: 200 while the database answers, 503 otherwise (a cluster node that
        // is gone or not yet synced), so that this endpoint leaves the rotation with its database.
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return ErrorResponse(version, keepAlive, 405, "Method not allowed", "The health address is read with GET.");
        // Any owner's counter will do: the database answers and has the endpoint's schema.
        long long counter = 0;
        DbError failure;
        if (!shared.database.ReadVersion(0, counter, failure))
            return Respond(version, keepAlive, DatabaseUnavailable());
        auto response = MakeResponse(version, keepAlive, 200, "application/json", "{\"database\":\"ok\"}");
        response.set(http::field::cache_control, "no-store");
        return response;
    }
    if (path == shared.loginPath || path == shared.logoutPath) {
        if (request.method() != http::verb::post)
            return ErrorResponse(version, keepAlive, 405, "Method not allowed", "Logins and logouts are posted.");
        if (path == shared.loginPath) {
            kind = "LOGIN";
            return Login(shared, request, peer, deferred);
        }
        kind = "LOGOUT";
        shared.sessions.Remove(BearerToken(request));
        return MakeResponse(version, keepAlive, 200, "application/json", "{\"AUTOCODE\":{\"logged_out\":1}}");
    }
    if (path.rfind(filePath + "/", 0) == 0) {
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return ErrorResponse(version, keepAlive, 405, "Method not allowed", "Files are read with GET.");
        std::string file, reason;
        int status = 0;
        if (!ResolveDataFile(shared.options.dataRoot, path.substr(filePath.size() + 1), file, status, reason))
            return ErrorResponse(version, keepAlive, status, status == 404 ? "Not found" : "Refused", reason);
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        if (!in && !in.eof())
            return ErrorResponse(version, keepAlive, 500, "Read error", "The file could not be read.");
        auto response = MakeResponse(version, keepAlive, 200, ContentType(file), content.str());
        if (request.method() == http::verb::head)
            response.body().clear();
        return response;
    }
    if (dav::IsDavPath(path)) {
        kind = "DAV";
        return Dav(shared, request, peer, deferred);
    }
    return ErrorResponse(version, keepAlive, 404, "Not found", "Nothing is served at this address.");
}

template <class Stream>
class CSession : public CConnection, public std::enable_shared_from_this<CSession<Stream>> {
public:
    CSession(Stream&& stream, Shared& shared, std::string peer)
        : m_stream(std::move(stream)), m_shared(shared), m_peer(std::move(peer))
    {
        // The parser reads at most the buffer's free room at a time; room for a whole usual
        // request lets one read take it.
        m_buffer.reserve(16 * 1024);
        m_idleSince = IdleStamp();
    }

    ~CSession() override { m_shared.connections.Remove(*this); }

    auto GetExecutor() { return m_stream.get_executor(); }

    void Start()
    {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(m_shared.options.readTimeoutSeconds));
            m_stream.async_handshake(ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code error) {
                                         if (!error)
                                             self->Read();
                                     });
        } else {
            Read();
        }
    }

    void CloseClaimed() override
    {
        asio::post(m_stream.get_executor(),
                   [self = this->shared_from_this()] { beast::get_lowest_layer(self->m_stream).close(); });
    }

private:
    // Marks the connection idle (a stamp) or busy; false once the table has claimed it for closing.
    bool SetIdleSince(long long value)
    {
        long long current = m_idleSince.load();
        do {
            if (current == kClosing)
                return false;
        } while (!m_idleSince.compare_exchange_weak(current, value));
        return true;
    }

    // Waits for the next request. Until its header is in, the connection counts as idle: a new
    // one since it was accepted, a kept-alive one since its last answer.
    void Read()
    {
        if (!SetIdleSince(m_answered ? IdleStamp() : m_idleSince.load()))
            return;
        m_parser.emplace();
        m_parser->body_limit(m_shared.options.bodyLimit);
        m_parser->header_limit(16 * 1024);
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(m_shared.options.readTimeoutSeconds));
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                    self->OnHeader(error);
                                });
    }

    // The header is in. While the body arrives the connection still counts as idle, since the
    // header arrived, so that bodies that stall cannot hold the connection cap; the body has a
    // deadline of its own, shorter than the read timeout for any usual request.
    void OnHeader(beast::error_code error)
    {
        if (!SetIdleSince(error ? kBusy : IdleStamp()))
            return; // closed to make room for a new connection
        if (error) {
            OnRead(error);
            return;
        }
        const auto& options = m_shared.options;
        const auto declared = m_parser->content_length();
        auto seconds = std::chrono::seconds(options.readTimeoutSeconds);
        if (declared)
            seconds = std::min(seconds, std::chrono::seconds(options.bodySeconds + *declared / ServerOptions::kBodyRate));
        beast::get_lowest_layer(m_stream).expires_after(seconds);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code readError, std::size_t) {
                             if (self->SetIdleSince(kBusy))
                                 self->OnRead(readError);
                         });
    }

    void OnRead(beast::error_code error)
    {
        if (error == http::error::body_limit) {
            Send(ErrorResponse(11, false, 413, "Too large",
                               "The request body is larger than " + std::to_string(m_shared.options.bodyLimit) +
                                   " bytes."),
                 "POST", "-", "", "");
            return;
        }
        if (error) {
            const bool notHttp = error.category() == beast::error_code(http::error::bad_target).category() &&
                                 error != http::error::end_of_stream && error != http::error::partial_message;
            if (notHttp) // a request that is not HTTP gets an answer before the connection closes
                Send(ErrorResponse(11, false, 400, "Bad request", "The request is not valid HTTP."), "-", "-", "", "");
            else
                Close();
            return;
        }
        auto start = std::chrono::steady_clock::now();
        http::request<http::string_body> request = m_parser->release();
        std::string kind, table;
        const std::string path = NormalisePath(std::string(request.target()));
        const std::string method(request.method_string());
        Deferred deferred;
        auto response = Route(m_shared, request, path, m_peer, kind, table, deferred);
        m_started = start;
        if (!deferred) {
            Send(std::move(response), method, path, kind, table);
            return;
        }
        // The answer comes from a hashing thread and is sent from this connection's own thread.
        auto job = [self = this->shared_from_this(), work = std::move(deferred), method, path, kind, table]() {
            auto answer = std::make_shared<http::response<http::string_body>>(work());
            asio::post(self->GetExecutor(), [self, answer, method, path, kind, table] {
                self->Send(std::move(*answer), method, path, kind, table);
            });
        };
        if (!m_shared.hashing.Post(std::move(job))) {
            auto busy = ErrorResponse(request.version(), request.keep_alive(), 503, "Busy",
                                      "The server is busy with other logins. Please try again in a moment.");
            busy.set(http::field::retry_after, "1");
            Send(std::move(busy), method, path, kind, table);
        }
    }

    void Send(http::response<http::string_body>&& response, const std::string& method, const std::string& path,
              const std::string& kind, const std::string& table)
    {
        auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_started).count();
        m_shared.log.Write(m_peer, method, path, response.result_int(), response.body().size(),
                           elapsed, kind, table);
        m_response = std::make_shared<http::response<http::string_body>>(std::move(response));
        m_answered = true;
        beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(m_shared.options.readTimeoutSeconds));
        http::async_write(m_stream, *m_response,
                          [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              if (error || self->m_response->need_eof())
                                  self->Close();
                              else
                                  self->Read();
                          });
    }

    void Close()
    {
        beast::error_code ignored;
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            beast::get_lowest_layer(m_stream).expires_after(std::chrono::seconds(2));
            m_stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignoredError;
                beast::get_lowest_layer(self->m_stream).socket().shutdown(tcp::socket::shutdown_both, ignoredError);
            });
        } else {
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
    }

    Stream m_stream;
    Shared& m_shared;
    std::string m_peer;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::shared_ptr<http::response<http::string_body>> m_response;
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    bool m_answered = false;
};

class CListener : public std::enable_shared_from_this<CListener> {
public:
    // Connections are handed round robin to the workers' own contexts, so that each connection is
    // served by one thread from start to end.
    CListener(asio::io_context& io, std::vector<std::unique_ptr<asio::io_context>>& workers,
              ssl::context* tls, Shared& shared, tcp::endpoint endpoint)
        : m_workers(workers), m_tls(tls), m_shared(shared), m_acceptor(io), m_retry(io)
    {
        m_acceptor.open(endpoint.protocol());
        m_acceptor.set_option(asio::socket_base::reuse_address(true));
        m_acceptor.bind(endpoint);
        m_acceptor.listen(asio::socket_base::max_listen_connections);
    }

    void Accept()
    {
        asio::io_context& target = *m_workers[m_next++ % m_workers.size()];
        m_acceptor.async_accept(target,
                                [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
                                    if (!self->m_acceptor.is_open())
                                        return; // closed at stop
                                    if (error) {
                                        self->AcceptFailed(error);
                                        return;
                                    }
                                    if (self->m_failures > 0) {
                                        std::cerr << "orrindale-server: accepting connections again after "
                                                  << self->m_failures << " failed attempts" << std::endl;
                                        self->m_failures = 0;
                                    }
                                    self->Start(std::move(socket));
                                    self->Accept();
                                });
    }

    void Stop()
    {
        beast::error_code ignored;
        m_acceptor.close(ignored);
        m_retry.cancel();
    }

    uint16_t Port() const { return m_acceptor.local_endpoint().port(); }

private:
    // A failed accept (out of file descriptors, most often) is tried again after a pause, while
    // connections end and give their descriptors back. The first failure of a run is logged.
    void AcceptFailed(const beast::error_code& error)
    {
        if (m_failures++ == 0)
            std::cerr << "orrindale-server: cannot accept a connection: " << error.message()
                      << "; trying again every " << kRetryMilliseconds << " ms" << std::endl;
        m_retry.expires_after(std::chrono::milliseconds(kRetryMilliseconds));
        m_retry.async_wait([self = shared_from_this()](beast::error_code waitError) {
            if (!waitError && self->m_acceptor.is_open())
                self->Accept();
        });
    }

    void Start(tcp::socket socket)
    {
        beast::error_code error;
        auto remote = socket.remote_endpoint(error);
        const std::string peer = error ? "-" : remote.address().to_string();
        socket.set_option(tcp::no_delay(true), error);
        if (m_tls) {
            beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *m_tls);
            Admit(std::make_shared<CSession<beast::ssl_stream<beast::tcp_stream>>>(std::move(stream),
                                                                                   m_shared, peer));
        } else {
            Admit(std::make_shared<CSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                                m_shared, peer));
        }
    }

    // Starts a session when the connection cap lets it in; otherwise the connection closes at once.
    template <class Session> void Admit(const std::shared_ptr<Session>& session)
    {
        if (m_shared.connections.Admit(session)) {
            // The session's first steps run on its own worker.
            asio::post(session->GetExecutor(), [session] { session->Start(); });
        } else if (m_refused++ % 1000 == 0) {
            std::cerr << "orrindale-server: " << m_shared.options.maxConnections
                      << " connections are busy; a new connection was closed (" << m_refused << " so far)"
                      << std::endl;
        }
    }

    static constexpr int kRetryMilliseconds = 100;
    std::vector<std::unique_ptr<asio::io_context>>& m_workers;
    size_t m_next = 0;
    ssl::context* m_tls;
    Shared& m_shared;
    tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    unsigned long m_failures = 0;
    unsigned long m_refused = 0;
};

// Raises the soft limit of open files to the hard limit: every connection holds a descriptor.
void RaiseOpenFileLimit()
{
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max)
        return;
    const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? rlim_t(1) << 20 : files.rlim_max;
    if (wanted <= files.rlim_cur)
        return;
    files.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        std::cerr << "orrindale-server: cannot raise the open-file limit: " << std::strerror(errno)
                  << std::endl;
}

// Logins and registrations that may wait for a hashing thread; more get 503 at once.
constexpr size_t kMostLoginsWaiting = 256;

// TLS 1.2 suites with forward secrecy and authenticated encryption only; TLS 1.3 keeps its own
// suites, which all have both.
const char kTls12Ciphers[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                             "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                             "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::unique_ptr<ssl::context> MakeTlsContext(const ServerOptions& options)
{
    auto tls = std::make_unique<ssl::context>(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::no_compression);
    SSL_CTX* native = tls->native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1)
        throw std::runtime_error("cannot set the TLS versions and cipher suites");
    tls->use_certificate_chain_file(options.tlsCert);
    tls->use_private_key_file(options.tlsKey, ssl::context::pem);
    return tls;
}

} // namespace

int RunServer(const ServerOptions& options, IDatabase& database)
{
    try {
        RaiseOpenFileLimit();
        struct rlimit files;
        if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY &&
            options.maxConnections + 64 > files.rlim_cur)
            std::cerr << "orrindale-server: the open-file limit (" << files.rlim_cur
                      << ") is below the connection cap (" << options.maxConnections
                      << "); connections wait while no descriptor is free" << std::endl;
        std::unique_ptr<ssl::context> tls;
        if (!options.tlsCert.empty() || !options.tlsKey.empty())
            tls = MakeTlsContext(options);
        // Declared before the contexts: connections still held by a context at the end use it.
        // Jobs waiting to hash hold connections; the pool is stopped before the contexts end.
        CWorkPool hashing(options.hashThreads, kMostLoginsWaiting);
        Shared shared{options,
                      CCommandHandler(database),
                      CAccessLog(options.accessLog),
                      NormalisePath(options.postPath),
                      NormalisePath(options.filePath),
                      CConnectionTable(options.maxConnections),
                      SiblingPath(options.postPath, "login"),
                      SiblingPath(options.postPath, "logout"),
                      CSessionStore(database, options.sessionSeconds),
                      CLoginThrottle(options.loginDelay, options.loginsPerMinute),
                      CAccountLogin(database),
                      hashing,
                      database,
                      nullptr,
                      0};
        dav::DavLimits davLimits;
        davLimits.cardBytes = options.bodyLimit;
        davLimits.xmlBytes = std::min(davLimits.xmlBytes, options.bodyLimit);
        shared.dav = std::make_unique<dav::CDavService>(database, shared.accounts, shared.throttle, davLimits);
        // One context for accepting and signals, and one single-threaded context per worker.
        asio::io_context io(1);
        std::vector<std::unique_ptr<asio::io_context>> workers;
        std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
        for (size_t i = 0; i < options.threads; ++i) {
            workers.push_back(std::make_unique<asio::io_context>(1));
            keepRunning.push_back(asio::make_work_guard(*workers.back()));
        }
        auto address = asio::ip::make_address(options.host);
        auto listener =
            std::make_shared<CListener>(io, workers, tls.get(), shared, tcp::endpoint(address, options.port));
        shared.port = listener->Port();
        listener->Accept();
        std::cerr << "orrindale-server: listening on " << (tls ? "https" : "http") << "://" << options.host << ":"
                  << listener->Port() << " (commands at " << shared.postPath << ", login at " << shared.loginPath
                  << ", files at " << shared.filePath << "/, address books at " << dav::kRoot << "/)" << std::endl;

        asio::signal_set signals(io, SIGINT, SIGTERM);
        asio::steady_timer grace(io);
        signals.async_wait([&](beast::error_code, int) {
            std::cerr << "orrindale-server: stopping" << std::endl;
            listener->Stop();
            // Requests being answered finish; idle kept-alive connections are closed.
            grace.expires_after(std::chrono::milliseconds(500));
            grace.async_wait([&](beast::error_code) {
                for (auto& worker : workers)
                    worker->stop();
                io.stop();
            });
        });

        std::vector<std::thread> threads;
        for (auto& worker : workers)
            threads.emplace_back([context = worker.get()] { context->run(); });
        io.run();
        for (auto& thread : threads)
            thread.join();
        hashing.Stop();
        std::cerr << "orrindale-server: stopped" << std::endl;
        return 0;
    } catch (const std::exception& failure) {
        std::cerr << "orrindale-server: " << failure.what() << std::endl;
        return 1;
    }
}

} // namespace server
