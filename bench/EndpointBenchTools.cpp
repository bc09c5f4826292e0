/*
 * Prepares a database and a session for the endpoint benchmark and composes the requests sent with
 * it. Seeding and account creation use the server binary from the settings, while the login goes
 * to an endpoint that must already be listening on the given port. Failures come back as a reason
 * in the error string, with the command's output cut short.
 */
#include "EndpointBenchTools.h"

#include "remotedb/AutCodeUser.h"
#include "support/ClientStatements.h"
#include "support/HttpClient.h"
#include "support/ServerProcess.h"

#include <chrono>
#include <cstdio>

std::string InsertStatement(unsigned owner, const std::string& prefix)
{
    // The marker follows the prefix, leaving a place in the identifier for a request's number. The
    // doubled apostrophe is how SQL writes one inside a string literal.
    return ClientContactInsert(prefix + kSequenceMarker, owner,
                               {{"firstName", "Bench"},
                                {"lastName", "O''Runner"},
                                {"birthday", "2024-Sep-22 13:05:00"},
                                {"city", "Lisbon"},
                                {"email", "bench.runner@example.org"}});
}

bool Seed(const EndpointBenchSettings& settings, const std::string& target, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    for (unsigned owner = 1; owner <= kOwners; ++owner) {
        std::string output;
        // The owner's number is also the seed, so owner 3 gets seed 3 in every run. A failure
        // stops here and leaves the owners before it in the database.
        if (RunCommand({settings.serverBinary, "seed-contacts", "--owner", std::to_string(owner), "--count",
                        std::to_string(kContactsPerOwner), "--seed", std::to_string(owner), "--db", target},
                       &output) != 0) {
            error = "seed-contacts failed: " + output.substr(0, 1000);
            return false;
        }
    }
    fprintf(stderr, "  seeded %zu contacts over %u owners in %.1f s\n", kContactsPerOwner * kOwners, kOwners,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

std::string OpenBenchSession(const EndpointBenchSettings& settings, const std::string& target, int port,
                             std::string& error)
{
    std::string output;
    if (!CreateEndpointAccount(target, kBenchUser, kBenchPassword, kPageOwner, &output, {},
                               settings.serverBinary)) {
        error = "create-account failed: " + output.substr(0, 500);
        return std::string();
    }
    // The account has to exist before this login; an empty token is the caller's sign of failure.
    const std::string token = LogInToken(port, kBenchUser, kBenchPassword);
    if (token.empty())
        error = "the login of " + std::string(kBenchUser) + " failed";
    return token;
}

RequestTemplate EnvelopePost(const std::string& kind, const std::string& sql, const std::string& token)
{
    return {true, kPostPath, envelope::MakeRequestBody(kind, sql), Bearer(token)};
}

bool CommandExists(const std::string& name)
{
    std::string output;
    // "command" is built into the shell, hence sh -c. The name becomes part of the shell's text,
    // so it must be a plain command name.
    return RunCommand({"sh", "-c", "command -v " + name}, &output) == 0;
}

bool MariaDbInstalled()
{
    return CommandExists("mariadbd") && CommandExists("mariadb-install-db");
}

const char* Verdict(bool met)
{
    return met ? "MET" : "MISSED";
}
