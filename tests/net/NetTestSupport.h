#pragma once

#include "support/TempFolder.h"

#include <string>

// A temporary program folder for the duration of a test; the real lookup is restored afterwards.
class CProgramFolderForTest {
public:
    CProgramFolderForTest();
    ~CProgramFolderForTest();
    const std::string& Path() const { return m_folder.Path(); }
    std::string File(const std::string& relative) const { return m_folder.File(relative); }

private:
    CTempFolder m_folder;
};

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

// Everything the process log has written so far (the log is switched on for all net tests).
std::string ReadProcessLog();
