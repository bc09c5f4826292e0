#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The login session of this process at the endpoint: the token every command carries and the user
// it belongs to. Set at login; cleared at logout or when the endpoint answers that it has ended.
// Safe to use from any thread.
class CClientSession {
public:
    // Runs when the endpoint ended the session; it may run on a worker thread.
    using EndedHandler = std::function<void()>;

    static CClientSession& GetInstance();

    void Start(const std::string& token, uint64_t userId);
    // Forgets the session (a logout) without calling the handler, and that the endpoint ended one;
    // the token it held, empty when none.
    std::string Clear();
    std::string Token() const;
    uint64_t UserId() const;
    bool Active() const;
    // True from the moment the endpoint ended the session until the next Start or Clear.
    bool EndedByServer() const;

    // A request that carried the token was answered 401: a session that still holds that token is
    // cleared and the handler runs, once, on the calling thread. Any other token changes nothing.
    void EndByServer(const std::string& token);
    void SetEndedHandler(EndedHandler handler);

    // A token's form: 64 hexadecimal digits.
    static constexpr size_t kTokenLength = 64;
    static bool IsWellFormedToken(const std::string& token);

private:
    CClientSession() = default;

    mutable std::mutex m_lock;
    std::string m_token;
    uint64_t m_userId = 0;
    bool m_endedByServer = false;
    EndedHandler m_handler;
};

namespace net {

// The address of a session service beside the command address: its last path segment replaced by
// the service's name ("login", "logout").
std::string SessionAddress(const std::string& commandAddress, const std::string& service);

} // namespace net
