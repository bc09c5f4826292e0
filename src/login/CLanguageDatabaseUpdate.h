#pragma once

#include "config/CLanguageList.h"
#include "config/IDataFileDownloader.h"

#include <cstdint>
#include <string>

// The online language database update of the login window: the language lists named in the
// account's user configuration are fetched from the user's server folder together with the language
// files they name, and the language choice is refilled. No toolkit code.
class CLanguageDatabaseUpdate {
public:
    CLanguageDatabaseUpdate(CLanguageList& languages, IDataFileDownloader& downloader)
        : m_languages(languages), m_downloader(downloader)
    {
    }

    // Deciphers the account's gui_attribute, and for this program's entries fetches every
    // APPLANGUAGE list. serverFolder receives each entry's APP_SERVER_FOLDER as it is walked. False
    // with a message for the user when nothing could be fetched or a fetch failed.
    [[nodiscard]] bool Update(const std::string& guiAttribute, uint64_t userId, std::string& serverFolder,
                              ILanguageChoice* choice, std::string& error);

    // Fetches one language list into the program folder, then every language file it names, then
    // reloads the standard list into the choice. Local names must stay inside the program folder.
    [[nodiscard]] bool FetchLanguageDatabase(const std::string& serverFolder, const std::string& localFolder,
                                             const std::string& remoteFolder, const std::string& remoteFileName,
                                             const std::string& localFileName, ILanguageChoice* choice,
                                             std::string& error);

private:
    CLanguageList& m_languages;
    IDataFileDownloader& m_downloader;
};
