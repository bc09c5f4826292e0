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

// Reads a required member, refusing a path that would lead outside the program folder.
std::string SafePathMember(const pt::ptree& entry, const char* member)
{
    const std::string value = entry.get<std::string>(member);
    std::string error;
    if (!config::CheckRelativePath(value, error))
        throw std::runtime_error(std::string(member) + ": " + error);
    return value;
}

} // namespace

std::string CLanguageList::DefaultListPath()
{
    return CIniFileAccess::GetInstance().GetAppFolder() + "/Window_apps_database/UserAppLanguage/UserAppLanguage.json";
}

// Steps per entry: create the folder program folder + Localfolder when missing; with download set,
// fetch Remotefolder + "//" + langfileName into it (a failed download ends the load with false);
// add the entry. Then the choice selects the entry whose code is the one in force (or none).
// A file that is missing or does not parse, a missing member, or a folder or file name that leads
// outside the program folder give false (with a line on standard error for the last three).
bool CLanguageList::LoadLanguageList(const std::string& serverFolder, const std::string& jsonPath, bool download,
                                     ILanguageChoice* choice)
{
    CBoostFileUtils* files = CBoostFileUtils::GetInstance();
    if (!files->Exists(jsonPath))
        return false;
    m_languages.clear();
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
            const std::string localFolder = config::ToLocalSeparators(SafePathMember(entry, "Localfolder"));
            std::string error;
            if (code.find_first_of("/\\") != std::string::npos || !config::CheckRelativePath(code, error))
                throw std::runtime_error("code: Refused language code '" + code + "': it must be a plain folder name");

            if (!files->IsDirectory(appFolder + "/" + localFolder))
                files->CreateDirectoryChain(appFolder, localFolder);
            if (download) {
                const std::string remoteFolder = SafePathMember(entry, "Remotefolder");
                const std::string fileName = config::ToLocalSeparators(SafePathMember(entry, "langfileName"));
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

    if (choice) {
        std::string current = CIniFileAccess::GetInstance().ReadValue(AppConfigPath(), "LANG_TEXT",
                                                                      CUiTextCatalog::kAppKey);
        // Without a stored code the program works in its default language: show that one chosen.
        if (IsIniFailure(current))
            current = CUiTextCatalog::kDefaultLanguage;
        int selected = -1;
        for (size_t i = 0; i < m_languages.size() && selected < 0; ++i)
            if (m_languages[i].second == current)
                selected = static_cast<int>(i);
        choice->Select(selected);
    }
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
