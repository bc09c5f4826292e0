#include "config/CLanguageList.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/CUiTextCatalog.h"
#include "config/JsonNesting.h"
#include "config/SafeRelativePath.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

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

// A language code names a folder and is stored in AppConfig.ini: letters, digits, '-' and '_' only.
bool IsPlainCode(const std::string& code)
{
    if (code.empty())
        return false;
    for (const char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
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
// A file that is missing, does not parse or nests deeper than config::kMaxJsonNesting, a missing
// member, a code that is not a plain token (letters, digits, '-', '_'), or a folder or file name that
// leads outside the program folder or holds a control character give false (with a line on standard
// error for all but the missing file).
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
        std::ifstream file(jsonPath, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        if (!file) {
            std::cerr << "Error reading JSON file '" << jsonPath << "'" << std::endl;
            return false;
        }
        const std::string text = content.str();
        std::string refused;
        if (!config::CheckJsonNesting(text, refused)) {
            std::cerr << "Error parsing JSON file '" << jsonPath << "': " << refused << std::endl;
            return false;
        }
        pt::ptree tree;
        std::istringstream in(text);
        pt::read_json(in, tree);
        for (const auto& element : tree.get_child("UserAppLanguage")) {
            const pt::ptree& entry = element.second;
            const std::string name = entry.get<std::string>("name");
            const std::string code = entry.get<std::string>("code");
            const std::string localFolder = config::ToLocalSeparators(SafePathMember(entry, "Localfolder", true));
            if (!IsPlainCode(code))
                throw std::runtime_error("code: Refused language code: only letters, digits, '-' and '_' are allowed");

            if (!files->IsDirectory(appFolder + "/" + localFolder))
                files->CreateDirectoryChain(appFolder, localFolder);
            if (download) {
                const std::string remoteFolder = SafePathMember(entry, "Remotefolder", true);
                const std::string fileName = config::ToLocalSeparators(SafePathMember(entry, "langfileName", false));
                std::string error;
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
        std::cerr << "Error parsing JSON file '" << jsonPath << "': " << error.message() << " (line " << error.line()
                  << ")" << std::endl;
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
        if (entryName == name)
            return CIniFileAccess::GetInstance().WriteValue(AppConfigPath(), "LANG_TEXT", CUiTextCatalog::kAppKey, code);
    }
    return false;
}
