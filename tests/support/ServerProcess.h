#pragma once

#include "support/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

// The endpoint as a real process on loopback, started on a free port and stopped with SIGTERM.
class CServerProcess {
public:
    // Starts "orrindale-server serve --listen 127.0.0.1:0 <arguments>" and waits until it listens.
    explicit CServerProcess(const std::vector<std::string>& arguments, const std::string& binary = ORRINDALE_SERVER_BINARY);
    ~CServerProcess();
    CServerProcess(const CServerProcess&) = delete;
    CServerProcess& operator=(const CServerProcess&) = delete;

    bool Running() const { return m_pid > 0 && m_port > 0; }
    int Port() const { return m_port; }
    int Pid() const { return m_pid; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // What the process wrote to standard output (the access log) so far.
    std::string AccessLog() const;
    // What the process wrote to standard error so far.
    std::string ErrorLog() const;
    // Sends SIGTERM and waits; returns the exit status (or -1).
    int Stop();

private:
    CTempFolder m_files;
    int m_pid = -1;
    int m_port = 0;
    std::string m_stdout;
    std::string m_stderr;
};

// Runs a command and returns its exit status; its standard output goes to out when given.
int RunCommand(const std::vector<std::string>& arguments, std::string* out = nullptr, const std::string& input = "");

// Starts a command with its output in files and the input text on its standard input (/dev/null
// when empty); the child ends with its parent. The process id, or -1.
int SpawnProcess(const std::vector<std::string>& arguments, const std::string& outFile, const std::string& errFile,
                 const std::string& input = "");

// Creates an account on the endpoint's database (a target as for --db) with the administration
// command, which reads the password from its standard input; false when it fails. Its output goes
// to output when one is given.
bool CreateEndpointAccount(const std::string& target, const std::string& username, const std::string& password,
                           uint32_t userId, std::string* output = nullptr, const std::vector<std::string>& more = {},
                           const std::string& binary = ORRINDALE_SERVER_BINARY);

// Stops a process with SIGSTOP and waits until every one of its threads has stopped (kill returns
// before that: meanwhile its other threads go on serving); false when that does not happen within
// ten seconds. SIGCONT resumes it.
bool SuspendProcess(int pid);

// A free TCP port on 127.0.0.1 at the time of asking.
int FreeLoopbackPort();

// A self-signed certificate (folder/cert.pem) and its key (folder/key.pem) for the subject
// alternative name given ("IP:127.0.0.1"). False when openssl fails; its output goes to output.
bool MakeTestCertificate(const std::string& folder, const std::string& subjectAltName, std::string* output = nullptr);

// A private MariaDB server in a temporary folder, on a free loopback port, for the life of the
// object, with the user "orrindale" and the given password. Running() is false (with Error()
// saying why) when it could not start.
class CMariaDbServer {
public:
    explicit CMariaDbServer(std::string password = "test-pass-1", std::vector<std::string> serverOptions = {});
    ~CMariaDbServer();
    bool Running() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    // Stops the server (its data stays) and starts it again on the same port.
    void Stop();
    bool Start();
    // A database target for orrindale-server for a fresh database of that name.
    std::string Target(const std::string& database);

private:
    std::string m_password;
    std::vector<std::string> m_serverOptions;
    CTempFolder m_folder;
    std::string m_socket;
    int m_port = 0;
    int m_pid = -1;
    std::string m_error;
};
