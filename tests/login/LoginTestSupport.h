#pragma once

#include "NetTestSupport.h"
#include "login/IUserPrompt.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class Fl_Group;

// A real endpoint on loopback with a SQLite file of its own, serving the repository's server-data
// at //Fennick, and a client program folder whose settings point at it.
class CLoginEndpoint {
public:
    // More options of "orrindale-server serve" may be given.
    explicit CLoginEndpoint(const std::vector<std::string>& serveOptions = {});

    bool Running() const { return m_server && m_server->Running(); }
    std::string BaseUrl() const { return m_server->BaseUrl(); }
    std::string ServerFolder() const { return BaseUrl() + "//Fennick"; }
    int Port() const { return m_server->Port(); }
    std::string DatabaseFile() const { return m_data.File("db.sqlite"); }
    const CProgramFolderForTest& Program() const { return m_program; }
    void Stop() { m_server->Stop(); }

    // Runs an administration command of the endpoint on its database; its standard output.
    std::string Admin(std::vector<std::string> arguments, const std::string& input = "", int expected = 0);
    // Creates an account (server folder: this endpoint's file location) and returns its CLSID.
    std::string CreateAccount(const std::string& username, const std::string& password, uint32_t userId);
    // Stores the user configuration document (plain JSON) in the account.
    void SetUserConfig(const std::string& username, const std::string& json);
    // A user configuration with this program's entry: the language list, the given tab states.
    std::string UserConfig(const std::string& addressBook = "YES", const std::string& fileVersions = "NO",
                           const std::string& localFolder = "Window_apps_database\\\\UserAppLanguage") const;

    // Binds the client to the account, as a registration does.
    void StoreClsid(const std::string& clsid) const;
    std::string Setting(const std::string& section, const std::string& key) const;
    // Copies the shipped Window_apps_database (and images) into the program folder.
    void ShipLanguageDatabase() const;
    void ShipImages() const;

private:
    CTempFolder m_data;
    CProgramFolderForTest m_program;
    std::unique_ptr<CServerProcess> m_server;
};

// Answers the windows' questions in place of a person and records what they said.
class CRecordingPrompt : public IUserPrompt {
public:
    void Alert(const std::string& text) override { alerts.push_back(text); }
    bool AskYesNo(const std::string& question) override
    {
        questions.push_back(question);
        return decide ? decide(question) : answer;
    }

    std::vector<std::string> alerts;
    std::vector<std::string> questions;
    bool answer = false;
    std::function<bool(const std::string&)> decide; // when set, answers instead of answer
};

// Writes a language file with these GUI_TEXT values (UTF-8, stored escaped as the shipped files store
// them) into the program folder, stores its code as the language in force and makes the catalogue
// read it.
void UseLanguage(const std::string& programFolder, const std::string& code,
                 const std::vector<std::pair<std::string, std::string>>& texts);

// The widgets of the group (and of the groups in it) whose captions do not fit the room they have,
// measured in their font and size: a caption inside a widget within its frame, a label to the left
// between the window's edge and the widget, a label above or below within the widget's width and
// the window. One line per caption: its text and the room it lacks.
std::vector<std::string> ClippedCaptions(const Fl_Group& group);
// Pairs of widgets of the group (not of groups within it) whose areas overlap, or that leave the
// group's area.
std::vector<std::string> OverlappingWidgets(const Fl_Group& group);
// The label with line breaks read as blanks.
std::string OneLine(const char* label);
