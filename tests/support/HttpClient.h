#pragma once

#include <string>

// Answer of one HTTP exchange in tests.
struct HttpAnswer {
    int status = 0; // 0: no answer (connection failed or closed)
    std::string body;
    std::string contentType;
};

// One request over a fresh connection to 127.0.0.1:port.
HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target, const std::string& body = "");

// Sends raw bytes and returns what comes back until the peer closes or the wait ends.
std::string RawExchange(int port, const std::string& bytes, int waitMilliseconds = 3000);
