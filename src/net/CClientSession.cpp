/*
 * Holds the process's login token, its user and whether the server ended the session, all guarded
 * by one mutex. Start and Clear replace these fields together, while EndByServer clears them only
 * for the token still in force and then calls the registered handler.
 */
#include "net/CClientSession.h"

#include <algorithm>
#include <cctype>

CClientSession& CClientSession::GetInstance()
{
    // The instance is never deleted, so threads still running while the process exits can go on
    // using it.
    static CClientSession* instance = new CClientSession();
    return *instance;
}

void CClientSession::Start(const std::string& token, uint64_t userId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_token = token;
    m_userId = userId;
    m_endedByServer = false;
}

std::string CClientSession::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string token;
    token.swap(m_token);
    m_userId = 0;
    m_endedByServer = false;
    return token;
}

std::string CClientSession::Token() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_token;
}

uint64_t CClientSession::UserId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userId;
}

bool CClientSession::Active() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return !m_token.empty();
}

bool CClientSession::EndedByServer() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_endedByServer;
}

void CClientSession::EndByServer(const std::string& token)
{
    EndedHandler handler;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A late refusal of an earlier token must not end a newer session. When several requests
        // with the same token are refused, the first empties m_token and the others stop here, so
        // the handler runs once.
        if (token.empty() || token != m_token)
            return;
        m_token.clear();
        m_userId = 0;
        m_endedByServer = true;
        // The copy lets the handler run after the lock is released, even if SetEndedHandler
        // replaces the member meanwhile.
        handler = m_handler;
    }
    // Outside the lock: the handler may ask the session about itself.
    if (handler)
        handler();
}

void CClientSession::SetEndedHandler(EndedHandler handler)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_handler = std::move(handler);
}

bool CClientSession::IsWellFormedToken(const std::string& token)
{
    return token.size() == kTokenLength &&
           std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

namespace net {

std::string SessionAddress(const std::string& commandAddress, const std::string& service)
{
    // The slashes of the scheme separator must not pass for the start of a path, so only a slash
    // at or after pathStart counts. With the service login, host/a/cmd becomes host/a/login and a
    // bare host becomes host/login.
    const size_t scheme = commandAddress.find("://");
    const size_t pathStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t slash = commandAddress.rfind('/');
    // An address without a path gets the service as its path.
    if (slash == std::string::npos || slash < pathStart)
        return commandAddress + "/" + service;
    return commandAddress.substr(0, slash + 1) + service;
}

} // namespace net
