/*
 * Runs a small HTTP server on background threads of the test process. The constructor opens the
 * port and starts AcceptLoop, which gives each accepted connection a thread running Serve; Serve
 * reads a request, records it, asks the handler for a reply and writes that back until the
 * connection ends. The recorded requests, the sockets and the set of open descriptors are shared
 * under m_lock. The destructor stops the accept thread first and the connection threads after it.
 */
#include "TestHttpServer.h"

#include "support/ServerProcess.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <sys/socket.h>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

// io comes first so that it is destroyed last, after the acceptor and sockets that use it. The
// sockets are held by pointer because Serve keeps using its socket outside the lock while the
// vector may grow.
struct CTestHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> ssl;
    std::vector<std::unique_ptr<tcp::socket>> sockets; // guarded by the server's lock
};

CTestHttpServer::CTestHttpServer(Handler handler, const TestTlsFiles* tls)
    : m_impl(std::make_unique<Impl>()), m_handler(std::move(handler)), m_tls(tls != nullptr)
{
    // Port 0 lets the system pick a free port, which can be read only after bind.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    m_impl->acceptor.open(endpoint.protocol());
    m_impl->acceptor.set_option(asio::socket_base::reuse_address(true));
    m_impl->acceptor.bind(endpoint);
    m_impl->acceptor.listen();
    m_port = m_impl->acceptor.local_endpoint().port();
    if (tls) {
        m_impl->ssl = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        m_impl->ssl->use_certificate_chain_file(tls->certificate);
        m_impl->ssl->use_private_key_file(tls->key, asio::ssl::context::pem);
    }
    // Started last, when the port already listens: a client may connect as soon as the constructor
    // returns, and a setup step that throws leaves no thread behind.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CTestHttpServer::~CTestHttpServer()
{
    m_stopping = true;
    {
        // Wake the blocking accept with a connection of our own.
        asio::io_context io;
        tcp::socket wake(io);
        boost::system::error_code ignored;
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), m_port), ignored);
    }
    // Once this thread has ended, no further sockets or connection threads can appear, so the
    // lists below are final.
    m_acceptThread.join();
    std::vector<std::thread> threads;
    {
        // shutdown ends blocked reads and writes but leaves closing to Serve. The threads are
        // moved out and joined without the lock, because Serve takes it once more before it ends;
        // joining under it would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        for (int fd : m_openSockets)
            ::shutdown(fd, SHUT_RDWR);
        threads.swap(m_connectionThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

std::string CTestHttpServer::BaseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

std::vector<TestRequest> CTestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
}

void CTestHttpServer::AcceptLoop()
{
    while (!m_stopping) {
        auto socket = std::make_unique<tcp::socket>(m_impl->io);
        boost::system::error_code error;
        m_impl->acceptor.accept(*socket, error);
        // The second look at m_stopping drops the destructor's wake-up connection before it is
        // counted or served.
        if (error || m_stopping)
            break;
        ++m_connectionCount;
        std::lock_guard<std::mutex> guard(m_lock);
        m_openSockets.insert(socket->native_handle());
        m_impl->sockets.push_back(std::move(socket));
        // Entries are not removed from sockets, so the index stays valid and gives the connection
        // number: index 0 is connection 1.
        const int index = static_cast<int>(m_impl->sockets.size()) - 1;
        m_connectionThreads.emplace_back([this, index] { Serve(index); });
    }
}

namespace {

// Sleeps in small steps so that a stopping server does not wait out a long delay.
void Delay(int milliseconds, const std::atomic<bool>& stopping)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

void CTestHttpServer::Serve(int socketIndex)
{
    tcp::socket* socket;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        socket = m_impl->sockets[socketIndex].get();
    }
    const unsigned connection = static_cast<unsigned>(socketIndex) + 1;
    auto exchange = [&](auto& stream) {
        // The buffer outlives a single request because a read may already take in bytes of the
        // next one. The parser, in contrast, handles one message and is made anew each time.
        boost::beast::flat_buffer buffer;
        while (!m_stopping) {
            http::request_parser<http::string_body> parser;
            // Raises the library's default limit for request bodies to 64 MiB, or 67,108,864
            // bytes, so that large uploads are not refused.
            parser.body_limit(64 * 1024 * 1024);
            boost::system::error_code error;
            http::read(stream, buffer, parser, error);
            if (error)
                return;
            const http::request<http::string_body>& request = parser.get();
            TestRequest seen;
            seen.method = std::string(request.method_string());
            seen.target = std::string(request.target());
            seen.body = request.body();
            seen.contentType = std::string(request[http::field::content_type]);
            seen.expect = std::string(request[http::field::expect]);
            seen.authorization = std::string(request[http::field::authorization]);
            seen.connection = connection;
            {
                // Recorded before the reply is made, so a client that has its answer finds the
                // request in Requests(), and dropped requests are listed too.
                std::lock_guard<std::mutex> guard(m_lock);
                m_requests.push_back(seen);
            }
            // Called without the lock, so a handler may use Requests(). Several connections can
            // call it at once, so data it changes needs its own guard.
            TestReply reply = m_handler(seen);
            Delay(reply.delayMilliseconds, m_stopping);
            if (reply.drop || m_stopping)
                return;
            http::response<http::string_body> response;
            response.version(11);
            response.result(static_cast<unsigned>(reply.status));
            response.set(http::field::content_type, reply.contentType);
            response.body() = reply.body;
            response.keep_alive(request.keep_alive());
            // Sets the Content-Length from the body, so it has to follow the assignment of the
            // body.
            response.prepare_payload();
            http::write(stream, response, error);
            if (error || !request.keep_alive())
                return;
        }
    };
    if (m_impl->ssl) {
        asio::ssl::stream<tcp::socket&> stream(*socket, *m_impl->ssl);
        boost::system::error_code error;
        // After a failed handshake the connection is counted, but no request is recorded for it.
        stream.handshake(asio::ssl::stream_base::server, error);
        if (!error)
            exchange(stream);
    } else {
        exchange(*socket);
    }
    // The descriptor leaves the set before close, under the same lock the destructor takes.
    // Otherwise the system could reuse the number and the destructor would shut down an unrelated
    // descriptor.
    std::lock_guard<std::mutex> guard(m_lock);
    m_openSockets.erase(socket->native_handle());
    boost::system::error_code ignored;
    socket->close(ignored);
}

bool CTestHttpServer::MakeCertificate(const std::string& folder, const std::string& subjectAltName,
                                      TestTlsFiles& files)
{
    // The paths are filled in even when the tool fails, so the result decides whether they can be
    // used.
    files.certificate = folder + "/cert.pem";
    files.key = folder + "/key.pem";
    return MakeTestCertificate(folder, subjectAltName);
}
