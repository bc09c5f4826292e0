#pragma once

// Inside the Subversion module: the client over the library's C interface.

#include "svn/SvnClientModule.h"
#include "svn/SvnLibrary.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct svn_client_ctx_t;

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

// A Subversion client with its context, the listener and the log message of the next commit.
class CSvnClient final : public ISvnClient {
public:
    // The configuration area is Subversion's default one (created when missing). Credentials are
    // given for every server and never stored in the area's cache.
    CSvnClient(const std::string& username, const std::string& password);
    ~CSvnClient() override;
    CSvnClient(const CSvnClient&) = delete;
    CSvnClient& operator=(const CSvnClient&) = delete;

    void SetLogMessage(const std::string& message) override { m_message = message; }
    const std::string& LogMessage() const override { return m_message; }

    long Commit(const CSvnTargets& targets, int depth) override;
    long Checkout(const std::string& url, const std::string& path, const CSvnRevision& revision,
                  int depth) override;
    void Mkdir(const std::string& url) override;
    long Import(const std::string& path, const std::string& url, const std::string& message) override;
    long Export(const std::string& url, const std::string& path, const CSvnRevision& revision, int depth) override;
    std::vector<SvnLogRecord> Log(const std::string& url, int limit) override;
    std::map<std::string, SvnLocalState> Status(const std::string& path) override;
    long AddFiles(const std::string& baseUrl, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& message) override;
    long Update(const std::string& path) override;
    void Cleanup(const std::string& path) override;

private:
    CSvnPool m_pool;
    svn_client_ctx_t* m_context = nullptr;
    std::unique_ptr<SVNUtil_listener> m_listener;
    std::string m_message;
};
