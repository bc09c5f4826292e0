#pragma once

#include "config/CLanguageList.h"
#include "config/IDataFileDownloader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The online language database update of the login window: the language lists named in the
// account's user configuration are fetched from the user's server folder together with the language
// files they name, and the language choice is refilled. Says what it fetched, or which file it could
// not fetch and why. No toolkit code.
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

    // What the fetches so far brought, for the user: "Fetched 3 language files: English (US), ...".
    std::string Report() const;
    // Language files fetched so far, and the names of their languages (each once, in list order).
    size_t FetchedFiles() const { return m_fetchedFiles; }
    const std::vector<std::string>& FetchedLanguages() const { return m_fetchedLanguages; }

    // A server's answer to a failed download as one short line: the explanation of an error page
    // (the element with the id "container"), otherwise the text with its blanks collapsed, cut to
    // kMaxReason characters.
    static std::string ReadableReason(const std::string& answer);
    static constexpr size_t kMaxReason = 200;

private:
    CLanguageList& m_languages;
    IDataFileDownloader& m_downloader;
    size_t m_fetchedFiles = 0;
    std::vector<std::string> m_fetchedLanguages;
};
