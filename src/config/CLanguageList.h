#pragma once

#include "config/IDataFileDownloader.h"

#include <string>
#include <utility>
#include <vector>

// The control in which the user picks a language; CFltkLanguageChoice adapts the toolkit's choice.
class ILanguageChoice {
public:
    virtual ~ILanguageChoice() = default;
    virtual void Clear() = 0;
    virtual void Add(const std::string& name) = 0;
    // Selects the entry at the index; -1 selects none.
    virtual void Select(int index) = 0;
};

// The languages the user can choose (UserAppLanguage.json), with the fetching of their files.
class CLanguageList {
public:
    explicit CLanguageList(IDataFileDownloader& downloader) : m_downloader(downloader) {}

    // Loads the list from the JSON file, creating each language folder and, with download set,
    // fetching each language file from the server folder; fills the choice when one is given.
    [[nodiscard]] bool LoadLanguageList(const std::string& serverFolder, const std::string& jsonPath, bool download,
                                        ILanguageChoice* choice);

    // Stores the code of the first entry with the display name as the language in force; false when
    // no entry has that name or the code could not be stored.
    [[nodiscard]] bool ChooseLanguage(const std::string& name) const;

    // (name, code) pairs in file order.
    const std::vector<std::pair<std::string, std::string>>& Languages() const { return m_languages; }
    bool IsLanguageDbLoaded() const { return m_bLanguageDbLoaded; }
    // Index in Languages() of the first entry whose code is the one stored in AppConfig.ini at the
    // last successful load; -1 when no code is stored or no entry has it. Unlike the choice, which
    // shows the default language chosen when no code is stored, this tells whether one was chosen.
    int ChosenEntry() const { return m_chosenEntry; }

    // program folder + "/Window_apps_database/UserAppLanguage/UserAppLanguage.json"
    static std::string DefaultListPath();
    // Time limit passed to each language file download.
    static constexpr int kDownloadTimeLimit = 5000;

private:
    IDataFileDownloader& m_downloader;
    std::vector<std::pair<std::string, std::string>> m_languages;
    bool m_bLanguageDbLoaded = false;
    int m_chosenEntry = -1;
};
