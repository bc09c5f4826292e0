#pragma once

#include <string>
#include <vector>

// A child process of the benchmark (the endpoint, nginx, mariadbd), its output in files, ended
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
    // Waits up to the given time until the file holds text matching the pattern; its first
    // group goes to match. False when the process ended or the time ran out.
    [[nodiscard]] bool WaitForOutput(const std::string& file, const std::string& pattern, double seconds,
                                     std::string& match);
    bool Running();
    // Sends SIGTERM, waits up to ten seconds, then SIGKILL.
    void Stop();

private:
    int m_pid = -1;
};

// Runs a command to its end; returns its exit status. Its output (both streams) goes to output.
int RunCommand(const std::vector<std::string>& arguments, std::string& output);

// A free TCP port on 127.0.0.1 at the time of asking.
int FreeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port is accepted within the given time.
bool WaitForPort(int port, double seconds);

// Whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class CTempFolder {
public:
    CTempFolder();
    ~CTempFolder();
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};
