/*
 * Measures how fast an HTTP server answers one kind of request over several keep-alive
 * connections. RunHttpLoad starts the connections and runs the event loop; each connection then
 * goes round Send, Receive and OnAnswer until Send sees that the deadline has passed or a
 * transport error ends it. They share one LoadState for the time limits, the running number and
 * the result, without a lock because one thread runs all the handlers. A connection is kept alive
 * by the handler of its pending operation.
 */
#include "LoadClient.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace beast = boost::beast;
namespace http = beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

double LoadResult::Percentile(double share) const
{
    if (latencies.empty())
        return 0;
    // With 200 latencies a share of 0.5 gives index 100; a share of 1 would give 200, one past the
    // end, and is held at 199. The list must be sorted already, as RunHttpLoad leaves it.
    const size_t index = std::min(latencies.size() - 1, static_cast<size_t>(share * static_cast<double>(latencies.size())));
    return latencies[index];
}

void StampSequence(std::string& text, size_t at, unsigned long long sequence)
{
    // The remainder keeps the number at twelve digits, so the text does not change its length;
    // 100000005 becomes 000100000005, written after the three letters SEQ.
    char digits[16];
    snprintf(digits, sizeof(digits), "%012llu", sequence % 1000000000000ull);
    text.replace(at + 3, 12, digits);
}

namespace {

struct LoadState {
    tcp::endpoint endpoint;
    Clock::time_point warmEnd;
    Clock::time_point deadline;
    LoadResult result;
    unsigned long long sequence = 0;
    unsigned long long sequenceOffset = 0;

    void Fail(const std::string& what)
    {
        ++result.failed;
        if (result.firstFailure.empty())
            result.firstFailure = what;
    }
};

// One keep-alive connection sending its request again as soon as the answer is in.
class CLoadConnection : public std::enable_shared_from_this<CLoadConnection> {
public:
    CLoadConnection(asio::io_context& io, LoadState& state, const RequestTemplate& request)
        : m_stream(io), m_state(state), m_sequenceAt(request.body.find(kSequenceMarker)), m_vary(request.vary)
    {
        m_request.method(request.post ? http::verb::post : http::verb::get);
        m_request.target(request.target);
        m_request.version(11);
        m_request.set(http::field::host, "127.0.0.1");
        m_request.keep_alive(true);
        for (const auto& header : request.headers)
            m_request.set(header.first, header.second);
        if (request.post) {
            m_request.set(http::field::content_type, "application/x-www-form-urlencoded");
            m_request.body() = request.body;
        }
        m_request.prepare_payload();
    }

    void Connect()
    {
        m_stream.expires_after(std::chrono::seconds(10));
        m_stream.async_connect(m_state.endpoint, [self = shared_from_this()](beast::error_code error) {
            if (error) {
                self->m_state.Fail("connect: " + error.message());
                return;
            }
            self->m_stream.socket().set_option(tcp::no_delay(true), error);
            self->Send();
        });
    }

private:
    void Send()
    {
        // A request already under way at the deadline is still waited for; only the next one is
        // not sent.
        if (Clock::now() >= m_state.deadline) {
            beast::error_code ignored;
            m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
            m_stream.close();
            return;
        }
        // The body keeps its length, so the Content-Length prepared once stays right.
        if (m_vary)
            m_vary(m_request.body(), m_state.sequenceOffset + m_state.sequence++);
        else if (m_sequenceAt != std::string::npos)
            StampSequence(m_request.body(), m_sequenceAt, m_state.sequenceOffset + m_state.sequence++);
        m_sent = Clock::now();
        m_stream.expires_after(std::chrono::seconds(10));
        http::async_write(m_stream, m_request, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->m_state.Fail("write: " + error.message());
                return;
            }
            self->Receive();
        });
    }

    void Receive()
    {
        // A Beast parser reads a single message, so each answer gets a new one, while the buffer
        // stays because it may hold bytes read beyond the last answer.
        m_parser.emplace();
        m_parser->body_limit(64 * 1024 * 1024);
        http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->OnAnswer(error);
        });
    }

    void OnAnswer(beast::error_code error)
    {
        const Clock::time_point done = Clock::now();
        if (error) {
            m_state.Fail("read: " + error.message());
            return;
        }
        const auto& response = m_parser->get();
        // Another status counts as failed even in the warm-up, but the connection goes on. With a
        // warm-up of 2 s and a window of 5 s, an answer at 2.1 s to a request sent at 1.9 s is not
        // counted, nor is one that comes at 7.1 s.
        if (response.result_int() != 200) {
            m_state.Fail("status " + std::to_string(response.result_int()) + ": " + response.body().substr(0, 300));
        } else if (m_sent >= m_state.warmEnd && done <= m_state.deadline) {
            ++m_state.result.completed;
            m_state.result.latencies.push_back(std::chrono::duration<double, std::milli>(done - m_sent).count());
        }
        // The server will not take another request here, so the next one needs a new connection;
        // connecting is not part of a latency, as m_sent is set in Send.
        if (!response.keep_alive()) {
            beast::error_code ignored;
            m_stream.socket().close(ignored);
            Connect();
            return;
        }
        Send();
    }

    beast::tcp_stream m_stream;
    LoadState& m_state;
    size_t m_sequenceAt;
    std::function<void(std::string&, unsigned long long)> m_vary;
    http::request<http::string_body> m_request;
    beast::flat_buffer m_buffer;
    std::optional<http::response_parser<http::string_body>> m_parser;
    Clock::time_point m_sent;
};

} // namespace

LoadResult RunHttpLoad(int port, const RequestTemplate& request, size_t connections, double warmupSeconds,
                       double seconds)
{
    static unsigned long long runs = 0; // each run numbers its requests apart from the others
    asio::io_context io(1);
    LoadState state;
    state.endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    // Run 1 starts at 100000000 and run 2 at 200000000, so up to a hundred million requests in a
    // run keep clear of the next run's numbers.
    state.sequenceOffset = ++runs * 100000000ull;
    const Clock::time_point start = Clock::now();
    state.warmEnd = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmupSeconds));
    state.deadline = state.warmEnd + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    // The connections must be made with make_shared, since Connect calls shared_from_this.
    for (size_t i = 0; i < connections; ++i)
        std::make_shared<CLoadConnection>(io, state, request)->Connect();
    // Each connection ends after the window or on its ten-second timeout; this is a last bound.
    io.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(warmupSeconds + seconds + 30)));
    state.result.seconds = seconds;
    std::sort(state.result.latencies.begin(), state.result.latencies.end());
    return state.result;
}
