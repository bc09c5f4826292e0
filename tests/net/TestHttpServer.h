#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// One request as the test server received it.
struct TestRequest {
    std::string method;
    std::string target;
    std::string body;
    std::string contentType;
    std::string expect;     // the Expect header, empty when absent
    std::string authorization; // the Authorization header, empty when absent
    unsigned connection = 0; // 1 for the first accepted connection, 2 for the next, …
};

// What the test server answers: a status and body after an optional delay, or a connection closed
// without any answer.
struct TestReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    int delayMilliseconds = 0;
    bool drop = false;
};

// Certificate and key files (PEM) of a TLS test server.
struct TestTlsFiles {
    std::string certificate;
    std::string key;
};

// A small HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests: keep-alive, optional TLS,
// one thread per connection; every answer comes from the handler.
class CTestHttpServer {
public:
    using Handler = std::function<TestReply(const TestRequest&)>;

    explicit CTestHttpServer(Handler handler, const TestTlsFiles* tls = nullptr);
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    unsigned short Port() const { return m_port; }
    // "http://127.0.0.1:port" or "https://127.0.0.1:port".
    std::string BaseUrl() const;
    std::vector<TestRequest> Requests() const;
    unsigned Connections() const { return m_connectionCount; }

    // Makes a self-signed certificate (with the given subjectAltName, e.g. "IP:127.0.0.1") and its key
    // in the folder with the openssl tool; false when the tool fails.
    static bool MakeCertificate(const std::string& folder, const std::string& subjectAltName, TestTlsFiles& files);

private:
    struct Impl;
    void AcceptLoop();
    void Serve(int socketIndex);

    std::unique_ptr<Impl> m_impl;
    Handler m_handler;
    bool m_tls = false;
    unsigned short m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<unsigned> m_connectionCount{0};
    std::thread m_acceptThread;
    mutable std::mutex m_lock;
    std::vector<TestRequest> m_requests;
    std::vector<std::thread> m_connectionThreads;
    std::set<int> m_openSockets;
};
