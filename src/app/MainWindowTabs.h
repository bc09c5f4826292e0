#pragma once

#include <cstdint>
#include <string>

// Which tabs the main window builds for a user.
struct MainWindowTabs {
    bool addressBook = true;         // always, and once
    bool fileVersions = false;       // when this program's entry marks it exactly "YES"
    bool configurationRead = false;  // false when there was nothing to decipher or read
};

// Decides the tabs from the account's user configuration (gui_attribute, enciphered with the user's
// key). Nothing is read when either the configuration or the server configuration is empty.
MainWindowTabs DecideMainWindowTabs(const std::string& guiAttribute, const std::string& serverCfgFile,
                                    uint64_t userId);
