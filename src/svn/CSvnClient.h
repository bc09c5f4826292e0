#pragma once

#include "svn/SvnWrapper.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct svn_client_ctx_t;

// One commit of a repository's history.
struct SvnLogRecord {
    long revision = 0;
    std::string author;
    std::string message;
    int64_t dateMicroseconds = 0; // commit time, microseconds since 1970-01-01 UTC
};

// What a working copy says about one of its local paths.
enum class SvnLocalState { Unversioned, Normal, Changed, Other };

// The answers that a client gives when the library asks the user something. No one is asked: a
// password that the server refuses is not asked for again, an untrusted server certificate is
// refused, no client certificate is offered.
class SVNUtil_listener {
public:
    virtual ~SVNUtil_listener() = default;
    // Login prompt: names "root", gives no password and declines the login.
    virtual bool contextGetLogin(const std::string& realm, std::string& username, std::string& password,
                                 bool& maySave);
    // Server certificate prompt: rejects the certificate.
    virtual bool contextSslServerTrustPrompt(const std::string& realm, uint32_t failures);
    // Client certificate and its password: none is given.
    virtual bool contextSslClientCertPrompt(std::string& certFile);
    virtual bool contextSslClientCertPwPrompt(std::string& password);
};

// A Subversion client with its context: the credentials of one account, the listener, the log
// message of the next commit. Every operation throws CSvnError on failure. Not thread-safe: the
// owner serialises calls.
class CSvnClient {
public:
    // The configuration area is Subversion's default one (created when missing). Credentials are
    // given for every server and never stored in the area's cache.
    CSvnClient(const std::string& username, const std::string& password);
    ~CSvnClient();
    CSvnClient(const CSvnClient&) = delete;
    CSvnClient& operator=(const CSvnClient&) = delete;

    // The message of the next commit that does not bring its own (mkdir takes the last one set).
    void SetLogMessage(const std::string& message) { m_message = message; }
    const std::string& LogMessage() const { return m_message; }

    // Commits the targets; the new revision, or -1 when there was nothing to commit.
    long Commit(const CSvnTargets& targets, int depth);
    long Checkout(const std::string& url, const std::string& path, const CSvnRevision& revision, int depth);
    void Mkdir(const std::string& url);
    // Imports a file or folder to the URL (created with its missing parents) with the message.
    long Import(const std::string& path, const std::string& url, const std::string& message);
    // Exports the URL's revision to the path, overwriting, with the platform's own line endings
    // only where a file asks for them.
    long Export(const std::string& url, const std::string& path, const CSvnRevision& revision, int depth);
    // History from the head back, newest first, at most limit records.
    std::vector<SvnLogRecord> Log(const std::string& url, int limit);
    // State of every versioned path under the local folder and of its unversioned entries (an
    // unversioned folder is reported, its contents are not). Keys are absolute canonical paths.
    std::map<std::string, SvnLocalState> Status(const std::string& path);
    // Adds new files (and the folders they need) below the base URL in one commit with the
    // message; each pair is (path relative to the base URL, local file). The new revision.
    long AddFiles(const std::string& baseUrl, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& message);

private:
    CSvnPool m_pool;
    svn_client_ctx_t* m_context = nullptr;
    std::unique_ptr<SVNUtil_listener> m_listener;
    std::string m_message;
};
