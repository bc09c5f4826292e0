#include "LoginTestSupport.h"

#include "config/CIniFileAccess.h"
#include "login/CClientAccount.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

CLoginEndpoint::CLoginEndpoint(const std::vector<std::string>& serveOptions)
{
    std::vector<std::string> arguments = {"--db", "sqlite:" + DatabaseFile(), "--data-root",
                                          ORRINDALE_SOURCE_DIR "/server-data", "--quiet"};
    arguments.insert(arguments.end(), serveOptions.begin(), serveOptions.end());
    m_server = std::make_unique<CServerProcess>(arguments);
    if (!m_server->Running())
        return;
    ClientSettings settings;
    settings.httpURL = m_server->BaseUrl();
    settings.postMsg = "//api//example//jsondata";
    settings.dataFolder = "//Fennick";
    settings.respWait = "100";
    WriteClientSettings(m_program.Path(), settings);
}

std::string CLoginEndpoint::Admin(std::vector<std::string> arguments, const std::string& input, int expected)
{
    std::string output;
    EXPECT_EQ(RunEndpointAdmin(DatabaseFile(), std::move(arguments), &output, input), expected) << output;
    return output;
}

std::string CLoginEndpoint::CreateAccount(const std::string& username, const std::string& password, uint32_t userId)
{
    std::string output;
    EXPECT_TRUE(CreateEndpointAccount("sqlite:" + DatabaseFile(), username, password, userId, &output,
                                      {"--server-folder", ServerFolder()}))
        << output;
    const size_t at = output.find("CLSID ");
    EXPECT_NE(at, std::string::npos) << output;
    return at == std::string::npos ? std::string() : output.substr(at + 6, 36);
}

void CLoginEndpoint::SetUserConfig(const std::string& username, const std::string& json)
{
    Admin({"set-user-config", "--username", username, "--file", m_data.Write("user-config.json", json)});
}

std::string CLoginEndpoint::UserConfig(const std::string& addressBook, const std::string& fileVersions,
                                       const std::string& localFolder) const
{
    return R"({"Applications": [{"APP_UUID": "3feeb4f4-dd36-4877-83aa-cad73ec35a28", "APP_SERVER_FOLDER": ")" +
           ServerFolder() + R"(", "APPLANGUAGE": [{"Localfolder": ")" + localFolder +
           R"(", "Remotefolder": "UserAppLanguage", "RemotefileName": "UserAppLanguage.json",
               "LocalfileName": "UserAppLanguage.json"}],
           "TABS": [{"TAB_UUID": "a161c378-dd04-4e0a-8e6c-b09df2560057", "TAB_ACTIVE": ")" +
           addressBook + R"("}, {"TAB_UUID": "6360c9de-ff50-4a54-9553-7c32e3e64074", "TAB_ACTIVE": ")" +
           fileVersions + R"("}]}]})";
}

void CLoginEndpoint::StoreClsid(const std::string& clsid) const
{
    CIniFileAccess::GetInstance().WriteValue(m_program.File("AppConfig.ini"), CClientAccount::kSection,
                                             CClientAccount::kClsidKey, clsid);
}

std::string CLoginEndpoint::Setting(const std::string& section, const std::string& key) const
{
    return CIniFileAccess::GetInstance().ReadValue(m_program.File("AppConfig.ini"), section, key);
}

namespace {

void CopyTree(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (fs::recursive_directory_iterator it(from), end; it != end; ++it) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (fs::is_directory(it->path()))
            fs::create_directories(target);
        else
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
}

} // namespace

void CLoginEndpoint::ShipLanguageDatabase() const
{
    CopyTree(ORRINDALE_SOURCE_DIR "/Window_apps_database", m_program.File("Window_apps_database"));
}

void CLoginEndpoint::ShipImages() const
{
    CopyTree(ORRINDALE_SOURCE_DIR "/images", m_program.File("images"));
}
