#pragma once

#include "LoadClient.h"

#include <cstddef>
#include <string>
#include <vector>

// What the modes of the endpoint benchmark share: their options, the generated owners, the bench
// account and its session, and the contact insert the client sends.

// The options of a run of endpoint_bench.
struct EndpointBenchSettings {
    std::string serverBinary = ORRINDALE_SERVER_BINARY;
    double warmup = 0.5;
    double seconds = 2.0;
    size_t serverThreads = 0; // 0: the endpoint's own default
    int mariadb = -1;         // -1: when mariadbd is installed
    bool nginx = true;
    bool history = false; // only the contact history mode
    std::string only;     // comma-separated statement names; empty: all
};

inline constexpr char kPostPath[] = "//api//example//jsondata";
// The account whose session sends the statements (its user id is the page owner's).
inline constexpr char kBenchUser[] = "bench";
inline constexpr char kBenchPassword[] = "bench-password-1";
inline constexpr unsigned kOwners = 10;
inline constexpr size_t kContactsPerOwner = 10000;
inline constexpr unsigned kPageOwner = 7;
inline constexpr size_t kConnectionCounts[] = {1, 8};
inline constexpr char kMariaDbPassword[] = "bench-pass-1";
// The options of the private MariaDB server the benchmark starts.
inline const std::vector<std::string> kMariaDbOptions = {"--innodb-buffer-pool-size=256M",
                                                         "--max-connections=64"};
// Rounds of adjacent windows whose ratios are compared (their median is the verdict).
inline constexpr int kPairedRounds = 5;

// A contact insert as the client composes it; the identifier carries the sequence marker.
std::string InsertStatement(unsigned owner, const std::string& prefix);

// Fills the database with kContactsPerOwner generated contacts for each of the owners 1..kOwners.
bool Seed(const EndpointBenchSettings& settings, const std::string& target, std::string& error);

// Creates the bench account on the database and logs it in at the endpoint on the port: its
// session token, or empty with a reason.
std::string OpenBenchSession(const EndpointBenchSettings& settings, const std::string& target, int port,
                             std::string& error);

// A statement in the client's envelope, posted with the session token.
RequestTemplate EnvelopePost(const std::string& kind, const std::string& sql, const std::string& token);

// True when the shell finds the command.
bool CommandExists(const std::string& name);

// True when a private MariaDB server can be started (mariadbd and mariadb-install-db are there).
bool MariaDbInstalled();

const char* Verdict(bool met);
