#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One kind of request sent over and over. When the body holds the sequence marker, its digits are
// replaced by a running number before each request, so that every insert gets its own identifier.
struct RequestTemplate {
    bool post = true;
    std::string target;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // sent with every request
    // When given, writes the request's running number into the body before each request in place
    // of the marker's stamp (an update that picks its contact by the number); it keeps the length.
    std::function<void(std::string& body, unsigned long long number)> vary = nullptr;
};

inline constexpr const char* kSequenceMarker = "SEQ000000000000";

// What a timed run measured; latencies in milliseconds, sorted.
struct LoadResult {
    size_t completed = 0; // answered with status 200 inside the timed window
    size_t failed = 0;    // transport errors and answers other than 200, warm-up included
    double seconds = 0;
    std::vector<double> latencies;
    std::string firstFailure;

    double RequestsPerSecond() const { return seconds > 0 ? static_cast<double>(completed) / seconds : 0; }
    // The latency below which the given share (0..1) of the requests finished; 0 without requests.
    double Percentile(double share) const;
};

// Sends the request back to back on each of the keep-alive connections to 127.0.0.1:port from one
// thread: a warm-up whose requests are not counted, then the timed window. Every connection stops
// at the end of the window; no request waits longer than ten seconds for its answer.
LoadResult RunHttpLoad(int port, const RequestTemplate& request, size_t connections, double warmupSeconds,
                       double seconds);

// Writes the running number over the twelve digits of the sequence marker found at position at.
void StampSequence(std::string& text, size_t at, unsigned long long sequence);

