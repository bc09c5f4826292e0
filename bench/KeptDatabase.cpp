/*
 * Decides whether a seeded SQLite file can be used again, and rebuilds it when it cannot. Ensure
 * asks Mismatch for a reason, calls Seed when there is one and then asks Mismatch again; CopyTo
 * gives a run a file of its own to change. The contents are judged by comparing what sqlite3
 * prints with the text expected, and the seeding is done by the server binary as a child process.
 * An empty reason means that the file fits.
 */
#include "KeptDatabase.h"

#include "NetTestSupport.h"
#include "server/Database.h"
#include "server/Schema.h"
#include "support/ServerProcess.h"

#include <boost/filesystem.hpp>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; RunShown passes it on so that the child gets the
// same environment.
extern char** environ;

namespace {

// What sqlite3 prints for the statements on the file, opened read-only; false when it fails.
bool Sqlite(const std::string& file, const std::string& sql, std::string& printed)
{
    return RunCommand({"sqlite3", "-readonly", file, sql}, &printed) == 0;
}

// Runs a command with the benchmark's own standard output and error; its exit status, or -1.
int RunShown(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers lead into the caller's strings, which outlive the spawn; there must be at least
    // one, the program's name.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// SQLite keeps these files beside a database, and one left from an older file must not be taken
// for part of a new one. Files that are not there are passed over.
void RemoveWithCompanions(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((path + suffix).c_str());
}

} // namespace

std::string CKeptDatabase::Mismatch(const std::string& scratch) const
{
    if (access(m_path.c_str(), R_OK) != 0)
        return "there is none yet";
    // The schema as the endpoint makes it now, and its version.
    const std::string schema =
        "SELECT type, name, sql FROM sqlite_master ORDER BY type, name; SELECT version FROM " +
        std::string(server::kSchemaTable) + ";";
    const std::string fresh = scratch + "/fresh.sqlite";
    std::string output, present, kept;
    if (RunEndpointAdmin(fresh, {"list-accounts"}, &output) != 0)
        return "no fresh database to compare it with could be made: " + output;
    if (!Sqlite(fresh, schema, present) || !Sqlite(m_path, schema, kept))
        return "sqlite3 cannot read it: " + kept;
    if (kept != present)
        return "its schema is not the endpoint's present one";
    // The text sqlite3 prints for a fitting file: owners rise in both the map and the ORDER BY, so
    // 1000 contacts for user 7 and 50 for user 8 give 7|1000, 8|50 and then 0 for the accounts. A
    // wanted count must be above zero, since GROUP BY prints no row for an owner without contacts.
    std::string wanted;
    for (const auto& [owner, count] : m_counts)
        wanted += std::to_string(owner) + "|" + std::to_string(count) + "\n";
    wanted += "0\n";
    std::string counts;
    if (!Sqlite(m_path,
                "SELECT user_id, COUNT(*) FROM " + std::string(server::kContactTable) +
                    " GROUP BY user_id ORDER BY user_id; SELECT COUNT(*) FROM " + server::kAccountTable + ";",
                counts))
        return "sqlite3 cannot count its rows: " + counts;
    if (counts != wanted) {
        for (std::string* text : {&counts, &wanted})
            for (char& c : *text)
                c = c == '\n' ? ' ' : c;
        return "it holds contacts by owner and accounts " + counts + "where " + wanted + "are wanted";
    }
    return std::string();
}

bool CKeptDatabase::Seed(std::string& error) const
{
    // Seeded under another name and renamed when complete, so that a seed cut short is never used.
    const std::string part = m_path + ".part";
    RemoveWithCompanions(part);
    for (const auto& [owner, count] : m_counts) {
        std::printf("Seeding %zu contacts of user %u into %s\n", count, owner, m_path.c_str());
        // The child writes to the same output directly, so a line still buffered here could appear
        // after its progress.
        std::fflush(stdout);
        if (RunShown({ORRINDALE_SERVER_BINARY, "seed-contacts", "--owner", std::to_string(owner), "--count",
                      std::to_string(count), "--db", "sqlite:" + part}) != 0) {
            error = "seed-contacts failed for user " + std::to_string(owner);
            return false;
        }
    }
    // The old file goes only now that every owner is seeded, and its companions with it, which the
    // rename would leave beside the new file.
    RemoveWithCompanions(m_path);
    for (const char* suffix : {"-wal", "-shm"}) // the seed's, empty once it has ended
        std::remove((part + suffix).c_str());
    if (std::rename(part.c_str(), m_path.c_str()) != 0) {
        error = "the seeded file could not be renamed to " + m_path;
        return false;
    }
    return true;
}

bool CKeptDatabase::Ensure(const std::string& scratch, std::string& error)
{
    std::string why = Mismatch(scratch);
    if (why.empty()) {
        std::printf("Using the kept database %s\n", m_path.c_str());
        return true;
    }
    std::printf("The kept database %s is seeded afresh: %s\n", m_path.c_str(), why.c_str());
    if (!Seed(error))
        return false;
    why = Mismatch(scratch);
    if (!why.empty())
        error = "the database just seeded does not hold what is wanted: " + why;
    return why.empty();
}

bool CKeptDatabase::CopyTo(const std::string& target, std::string& error) const
{
    boost::system::error_code failure;
    RemoveWithCompanions(target);
    boost::filesystem::copy_file(m_path, target, boost::filesystem::copy_options::overwrite_existing,
                                 failure);
    if (failure)
        error = "the kept database could not be copied to " + target + ": " + failure.message();
    return !failure;
}
