#pragma once

#include "net/CCurl_Util.h"

#include <cstdint>
#include <optional>
#include <string>

// What the tables and the address book talk to the endpoint through. One client serves the whole
// program; tests hand the tables a fake that records the statements and answers from a table.
class IEndpointClient {
public:
    virtual ~IEndpointClient() = default;

    // Posts one envelope of the kind ("QUERY", "COUNT", "INSERT", …) with the SQL text to the command
    // address, with the session's token while there is one. True with the answer on status 200;
    // otherwise false with the reason in answer. The HTTP status goes to status (0: no answer).
    [[nodiscard]] virtual bool PostStatement(const std::string& kind, const std::string& sql, std::string& answer,
                                             long* status) = 0;
    // Posts a body to a route beside the command address ("login", "logout"), waiting timeLimit
    // tenths of a second or, without one, the setting's time.
    [[nodiscard]] virtual bool PostToRoute(const std::string& route, const std::string& body,
                                           const PostOptions& options, std::optional<int32_t> timeLimit,
                                           std::string& answer, long* status) = 0;
    // The command address, for messages that name the server.
    virtual std::string CommandAddress() const = 0;
    // Ends every request made so far; their callers get false with kCancelled at once.
    virtual void CancelRequests() = 0;

    static constexpr const char* kCancelled = CCurl_Util::kCancelledText;
};

// The program's endpoint client: the settings, read once, and the HTTP client with its worker.
class CEndpointClient : public IEndpointClient {
public:
    // With the settings as they are in AppConfig.ini now.
    CEndpointClient();
    explicit CEndpointClient(const EndpointSettings& settings);

    // The program's client, made on first use (the login window's account look-up, at start).
    static CEndpointClient& Shared();

    bool PostStatement(const std::string& kind, const std::string& sql, std::string& answer, long* status) override;
    bool PostToRoute(const std::string& route, const std::string& body, const PostOptions& options,
                     std::optional<int32_t> timeLimit, std::string& answer, long* status) override;
    std::string CommandAddress() const override { return m_transport.GetPostURL(); }
    void CancelRequests() override { m_transport.CancelRequests(); }

private:
    CCurl_Util m_transport;
    int32_t m_waitLimit;
    bool m_verifyTls;
};
