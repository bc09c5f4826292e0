#include "login/CLanguageDatabaseUpdate.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/SafeRelativePath.h"
#include "log/CFileLogMsg.h"
#include "login/CUserConfiguration.h"

namespace {

constexpr const char* kAskAdministrator =
    " Ask the administrator of the server to check the user configuration of your account.";

} // namespace

bool CLanguageDatabaseUpdate::Update(const std::string& guiAttribute, uint64_t userId, std::string& serverFolder,
                                     ILanguageChoice* choice, std::string& error)
{
    const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(appFolder, "Window_apps_database/UserAppLanguage");

    const std::string plain = CUserConfiguration::Decipher(guiAttribute, userId);
    if (plain.empty()) {
        error = std::string("Your account has no user configuration that this program can read, so it names no "
                            "language database to download.") + kAskAdministrator;
        return false;
    }
    const CUserConfiguration configuration = CUserConfiguration::Parse(plain, CUserConfiguration::kLanguages);
    size_t fetched = 0;
    for (const auto& application : configuration.Applications()) {
        serverFolder = application.serverFolder;
        for (const auto& language : application.languages) {
            if (!FetchLanguageDatabase(serverFolder, language.localFolder, language.remoteFolder,
                                       language.remoteFileName, language.localFileName, choice, error))
                return false;
            ++fetched;
        }
    }
    if (!configuration.Complete()) {
        error = "The user configuration of your account could not be read completely (" + configuration.Error() +
                ")." + kAskAdministrator;
        return false;
    }
    if (fetched == 0) {
        error = std::string("The user configuration of your account names no language database for this program.") +
                kAskAdministrator;
        return false;
    }
    return true;
}

bool CLanguageDatabaseUpdate::FetchLanguageDatabase(const std::string& serverFolder, const std::string& localFolder,
                                                    const std::string& remoteFolder,
                                                    const std::string& remoteFileName,
                                                    const std::string& localFileName, ILanguageChoice* choice,
                                                    std::string& error)
{
    std::string refused;
    if (!config::CheckRelativePath(localFolder, refused) || !config::CheckRelativePath(localFileName, refused)) {
        error = "The language database was not downloaded: " + refused;
        return false;
    }
    const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
    const std::string localPath =
        appFolder + "/" + config::ToLocalSeparators(localFolder) + "/" + config::ToLocalSeparators(localFileName);
    std::string reason;
    if (!m_downloader.DownloadDataFile(CLanguageList::kDownloadTimeLimit, true, serverFolder,
                                       remoteFolder + "//" + remoteFileName, localPath, reason)) {
        error = "The language list " + remoteFileName + " could not be downloaded from " + serverFolder + " (" +
                (reason.empty() ? std::string("the server could not be reached") : reason) +
                "). Check the network connection and try again.";
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::FetchLanguageDatabase::%s", error.c_str());
        return false;
    }
    if (!m_languages.LoadLanguageList(serverFolder, localPath, true, choice)) {
        error = "The language files named in " + remoteFileName + " could not all be downloaded from " +
                serverFolder + ". Check the network connection and try again.";
        return false;
    }
    // The standard list is what the next start reads; when the account keeps its list elsewhere, the
    // choice keeps the list just fetched.
    if (!m_languages.LoadLanguageList("", CLanguageList::DefaultListPath(), false, choice))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CUserInfoFLTK::FetchLanguageDatabase::%s",
                                               "no language list at the standard place");
    return true;
}
