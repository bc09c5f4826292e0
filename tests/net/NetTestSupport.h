#pragma once

#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"

#include <memory>
#include <string>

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

// A quiet endpoint on a SQLite file in the program folder, and client settings pointing at it with
// the default command path; the caller checks Running().
std::unique_ptr<CServerProcess> StartEndpointFor(const CProgramFolderForTest& program);

// Everything the process log has written so far (the log is switched on for all net tests).
std::string ReadProcessLog();
