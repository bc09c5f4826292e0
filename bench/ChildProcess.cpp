/*
 * Keeps one child process by its id and probes a loopback port until something accepts. A positive
 * m_pid stands for a child not yet reaped: Running and Stop set it back to -1 once waitpid has
 * collected the child, so no later signal can reach a process that was given the same id.
 */
#include "ChildProcess.h"

#include "support/HttpClient.h"
#include "support/ServerProcess.h"

#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

CChildProcess::~CChildProcess()
{
    Stop();
}

bool CChildProcess::Start(const std::vector<std::string>& arguments, const std::string& outFile,
                          const std::string& errFile)
{
    // An object can be started again; the earlier child is ended first, or its id would be lost.
    Stop();
    m_pid = SpawnProcess(arguments, outFile, errFile);
    return m_pid > 0;
}

bool CChildProcess::Running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0;
}

void CChildProcess::Stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(m_pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it leaves no zombie.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

bool WaitForPort(int port, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = ConnectLoopback(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
