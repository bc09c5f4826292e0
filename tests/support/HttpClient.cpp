#include "support/HttpClient.h"

#include <strings.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/time.h>

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A local static, so it exists on first use whatever the order of static initialisation. No lock
// guards it: set the filter while no other thread is making requests.
std::function<void(const std::string&)>& AnswerFilter()
{
    static std::function<void(const std::string&)> filter;
    return filter;
}

void Filter(const std::string& received)
{
    if (AnswerFilter())
        AnswerFilter()(received);
}

} // namespace

void SetAnswerFilter(std::function<void(const std::string&)> filter)
{
    AnswerFilter() = std::move(filter);
}

HttpHeaders Bearer(const std::string& token)
{
    if (token.empty())
        return {};
    return {{"Authorization", "Bearer " + token}};
}

std::string HttpAnswer::Header(const std::string& name) const
{
    // The lengths are compared first because strncasecmp looks only at name.size() characters:
    // "Content" would otherwise match "Content-Type". Of repeated headers the first is returned.
    for (const auto& header : headers)
        if (header.first.size() == name.size() && strncasecmp(header.first.c_str(), name.c_str(), name.size()) == 0)
            return header.second;
    return std::string();
}

HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target, const std::string& body,
                       const HttpHeaders& headers, const std::string& source)
{
    HttpAnswer answer;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        if (!source.empty()) {
            // The source must be bound before connecting; port 0 lets the system choose the local
            // port.
            stream.socket().open(tcp::v4());
            stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
        }
        stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        http::request<http::string_body> request{http::string_to_verb(method), target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        // set replaces, so a caller's Content-Type takes the place of the form type above.
        for (const auto& header : headers)
            request.set(header.first, header.second);
        request.body() = body;
        // Derives Content-Length from the body, so it has to follow the body's assignment.
        request.prepare_payload();
        struct timeval limit = {120, 0};
        setsockopt(stream.socket().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        // Raises the parser's default limit to 67,108,864 bytes. A longer body makes read throw,
        // and the answer keeps status 0.
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream, buffer, parser);
        answer.status = parser.get().result_int();
        answer.body = parser.get().body();
        answer.contentType = std::string(parser.get()[http::field::content_type]);
        answer.retryAfter = std::string(parser.get()[http::field::retry_after]);
        for (const auto& field : parser.get())
            answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        Filter(answer.body);
        // The answer is already complete, so an error from a peer that closed first does not
        // matter.
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    } catch (const std::exception&) {
    }
    return answer;
}

// The caller owns the returned descriptor and must close it.
int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

HttpAnswer LogInRequest(int port, const std::string& username, const std::string& password, const std::string& source)
{
    // The name and password go into the JSON as they are, so quotes and backslashes in them must
    // come already escaped.
    return HttpRequest(port, "POST", "/api/example/login",
                       "{\"username\": \"" + username + "\", \"password\": \"" + password + "\"}", {}, source);
}

std::string LogInToken(int port, const std::string& username, const std::string& password)
{
    const HttpAnswer answer = LogInRequest(port, username, password);
    // Matches compact JSON only, without a space after the colon. The token is taken as the 64
    // characters that follow.
    const std::string key = "\"token\":\"";
    const size_t at = answer.body.find(key);
    return answer.status == 200 && at != std::string::npos ? answer.body.substr(at + key.size(), 64) : std::string();
}

std::string RawExchange(int port, const std::string& bytes, int waitMilliseconds)
{
    // Plain sockets: the wait must bound every read, which Asio's synchronous reads do not do.
    std::string received;
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return received;
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may accept only part of the bytes. MSG_NOSIGNAL turns a closed peer into an error
        // instead of a SIGPIPE that would end the test process; reading still follows, since an
        // answer may have arrived before the close.
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    char chunk[4096];
    while (true) {
        // Each poll gets only the time left: of 3000 ms, a chunk arriving after 1000 leaves 2000
        // for the rest, so a slowly dripping peer cannot extend the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            break;
        received.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    Filter(received);
    return received;
}
