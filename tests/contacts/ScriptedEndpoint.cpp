/*
 * Puts a test server in front of a real endpoint: an incoming request is first offered to the
 * current script, and goes on to the real port when no script is set or the script gives no reply.
 */
#include "ScriptedEndpoint.h"

#include "NetTestSupport.h"

std::string EnvelopeKind(const std::string& body)
{
    const std::string open = "<m_strFindType>";
    const size_t start = body.find(open);
    if (start == std::string::npos)
        return std::string();
    const size_t end = body.find('<', start + open.size());
    // With no '<' after the tag, the rest of the body is taken as the kind.
    return body.substr(start + open.size(), end == std::string::npos ? std::string::npos : end - start - open.size());
}

CScriptedEndpoint::CScriptedEndpoint(int realPort)
    : m_realPort(realPort),
      m_server(std::make_unique<CTestHttpServer>([this](const TestRequest& request) { return Answer(request); }))
{
}

void CScriptedEndpoint::SetScript(Script script)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_script = std::move(script);
}

TestReply CScriptedEndpoint::Answer(const TestRequest& request)
{
    // The script is copied under the lock and run outside it, so it may take its time or call
    // SetScript itself without a deadlock.
    Script script;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        script = m_script;
    }
    if (script)
        if (std::optional<TestReply> reply = script(EnvelopeKind(request.body), request.body))
            return *reply;
    // Requests go on with the session's token and their content type.
    HttpHeaders headers;
    if (!request.authorization.empty())
        headers.emplace_back("Authorization", request.authorization);
    if (!request.contentType.empty())
        headers.emplace_back("Content-Type", request.contentType);
    const HttpAnswer answer = HttpRequest(m_realPort, request.method, request.target, request.body, headers);
    TestReply reply;
    reply.status = answer.status;
    reply.body = answer.body;
    reply.contentType = answer.contentType;
    // An answer with status 0 is handed to the caller as a dropped connection.
    reply.drop = answer.status == 0;
    return reply;
}
