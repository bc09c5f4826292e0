#include "config/CLanguageList.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/CUiTextCatalog.h"
#include "config/SafeRelativePath.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>

namespace pt = boost::property_tree;

namespace {

std::string AppConfigPath()
{
    return CIniFileAccess::GetInstance().SettingsFile();
}

// Reads a required member, refusing a path that would lead outside the program folder. With
// emptyAllowed an empty value is taken: it names the folder the path is joined to itself.
std::string SafePathMember(const pt::ptree& entry, const char* member, bool emptyAllowed)
{
    const std::string value = entry.get<std::string>(member);
    std::string error;
    if (!(emptyAllowed && value.empty()) && !config::CheckRelativePath(value, error))
        throw std::runtime_error(std::string(member) + ": " + error);
    return value;
}

int IndexOfCode(const std::vector<std::pair<std::string, std::string>>& languages, const std::string& code)
{
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].second == code)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::string CLanguageList::DefaultListPath()
{
    return CIniFileAccess::GetInstance().GetAppFolder() + "/Window_apps_database/UserAppLanguage/UserAppLanguage.json";
}

// Steps per entry: create the folder program folder + Localfolder when missing; with download set,
// fetch Remotefolder + "//" + langfileName into it (a failed download ends the load with false);
// add the entry. An empty Localfolder is the program folder itself, an empty Remotefolder the
// server folder itself (the request path is then "//" + langfileName). Then the choice selects the
// entry whose code is the one stored, or the default language's when none is stored.
// A file that is missing or does not parse, a missing member, or a folder or file name that leads
// outside the program folder give false (with a line on standard error for the last three).
bool CLanguageList::LoadLanguageList(const std::string& serverFolder, const std::string& jsonPath, bool download,
                                     ILanguageChoice* choice)
{
    CBoostFileUtils* files = CBoostFileUtils::GetInstance();
    if (!files->Exists(jsonPath))
        return false;
    m_languages.clear();
    m_chosenEntry = -1;
    if (choice)
        choice->Clear();

    const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
    try {
        pt::ptree tree;
        pt::read_json(jsonPath, tree);
        for (const auto& element : tree.get_child("UserAppLanguage")) {
            const pt::ptree& entry = element.second;
            const std::string name = entry.get<std::string>("name");
            const std::string code = entry.get<std::string>("code");
            const std::string localFolder = config::ToLocalSeparators(SafePathMember(entry, "Localfolder", true));
            std::string error;
            if (code.find_first_of("/\\") != std::string::npos || !config::CheckRelativePath(code, error))
                throw std::runtime_error("code: Refused language code '" + code + "': it must be a plain folder name");

            if (!files->IsDirectory(appFolder + "/" + localFolder))
                files->CreateDirectoryChain(appFolder, localFolder);
            if (download) {
                const std::string remoteFolder = SafePathMember(entry, "Remotefolder", true);
                const std::string fileName = config::ToLocalSeparators(SafePathMember(entry, "langfileName", false));
                if (!m_downloader.DownloadDataFile(kDownloadTimeLimit, true, serverFolder, remoteFolder + "//" + fileName,
                                                   appFolder + "/" + localFolder + "/" + fileName, error)) {
                    if (!error.empty())
                        std::cerr << "Language file '" << fileName << "' not downloaded: " << error << std::endl;
                    return false;
                }
            }
            if (choice)
                choice->Add(name);
            m_languages.emplace_back(name, code);
            m_bLanguageDbLoaded = true;
        }
    } catch (const pt::json_parser_error& error) {
        std::cerr << "Error parsing JSON file '" << error.filename() << "': " << error.message() << " (line "
                  << error.line() << ")" << std::endl;
        return false;
    } catch (const std::exception& error) {
        std::cerr << "An unexpected error occurred: " << error.what() << std::endl;
        return false;
    }

    const std::string stored =
        CIniFileAccess::GetInstance().ReadValue(AppConfigPath(), "LANG_TEXT", CUiTextCatalog::kAppKey);
    const bool noneStored = IsIniFailure(stored);
    m_chosenEntry = noneStored ? -1 : IndexOfCode(m_languages, stored);
    // Without a stored code the program works in its default language: show that one chosen.
    if (choice)
        choice->Select(noneStored ? IndexOfCode(m_languages, CUiTextCatalog::kDefaultLanguage) : m_chosenEntry);
    return true;
}

bool CLanguageList::ChooseLanguage(const std::string& name) const
{
    for (const auto& [entryName, code] : m_languages) {
        if (entryName == name) {
            CIniFileAccess::GetInstance().WriteValue(AppConfigPath(), "LANG_TEXT", CUiTextCatalog::kAppKey, code);
            return true;
        }
    }
    return false;
}
