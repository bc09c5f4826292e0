#pragma once

#include "TestHttpServer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The operation kind of a request envelope ("QUERY", "COUNT", "INSERT", …); empty when it has none.
std::string EnvelopeKind(const std::string& body);

// An endpoint in front of a real one: every request goes on to the real endpoint unless the script
// answers it itself (an odd answer, an error page, silence), so tests can turn a working server
// into a failing one at any moment.
class CScriptedEndpoint {
public:
    // The script gets the kind and the body of each request; no reply passes the request on.
    using Script = std::function<std::optional<TestReply>(const std::string& kind, const std::string& body)>;

    explicit CScriptedEndpoint(int realPort);
    void SetScript(Script script);
    std::string BaseUrl() const { return m_server->BaseUrl(); }

private:
    TestReply Answer(const TestRequest& request);

    int m_realPort;
    std::mutex m_lock;
    Script m_script;
    std::unique_ptr<CTestHttpServer> m_server;
};
