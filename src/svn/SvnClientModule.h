#pragma once

// The Subversion client lives in a module of its own (liborrindale_svnclient.so), opened when the
// program first needs it rather than at its start: the client library brings some forty shared
// libraries (APR, the repository layers, serf, Kerberos, SASL, Berkeley DB) whose loading was a
// large part of the time before the program's first window. The module is opened by the full path
// it is built to.

#include "svn/SvnWrapper.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One commit of a repository's history.
struct SvnLogRecord {
    long revision = 0;
    std::string author;
    std::string message;
    int64_t dateMicroseconds = 0; // commit time, microseconds since 1970-01-01 UTC
};

// What a working copy says about one of its local paths.
enum class SvnLocalState { Unversioned, Normal, Changed, Other };

// A Subversion client with its context: the credentials of one account, the log message of the
// next commit. Every operation throws CSvnError on failure. Not thread-safe: the owner serialises
// calls.
class ISvnClient {
public:
    virtual ~ISvnClient() = default;

    // The message of the next commit that does not bring its own (mkdir takes the last one set).
    virtual void SetLogMessage(const std::string& message) = 0;
    virtual const std::string& LogMessage() const = 0;

    // Commits the targets; the new revision, or -1 when there was nothing to commit.
    virtual long Commit(const CSvnTargets& targets, int depth) = 0;
    virtual long Checkout(const std::string& url, const std::string& path, const CSvnRevision& revision,
                          int depth) = 0;
    virtual void Mkdir(const std::string& url) = 0;
    // Imports a file or folder to the URL (created with its missing parents) with the message.
    virtual long Import(const std::string& path, const std::string& url, const std::string& message) = 0;
    // Exports the URL's revision to the path, overwriting, with the platform's own line endings
    // only where a file asks for them.
    virtual long Export(const std::string& url, const std::string& path, const CSvnRevision& revision,
                        int depth) = 0;
    // History from the head back, newest first, at most limit records.
    virtual std::vector<SvnLogRecord> Log(const std::string& url, int limit) = 0;
    // State of every versioned path under the local folder and of its unversioned entries (an
    // unversioned folder is reported, its contents are not). Keys are absolute canonical paths.
    virtual std::map<std::string, SvnLocalState> Status(const std::string& path) = 0;
    // Adds new files (and the folders they need) below the base URL in one commit with the
    // message; each pair is (path relative to the base URL, local file). The new revision.
    virtual long AddFiles(const std::string& baseUrl,
                          const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& message) = 0;
    // Brings the working copy at the path to the head revision; local files that stand where new
    // files arrive become the versioned files (changed when their content differs). The revision.
    virtual long Update(const std::string& path) = 0;
    // Finishes or undoes what an interrupted operation left in the working copy and releases its
    // locks, so that the next operation can run.
    virtual void Cleanup(const std::string& path) = 0;
};

namespace svnmodule {

// What the module gives, through the one function it exports (kEntryName).
struct Functions {
    // Starts APR and the library once per process; false (with the reason) when that failed.
    bool (*initialize)(std::string& error);
    // A client with the credentials; throws CSvnError.
    ISvnClient* (*makeClient)(const std::string& username, const std::string& password);
    // The absolute canonical form of a local path, as Status names it; throws CSvnError.
    std::string (*canonicalPath)(const std::string& path);
};
using EntryFunction = const Functions* (*)();
inline constexpr const char* kEntryName = "orrindale_svn_module";

// Starts opening the module on a thread of its own, once per process; returns at once.
void Preload();

// The module's functions with the library started, waiting for an opening under way; false with
// the reason when the module cannot be opened or the library cannot start.
[[nodiscard]] bool Start(const Functions*& functions, std::string& error);

} // namespace svnmodule
