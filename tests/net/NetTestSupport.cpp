#include "NetTestSupport.h"

#include "config/CIniFileAccess.h"
#include "log/CFileLogMsg.h"
#include "net/CClientSession.h"
#include "platform/ProgramFolder.h"
#include "remotedb/CCurl_Web_Interface.h"
#include "security/CSystemUtil.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

// Creates the process log in a folder of its own, with INFO and NOTICE switched on, before any test runs.
class CLogEnvironment : public ::testing::Environment {
public:
    // The subfolders and the program folder have to be in place before GetInstance, because the
    // log is created by that call. The program folder is switched only around it, so the tests can
    // choose their own.
    void SetUp() override
    {
        boost::filesystem::create_directories(m_folder.File("Orrindale_Log/INFO"));
        boost::filesystem::create_directories(m_folder.File("Orrindale_Log/NOTICE"));
        platform::SetProgramFolderForTest(m_folder.Path());
        CFileLogMsg::GetInstance();
        platform::SetProgramFolderForTest("");
    }
    std::string LogFolder() const { return m_folder.File("Orrindale_Log"); }

private:
    CTempFolder m_folder;
};

// Registered during static initialization, so SetUp runs before the first test. Google Test owns
// and deletes the object; the pointer here just lets ReadProcessLog find the folder.
CLogEnvironment* g_logEnvironment =
    static_cast<CLogEnvironment*>(::testing::AddGlobalTestEnvironment(new CLogEnvironment));

} // namespace

std::string DatabaseTarget(const std::string& databaseFileOrTarget)
{
    const bool target = databaseFileOrTarget.rfind("sqlite:", 0) == 0 || databaseFileOrTarget.rfind("mysql:", 0) == 0;
    return target ? databaseFileOrTarget : "sqlite:" + databaseFileOrTarget;
}

std::unique_ptr<CServerProcess> StartEndpointFor(const CProgramFolderForTest& program, const std::string& target)
{
    auto server = std::make_unique<CServerProcess>(std::vector<std::string>{
        "--db", target.empty() ? DatabaseTarget(program.File("db.sqlite")) : target, "--quiet"});
    if (server->Running()) {
        ClientSettings settings;
        settings.httpURL = server->BaseUrl();
        settings.postMsg = "//api//example//jsondata";
        settings.respWait = "300";
        WriteClientSettings(program.Path(), settings);
    }
    return server;
}

void WriteClientSettings(const std::string& programFolder, const ClientSettings& settings)
{
    const std::string file = programFolder + "/AppConfig.ini";
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    const CSystemUtil* system = CSystemUtil::GetInstance();
    const std::string source = system->SettingsKeySource();
    // With no dataURL, the file location is on the same server as the commands.
    ini.WriteValue(file, "HTTP_SERVER_DATA", "HttpURL", settings.dataURL.empty() ? settings.httpURL : settings.dataURL);
    system->WriteSetting("HTTP_SERVER_DATA", "DataFolder", settings.dataFolder, file, source, true);
    ini.WriteValue(file, "HTTP_SERVER", "HttpURL", settings.httpURL);
    system->WriteSetting("HTTP_SERVER", "PostMsg", settings.postMsg, file, source, true);
    ini.WriteValue(file, "HTTP_SERVER", "HttpSSL", settings.ssl);
    ini.WriteValue(file, "HTTP_SERVER", "HttpRespWait", settings.respWait);
    // An empty caFile does not remove an HttpCAFile that is already in the file.
    if (!settings.caFile.empty())
        ini.WriteValue(file, "HTTP_SERVER", "HttpCAFile", settings.caFile);
}

std::string ReadProcessLog()
{
    std::string all;
    // Subfolders are skipped and the files come in no fixed order, so search the result for a text
    // rather than rely on its sequence.
    for (const auto& entry : boost::filesystem::directory_iterator(g_logEnvironment->LogFolder()))
        if (boost::filesystem::is_regular_file(entry.path()))
            all += CTempFolder::Read(entry.path().string());
    return all;
}

int RunEndpointAdmin(const std::string& databaseFile, std::vector<std::string> arguments, std::string* output,
                     const std::string& input)
{
    arguments.insert(arguments.begin(), ORRINDALE_SERVER_BINARY);
    arguments.push_back("--db");
    arguments.push_back(DatabaseTarget(databaseFile));
    return RunCommand(arguments, output, input);
}

CTestLogin::CTestLogin(const std::string& databaseFile, uint32_t userId) : m_userId(userId)
{
    std::string output;
    if (!CreateEndpointAccount(DatabaseTarget(databaseFile), Username(), Password(), userId, &output)) {
        ADD_FAILURE() << "create-account failed: " << output;
        return;
    }
    CEndpointClient endpointClient;
    CCurl_Web_Interface client(endpointClient);
    std::string message;
    m_loggedIn = client.LogIn(Username(), Password(), message) == LoginOutcome::LoggedIn;
    EXPECT_TRUE(m_loggedIn) << message;
}

CTestLogin::~CTestLogin()
{
    // The session belongs to the process, not to this object: with two logins alive, the end of
    // either one clears it.
    CClientSession::GetInstance().Clear();
}

HttpAnswer PostWithToken(int port, const std::string& target, const std::string& body, const std::string& token,
                         const std::string& contentType)
{
    HttpHeaders headers = Bearer(token);
    headers.emplace_back("Content-Type", contentType);
    return HttpRequest(port, "POST", target, body, headers);
}
