#pragma once

#include <string>
#include <vector>

// A child process of the benchmark (nginx), its output in files, ended
// with SIGTERM (then SIGKILL) when the object goes.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts the command with standard output and error in the given files. False when it cannot.
    [[nodiscard]] bool Start(const std::vector<std::string>& arguments, const std::string& outFile,
                             const std::string& errFile);
    bool Running();
    // Sends SIGTERM, waits up to ten seconds, then SIGKILL.
    void Stop();

private:
    int m_pid = -1;
};

// True when a TCP connection to 127.0.0.1:port is accepted within the given time.
bool WaitForPort(int port, double seconds);
