#pragma once

#include "support/HttpClient.h"
#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The HTTP settings of AppConfig.ini; the enciphered ones are written enciphered.
struct ClientSettings {
    std::string httpURL;
    std::string postMsg = "/api/jsondata";
    std::string ssl = "true";
    std::string respWait = "50";
    std::string dataURL;
    std::string dataFolder = "/files";
    std::string caFile; // not written when empty
};
void WriteClientSettings(const std::string& programFolder, const ClientSettings& settings);

// A quiet endpoint on a SQLite file in the program folder (or on the database target given), and
// client settings pointing at it with the default command path; the caller checks Running().
std::unique_ptr<CServerProcess> StartEndpointFor(const CProgramFolderForTest& program,
                                                 const std::string& target = std::string());

// A database target as it is ("sqlite:…", "mysql:…"), a plain path as a SQLite file.
std::string DatabaseTarget(const std::string& databaseFileOrTarget);

// Everything the process log has written so far (the log is switched on for all net tests).
std::string ReadProcessLog();

// An account with the user id made on the endpoint whose database is the SQLite file (or target), and this
// process logged in to it through the client's login for the life of the object (the session is
// forgotten at the end). The client settings must point at the endpoint.
class CTestLogin {
public:
    CTestLogin(const std::string& databaseFile, uint32_t userId);
    ~CTestLogin();
    CTestLogin(const CTestLogin&) = delete;
    CTestLogin& operator=(const CTestLogin&) = delete;

    bool LoggedIn() const { return m_loggedIn; }
    std::string Username() const { return "user" + std::to_string(m_userId); }
    std::string Password() const { return "pass-" + std::to_string(m_userId) + "-word"; }

private:
    uint32_t m_userId;
    bool m_loggedIn = false;
};

// Runs an administration command of the endpoint on the SQLite file or target (the input on its standard
// input); its exit status, and its standard output in output when one is given.
int RunEndpointAdmin(const std::string& databaseFile, std::vector<std::string> arguments, std::string* output = nullptr,
                     const std::string& input = "");

// A POST over a fresh connection to 127.0.0.1:port with "Authorization: Bearer <token>" (none when
// the token is empty).
HttpAnswer PostWithToken(int port, const std::string& target, const std::string& body, const std::string& token,
                         const std::string& contentType = "application/x-www-form-urlencoded");
