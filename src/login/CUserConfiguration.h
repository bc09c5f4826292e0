#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One tab entry of an application entry.
struct UserConfigTab {
    std::string uuid;
    std::string active; // read for the tabs this program knows; empty for others
};

// One element of APPLANGUAGE: a language list to fetch.
struct UserConfigLanguage {
    std::string localFolder;
    std::string remoteFolder;
    std::string remoteFileName;
    std::string localFileName;
};

// One application entry, as far as it was read.
struct UserConfigApplication {
    std::string appUuid;
    std::string serverFolder;
    std::vector<UserConfigTab> tabs;           // this program's entries only
    std::vector<UserConfigLanguage> languages; // this program's entries only
};

// The user configuration document of an account (gui_attribute, deciphered): which panels the user
// gets and which language lists the login window fetches. Reading stops at the first error; what
// was read before it is kept, so callers act on it as on a walk that ended there.
class CUserConfiguration {
public:
    // Parts of this program's entries to read (each one makes its members required).
    enum Read { kTabs = 1, kLanguages = 2 };

    static constexpr const char* kAppUuid = "3feeb4f4-dd36-4877-83aa-cad73ec35a28";
    static constexpr const char* kAddressBookTab = "a161c378-dd04-4e0a-8e6c-b09df2560057";
    static constexpr const char* kFileVersionsTab = "6360c9de-ff50-4a54-9553-7c32e3e64074";

    // Deciphers an account's gui_attribute with the user's key; empty when it cannot be deciphered.
    static std::string Decipher(const std::string& guiAttribute, uint64_t userId);

    // Reads the deciphered document. A parse error, a text nested deeper than config::kMaxJsonNesting
    // or a missing required member ends the reading with a line on standard error and the reason in
    // Error().
    static CUserConfiguration Parse(const std::string& json, int read);

    const std::vector<UserConfigApplication>& Applications() const { return m_applications; }
    bool Complete() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // True when one of this program's entries marks the tab exactly "YES".
    bool TabActive(const std::string& tabUuid) const;

private:
    std::vector<UserConfigApplication> m_applications;
    std::string m_error;
};
