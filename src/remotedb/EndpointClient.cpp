/*
 * Both post methods hand their request to one HTTP transport, with the wait limit and TLS flag
 * copied from it at construction; only a route can bring its own time limit.
 */
#include "remotedb/EndpointClient.h"

#include "net/CClientSession.h"
#include "remotedb/AutCodeUser.h"

CEndpointClient::CEndpointClient() : CEndpointClient(EndpointSettings::Read()) {}

// The class must declare m_transport first, since the other two members are initialised from it.
CEndpointClient::CEndpointClient(const EndpointSettings& settings)
    : m_transport(settings), m_waitLimit(m_transport.GetWaitLimit()), m_verifyTls(m_transport.GetSSLFlag())
{
}

CEndpointClient& CEndpointClient::Shared()
{
    // Never deleted, so the client stays usable while other statics are destroyed at exit.
    static CEndpointClient* shared = new CEndpointClient();
    return *shared;
}

bool CEndpointClient::PostStatement(const std::string& kind, const std::string& sql, std::string& answer,
                                    long* status)
{
    return m_transport.HttpPutGet(m_waitLimit, m_verifyTls, m_transport.GetPostURL(),
                                  envelope::MakeRequestBody(kind, sql), answer, status);
}

bool CEndpointClient::PostToRoute(const std::string& route, const std::string& body, const PostOptions& options,
                                  std::optional<int32_t> timeLimit, std::string& answer, long* status)
{
    return m_transport.HttpPost(timeLimit.value_or(m_waitLimit), m_verifyTls,
                                net::SessionAddress(m_transport.GetPostURL(), route), body, options, answer, status);
}
