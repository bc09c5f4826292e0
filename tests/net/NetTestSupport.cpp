#include "NetTestSupport.h"

#include "config/CIniFileAccess.h"
#include "log/CFileLogMsg.h"
#include "net/CClientSession.h"
#include "platform/ProgramFolder.h"
#include "remotedb/CCurl_Web_Interface.h"
#include "security/CSystemUtil.h"

#include <boost/filesystem.hpp>
#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Creates the process log in a folder of its own, with INFO and NOTICE switched on, before any test runs.
class CLogEnvironment : public ::testing::Environment {
public:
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

CLogEnvironment* g_logEnvironment =
    static_cast<CLogEnvironment*>(::testing::AddGlobalTestEnvironment(new CLogEnvironment));

} // namespace

std::unique_ptr<CServerProcess> StartEndpointFor(const CProgramFolderForTest& program)
{
    auto server = std::make_unique<CServerProcess>(
        std::vector<std::string>{"--db", "sqlite:" + program.File("db.sqlite"), "--quiet"});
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
    ini.WriteValue(file, "HTTP_SERVER_DATA", "HttpURL", settings.dataURL.empty() ? settings.httpURL : settings.dataURL);
    system->WriteSetting("HTTP_SERVER_DATA", "DataFolder", settings.dataFolder, file, source, true);
    ini.WriteValue(file, "HTTP_SERVER", "HttpURL", settings.httpURL);
    system->WriteSetting("HTTP_SERVER", "PostMsg", settings.postMsg, file, source, true);
    ini.WriteValue(file, "HTTP_SERVER", "HttpSSL", settings.ssl);
    ini.WriteValue(file, "HTTP_SERVER", "HttpRespWait", settings.respWait);
    if (!settings.caFile.empty())
        ini.WriteValue(file, "HTTP_SERVER", "HttpCAFile", settings.caFile);
}

std::string ReadProcessLog()
{
    std::string all;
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
    arguments.push_back("sqlite:" + databaseFile);
    return RunCommand(arguments, output, input);
}

bool CreateEndpointAccount(const std::string& databaseFile, const std::string& username, const std::string& password,
                           uint32_t userId, std::string& output, const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {"create-account", "--username", username, "--user-id", std::to_string(userId)};
    arguments.insert(arguments.end(), more.begin(), more.end());
    // The command reads the password from its standard input: it never goes on a command line.
    return RunEndpointAdmin(databaseFile, arguments, &output, password + "\n") == 0;
}

CTestLogin::CTestLogin(const std::string& databaseFile, uint32_t userId) : m_userId(userId)
{
    std::string output;
    if (!CreateEndpointAccount(databaseFile, Username(), Password(), userId, output)) {
        ADD_FAILURE() << "create-account failed: " << output;
        return;
    }
    CCurl_Web_Interface client;
    std::string message;
    m_loggedIn = client.LogIn(Username(), Password(), message) == LoginOutcome::LoggedIn;
    EXPECT_TRUE(m_loggedIn) << message;
}

CTestLogin::~CTestLogin()
{
    CClientSession::GetInstance().Clear();
}

HttpAnswer PostWithToken(int port, const std::string& target, const std::string& body, const std::string& token,
                         const std::string& contentType)
{
    std::string request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty())
        request += "Authorization: Bearer " + token + "\r\n";
    request += "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // The endpoint closes the connection after its answer, so everything up to the close is the answer.
    const std::string reply = RawExchange(port, request, 30000);
    HttpAnswer answer;
    const size_t end = reply.find("\r\n\r\n");
    if (reply.compare(0, 5, "HTTP/") != 0 || end == std::string::npos)
        return answer;
    answer.status = std::atoi(reply.c_str() + reply.find(' ') + 1);
    answer.body = reply.substr(end + 4);
    std::string head = reply.substr(0, end);
    for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t type = head.find("\r\ncontent-type:");
    if (type != std::string::npos) {
        const size_t start = reply.find_first_not_of(' ', type + 15);
        answer.contentType = reply.substr(start, reply.find("\r\n", start) - start);
    }
    return answer;
}
