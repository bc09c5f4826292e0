#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Login of the active Subversion server.
struct SvnServerLogin {
    std::string URL;
    int32_t PORT = 0;
    std::string USER;
    std::string PASSWORD;
};

// What the file versions panel keeps about the folder it works on.
struct SvnFolderAttributes {
    std::string FolderName;
    std::string FolderUrl;
    bool FolderSecure = false;
    std::string FolderPassPhrase;
};

// The parse of a configuration text, as the lookups keep it (SvnServerConfig.cpp).
struct CSvnParsedConfig;

// The lookups over a user's Subversion server configuration (the deciphered JSON text). The text is
// parsed at the first lookup that needs it and the result is kept for the later ones; a text that
// cannot be parsed gives the same error line at every lookup. For use from one thread.
class CSvnServerConfig {
public:
    // Pass phrase prefix used when AppConfig.ini holds none: a seven-letter word and "_".
    static constexpr const char* kDefaultPassPhrasePrefix = "Granite_";
    // Where AppConfig.ini may hold another prefix.
    static constexpr const char* kPassPhraseSection = "SVN_CLIENT";
    static constexpr const char* kPassPhrasePrefixKey = "DEFAULT_PASS_PHRASE_PREFIX";

    // programFolder: where "Server_Repo" lives and whose AppConfig.ini holds the pass phrase prefix setting.
    CSvnServerConfig(std::string svnServerConfig, uint32_t userIdLow, std::string programFolder);

    const std::string& Text() const { return m_text; }
    bool Empty() const { return m_text.empty(); }

    [[nodiscard]] bool GetActiveServer(SvnServerLogin& login) const;
    // folderSecure is the panel's current FolderSecure attribute (it picks the "_Working" local folder).
    [[nodiscard]] bool FindFolderEntry(const std::string& name, bool folderSecure, std::string& folderUrl,
                                       std::string& localFolder) const;
    [[nodiscard]] bool FindFileEntry(const std::string& folderName, const std::string& fileName,
                                     std::string& fileUrl, std::string& localFolder,
                                     std::string& localFileName) const;
    // Fills the repository tree's item paths ("F", "F/a.txt", ...) in order and the attributes of the last
    // folder visited; afterwards creates programFolder + "/Server_Repo". True unless an error was caught.
    [[nodiscard]] bool LoadFolderTree(std::vector<std::string>& itemPaths,
                                      SvnFolderAttributes& attributes) const;
    // The attributes of one named folder of the active server (same rules as LoadFolderTree's per-folder
    // step); false when there is no such folder. The panel uses it so the attributes follow the folder the
    // user works on.
    [[nodiscard]] bool FindFolderAttributes(const std::string& name, SvnFolderAttributes& attributes) const;
    // Prefix + the low half in upper-case hexadecimal without leading zeros ("%X").
    std::string DefaultPassPhrase() const;

private:
    // The kept parse of m_text, made now when there is none yet.
    std::shared_ptr<const CSvnParsedConfig> Parsed() const;

    std::string m_text;
    uint32_t m_userIdLow;
    std::string m_programFolder;
    mutable std::shared_ptr<const CSvnParsedConfig> m_parsed;
};
