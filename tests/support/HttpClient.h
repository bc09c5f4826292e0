#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Answer of one HTTP exchange in tests.
struct HttpAnswer {
    int status = 0; // 0: no answer (connection failed or closed)
    std::string body;
    std::string contentType;
    std::string retryAfter; // the Retry-After header, when there is one
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of a header (its name in any case); empty when it is not there.
    std::string Header(const std::string& name) const;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One request over a fresh connection to 127.0.0.1:port, from the loopback address source when
// one is given (any of 127.0.0.0/8), so that the endpoint sees several client addresses.
HttpAnswer HttpRequest(int port, const std::string& method, const std::string& target, const std::string& body = "",
                       const HttpHeaders& headers = {}, const std::string& source = "");

// The header that carries a session token; none for an empty token.
HttpHeaders Bearer(const std::string& token);

// Called with every answer body that HttpRequest and RawExchange receive (tests look through
// them for texts that must never leave the endpoint). Replaces the previous filter; empty: none.
void SetAnswerFilter(std::function<void(const std::string&)> filter);

// A socket connected to 127.0.0.1:port; -1 when nothing accepts there.
int ConnectLoopback(int port);

// Logs in at the endpoint's login address (that of the default command address) with a JSON body.
HttpAnswer LogInRequest(int port, const std::string& username, const std::string& password,
                        const std::string& source = "");
// The session token of such a login; empty when it failed.
std::string LogInToken(int port, const std::string& username, const std::string& password);

// Sends raw bytes and returns what comes back until the peer closes or the wait ends.
std::string RawExchange(int port, const std::string& bytes, int waitMilliseconds = 3000);
