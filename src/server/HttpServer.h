#pragma once

#include "server/CommandHandler.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 8088;
    std::string postPath = "/api/example/jsondata"; // where envelopes are posted
    std::string filePath = "/Fennick";              // where files under the data root are served
    std::string dataRoot;                           // empty: no files are served
    std::string tlsCert, tlsKey;                    // both set: HTTPS
    size_t threads = 4;
    size_t bodyLimit = 16 * 1024 * 1024;
    unsigned readTimeoutSeconds = 30;
    size_t maxConnections = 1024; // at the cap, the connection idle longest is closed for a new one
    bool accessLog = true;
    long long sessionSeconds = 12 * 60 * 60;   // a session unused this long ends
    bool registrationOpen = true;              // clients may create accounts
    std::chrono::milliseconds loginDelay{1000}; // first wait after repeated failed logins
    unsigned loginsPerMinute = 30;              // successful logins of an account or from an address; 0: any
    size_t hashThreads = 1;                     // threads that hash passwords (logins, registrations)
    // A request's body must arrive within this many seconds, and one more for every kBodyRate bytes
    // it declares; a connection that waits for its body counts as idle for the connection cap.
    unsigned bodySeconds = 10;
    static constexpr size_t kBodyRate = 64 * 1024;
    // Off only in the benchmark that measures what the session check costs: then every statement
    // runs as before accounts had sessions. No command-line option turns it off.
    bool checkSessions = true;
};

// The login and logout addresses sit beside the command address: its last segment replaced.
std::string SiblingPath(const std::string& postPath, const std::string& name);

// Folds runs of "/" into one and drops a query string: "//api//x?y" gives "/api/x".
std::string NormalisePath(const std::string& target);

// Undoes %XX escapes; false for a "%" not followed by two hexadecimal digits.
[[nodiscard]] bool PercentDecode(const std::string& text, std::string& out);

// Maps a path below the file location to a file under the data root. False with an HTTP status
// and reason for paths that would leave the root or are not plain names. Symbolic links are
// followed only as far as the real path stays inside the real data root.
[[nodiscard]] bool ResolveDataFile(const std::string& root, const std::string& relative, std::string& file,
                                   int& status, std::string& reason);

// Serves envelopes and files until SIGINT or SIGTERM. Returns the process exit status.
int RunServer(const ServerOptions& options, IDatabase& database);

} // namespace server
