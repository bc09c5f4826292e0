/*
 * Tests the HTTP client against small local servers: how it reads and completes its settings file,
 * how it turns replies, timeouts and failed transfers into a result and a text, when it carries
 * the session token, and when it verifies certificates. Tests that need particular settings write
 * AppConfig.ini into the program folder before they build the client. The return value of a post
 * tells success, and the answer string holds either the reply or the failure text. The session is
 * shared by the whole process, so the test that starts one also clears it.
 */
#include "net/CCurl_Util.h"

#include "NetTestSupport.h"
#include "net/CClientSession.h"
#include "TestHttpServer.h"
#include "config/CIniFileAccess.h"
#include "security/CSystemUtil.h"
#include "security/Cipher.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <curl/curl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <atomic>
#include <map>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client whose settings point at a test server.
struct CClientAgainstServer {
    explicit CClientAgainstServer(CTestHttpServer::Handler handler, const TestTlsFiles* tls = nullptr,
                                  ClientSettings settings = {})
        : server(std::move(handler), tls)
    {
        // The server's own address replaces whatever httpURL the caller passed in; the other
        // settings are kept.
        settings.httpURL = server.BaseUrl();
        WriteClientSettings(folder.Path(), settings);
        // The client is built last, once the settings file names the running server. Holding it by
        // pointer makes this order possible and lets a test destroy it early.
        client = std::make_unique<CCurl_Util>();
    }
    // The time limit counts tenths of a second, so the default of 50 waits five seconds.
    bool Post(const std::string& body, std::string& answer, int32_t timeLimit = 50)
    {
        return client->HttpPutGet(timeLimit, client->GetSSLFlag(), client->GetPostURL(), body, answer);
    }

    // Members are destroyed in reverse order: the client goes first, then the server it talks to,
    // and the folder with the settings last.
    CProgramFolderForTest folder;
    CTestHttpServer server;
    std::unique_ptr<CCurl_Util> client;
};

TestReply Reply(int status, const std::string& body, int delay = 0)
{
    TestReply reply;
    reply.status = status;
    reply.body = body;
    reply.delayMilliseconds = delay;
    return reply;
}

} // namespace

TEST(CurlUtilSettings, FirstRunWritesTheDefaultsAndALaterObjectReadsThemBack)
{
    CProgramFolderForTest folder;
    {
        CCurl_Util first;
        EXPECT_EQ(first.GetPostURL(), "http://127.0.0.1:8088//api//example//jsondata");
        EXPECT_EQ(first.GetDataBaseURL(), "http://127.0.0.1:8088//Fennick");
        EXPECT_TRUE(first.GetSSLFlag());
        EXPECT_EQ(first.GetWaitLimit(), 10000);
    }
    const Cipher* cipher = Cipher::GetInstance();
    const std::string source = CSystemUtil::GetInstance()->SettingsKeySource();
    // Comparing the whole file works because EncryptText gives the same text again for the same
    // input and key source. DataFolder and PostMsg are stored enciphered, the other values as
    // plain text.
    EXPECT_EQ(CTempFolder::Read(folder.File("AppConfig.ini")),
              "[HTTP_SERVER_DATA]\n"
              "HttpURL=http://127.0.0.1:8088\n"
              "DataFolder=" + cipher->EncryptText("//Fennick", source) + "\n"
              "[HTTP_SERVER]\n"
              "HttpURL=http://127.0.0.1:8088\n"
              "PostMsg=" + cipher->EncryptText("//api//example//jsondata", source) + "\n"
              "HttpSSL=true\n"
              "HttpRespWait=1000\n");

    CCurl_Util second;
    EXPECT_EQ(second.GetPostURL(), "http://127.0.0.1:8088//api//example//jsondata");
    EXPECT_EQ(second.GetDataBaseURL(), "http://127.0.0.1:8088//Fennick");
    EXPECT_EQ(second.GetWaitLimit(), 1000);
}

TEST(CurlUtilSettings, BuildsTheURLsFromReadValuesAndFailureTexts)
{
    CProgramFolderForTest folder;
    const std::string file = folder.File("AppConfig.ini");
    const CIniFileAccess& ini = CIniFileAccess::GetInstance();
    ClientSettings settings;
    settings.httpURL = "http://db.example";
    settings.dataURL = "http://files.example";
    settings.ssl = "TRUE";
    settings.respWait = "soon";
    WriteClientSettings(folder.Path(), settings);
    {
        CCurl_Util client;
        EXPECT_EQ(client.GetPostURL(), "http://db.example/api/jsondata");
        EXPECT_EQ(client.GetDataBaseURL(), "http://files.example/files");
        EXPECT_TRUE(client.GetSSLFlag());
        // "soon" does not start with a number, and the limit then reads as 0 and not as the
        // default, since the key is present.
        EXPECT_EQ(client.GetWaitLimit(), 0);
    }
    // A value that cannot be deciphered, or an enciphered value left empty, joins the URL as its
    // failure text; only a key that is absent falls back to its default.
    ini.WriteValue(file, "HTTP_SERVER", "PostMsg", "====");
    ini.WriteValue(file, "HTTP_SERVER", "HttpSSL", "false");
    ini.WriteValue(file, "HTTP_SERVER_DATA", "DataFolder", "");
    CCurl_Util client;
    EXPECT_EQ(client.GetPostURL(), "http://db.exampleError");
    EXPECT_EQ(client.GetDataBaseURL(), "http://files.exampleError");
    EXPECT_FALSE(client.GetSSLFlag());
}

TEST(CurlUtilSettings, ReadsHttpSSLAsAYesNoValueInAnyCase)
{
    // An empty optional keeps an unrecognised value apart from a clear no, so that the caller can
    // decide what it means. The whole text has to match: "truely" starts with true and is still
    // not accepted.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"true", true},
        {"TRUE", true},
        {"yes", true},
        {"On", true},
        {"1", true},
        {"false", false},
        {"No", false},
        {"OFF", false},
        {"0", false},
        {"", std::nullopt},
        {"maybe", std::nullopt},
        {"2", std::nullopt},
        {"truely", std::nullopt},
        {"Error", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(CCurl_Util::ParseSSLSetting(value), expected) << '"' << value << '"';
}

TEST(CurlUtilSettings, AnAbsentKeyFallsBackToItsDefaultAndIsWritten)
{
    struct Key {
        const char* section;
        const char* name;
        std::string value;
        bool enciphered;
    };
    // Keys of one section must stand next to each other, because the loop that writes the file
    // starts a new header whenever the section changes. The cases refer to these entries by index,
    // so a key inserted here shifts them.
    const std::vector<Key> keys = {
        {"HTTP_SERVER_DATA", "HttpURL", "http://files.example", false},
        {"HTTP_SERVER_DATA", "DataFolder", "/files", true},
        {"HTTP_SERVER", "HttpURL", "http://db.example", false},
        {"HTTP_SERVER", "PostMsg", "/api/jsondata", true},
        {"HTTP_SERVER", "HttpSSL", "false", false},
        {"HTTP_SERVER", "HttpRespWait", "50", false},
    };
    struct Case {
        size_t absent; // index into keys
        std::string written;
        std::string postURL;
        std::string dataURL;
        bool ssl;
        int32_t wait;
    };
    const std::string post = "http://db.example/api/jsondata";
    const std::string data = "http://files.example/files";
    const Case cases[] = {
        {0, "http://db.example", post, "http://db.example/files", false, 50},
        {1, "//Fennick", post, "http://files.example//Fennick", false, 50},
        {3, "//api//example//jsondata", "http://db.example//api//example//jsondata", data, false, 50},
        {4, "true", post, data, true, 50},
        {5, "1000", post, data, false, 1000},
    };
    const CSystemUtil* system = CSystemUtil::GetInstance();
    const std::string source = system->SettingsKeySource();
    for (const Case& c : cases) {
        // Each case gets its own folder, since the client writes the missing key and would leave
        // it in place for the next case.
        CProgramFolderForTest folder;
        const std::string file = folder.File("AppConfig.ini");
        std::string text, section;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The section name starts out empty, so the first key always writes a header; the
            // assignment inside the expression remembers the section for the keys that follow.
            if (keys[i].section != section)
                text += "[" + (section = keys[i].section) + "]\n";
            if (i != c.absent)
                text += std::string(keys[i].name) + "=" +
                        (keys[i].enciphered ? Cipher::GetInstance()->EncryptText(keys[i].value, source)
                                            : keys[i].value) +
                        "\n";
        }
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the client reads it.
        std::ofstream(file) << text;
        const Key& absent = keys[c.absent];

        CCurl_Util client;
        EXPECT_EQ(client.GetPostURL(), c.postURL) << absent.name;
        EXPECT_EQ(client.GetDataBaseURL(), c.dataURL) << absent.name;
        EXPECT_EQ(client.GetSSLFlag(), c.ssl) << absent.name;
        EXPECT_EQ(client.GetWaitLimit(), c.wait) << absent.name;
        // Reading the file directly shows that the default was stored and not just used in memory.
        // The expected text is the plain one, as ReadSetting is told whether the key is
        // enciphered.
        EXPECT_EQ(system->ReadSetting(absent.section, absent.name, file, source, absent.enciphered),
                  c.written)
            << absent.name;
        for (const Key& key : keys) {
            // The absent key is a reference into the same vector, so comparing addresses picks out
            // exactly that entry.
            if (&key == &absent)
                continue;
            EXPECT_EQ(system->ReadSetting(key.section, key.name, file, source, key.enciphered), key.value)
                << absent.name << " changed " << key.name;
        }
    }
}

TEST(CurlUtilExchange, TurnsEachKindOfAnswerIntoItsResult)
{
    const std::string containerPage = "<!DOCTYPE html><html><head><title>Failed</title></head><body>\r\n"
                                      "<div id=\"container\">\r\n  <p>Statement refused.</p>\r\n"
                                      "  <p>Unknown column 'x'</p>\r\n</div></body></html>";
    struct Case {
        const char* name;
        TestReply reply;
        bool ok;
        std::string answer;
    };
    TestReply dropped;
    dropped.drop = true;
    // Paragraphs inside the container element become the failure text, each followed by a line
    // break. An error page without that element gives a fixed sentence, whatever its status, and a
    // dropped connection gives libcurl's own text.
    const std::vector<Case> cases = {
        {"json", Reply(200, "{\"AUTOCODE\":[]}"), true, "{\"AUTOCODE\":[]}"},
        {"empty", Reply(200, ""), true, ""},
        {"container", Reply(500, containerPage), false, "Statement refused.\r\nUnknown column 'x'\r\n"},
        {"plain404", Reply(404, "Not Found"), false, "Known Error From Remote Server!"},
        {"nocontainer", Reply(503, "<html><body><p>Busy</p></body></html>"), false, "Known Error From Remote Server!"},
        {"dropped", dropped, false, curl_easy_strerror(CURLE_GOT_NOTHING)},
    };
    std::map<std::string, TestReply> replies;
    for (const Case& c : cases)
        replies[c.name] = c.reply;
    // The request body carries the case name, which lets one server play all the cases. The
    // handler holds the map by reference, so the map is filled before the server starts, stays
    // unchanged while it runs, and is declared first so that it outlives the fixture.
    CClientAgainstServer fixture([&](const TestRequest& request) { return replies.at(request.body); });
    for (const Case& c : cases) {
        // The old content must be replaced in every case; with the empty reply this shows that the
        // answer is cleared and not merely left alone.
        std::string answer = "stale";
        EXPECT_EQ(fixture.Post(c.name, answer), c.ok) << c.name;
        EXPECT_EQ(answer, c.answer) << c.name;
    }
    // A connection dropped without an answer is tried once more on a fresh connection by libcurl.
    std::map<std::string, int> seen;
    for (const TestRequest& request : fixture.server.Requests())
        ++seen[request.body];
    for (const Case& c : cases)
        EXPECT_EQ(seen[c.name], c.reply.drop ? 2 : 1) << c.name;
}

TEST(CurlUtilExchange, ReportsARefusedConnectionWithTheTransferErrorText)
{
    CProgramFolderForTest folder;
    ClientSettings settings;
    // Nothing listens on the free port, so the connection is refused straight away and the time
    // limit plays no part.
    settings.httpURL = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    WriteClientSettings(folder.Path(), settings);
    CCurl_Util client;
    std::string answer;
    EXPECT_FALSE(client.HttpPutGet(50, false, client.GetPostURL(), "body", answer));
    EXPECT_EQ(answer, curl_easy_strerror(CURLE_COULDNT_CONNECT));
}

// A peer that hangs up while a large body is still being sent: the transfer fails with libcurl's
// text, and the process (which lets libcurl use no signals) is not ended by SIGPIPE.
TEST(CurlUtilExchange, APeerThatHangsUpMidBodyIsATransferError)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then writes the
    // chosen port into this same structure.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread peer([listener] {
        for (int i = 0; i < 2; ++i) { // the client may try once more on a new connection
            const int connection = accept(listener, nullptr, nullptr);
            // Accept fails once the listener is shut down, which ends the thread when the client
            // has not come a second time.
            if (connection < 0)
                return;
            // At most 4096 bytes are taken before the connection is closed, so the rest of the
            // body has nowhere to go.
            char head[4096];
            (void)recv(connection, head, sizeof(head), 0);
            close(connection);
        }
    });
    CProgramFolderForTest folder;
    ClientSettings settings;
    settings.httpURL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    WriteClientSettings(folder.Path(), settings);
    {
        CCurl_Util client;
        std::string answer;
        // 64 MiB is far more than the socket buffers hold, so the client is still sending when the
        // peer closes.
        EXPECT_FALSE(client.HttpPutGet(50, false, client.GetPostURL(), std::string(64 * 1024 * 1024, 'x'), answer));
        // The wording of the error is left open, but it must not be a timeout: the client has to
        // notice the closed connection and not sit out its limit.
        EXPECT_NE(answer, "timeout");
        EXPECT_FALSE(answer.empty());
    }
    // Shutting down first wakes a peer that is still blocked in accept. Closing the descriptor
    // alone need not do that, and the join would then wait forever.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    peer.join();
}

TEST(CurlUtilExchange, PostsOnOneKeptConnectionWithoutExpectContinue)
{
    CClientAgainstServer fixture([](const TestRequest& request) { return Reply(200, std::to_string(request.body.size())); });
    // The second body is large enough for libcurl to ask for a 100-continue reply on its own. The
    // empty expect field below shows that this header is suppressed.
    const std::vector<std::string> bodies = {"<objAutCodeUser>a</objAutCodeUser>", std::string(2 * 1024 * 1024, 'x'),
                                             "last"};
    for (const std::string& body : bodies) {
        std::string answer;
        ASSERT_TRUE(fixture.Post(body, answer));
        // The server replies with the number of bytes it received, so 2097152 comes back for the
        // large body if none were lost.
        EXPECT_EQ(answer, std::to_string(body.size()));
    }
    const std::vector<TestRequest> seen = fixture.server.Requests();
    ASSERT_EQ(seen.size(), bodies.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "POST");
        EXPECT_EQ(seen[i].target, "/api/jsondata");
        EXPECT_EQ(seen[i].body, bodies[i]);
        EXPECT_EQ(seen[i].contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(seen[i].expect, "");
    }
    EXPECT_EQ(fixture.server.Connections(), 1u);
}

TEST(CurlUtilExchange, WaitsTimeLimitTimesTenthsOfASecondAndZeroMeansTheLongDefault)
{
    struct Case {
        int32_t timeLimit;
        bool ok;
        const char* answer;
    };
    // The reply takes 700 ms: a limit of 3 gives up after 300 ms, while 20 allows two seconds. A
    // limit of 0 must not mean giving up at once.
    const Case cases[] = {{0, true, "slow"}, {3, false, "timeout"}, {20, true, "slow"}};
    for (const Case& c : cases) {
        // A new server and client for each case keep the late reply of the timed-out one from
        // reaching the next.
        CClientAgainstServer fixture([](const TestRequest&) { return Reply(200, "slow", 700); });
        std::string answer;
        EXPECT_EQ(fixture.Post("q", answer, c.timeLimit), c.ok) << c.timeLimit;
        EXPECT_EQ(answer, c.answer) << c.timeLimit;
    }
}

TEST(CurlUtilExchange, ATimedOutRequestIsOverWhenItsCallerHearsTimeout)
{
    CClientAgainstServer fixture([](const TestRequest& request) {
        if (request.body == "slow")
            return Reply(200, "late-slow", 8000);
        return Reply(200, "answer-" + request.body);
    });
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fixture.Post("slow", answer, 5)); // gives up after 0.5 s
    EXPECT_EQ(answer, "timeout");
    // Three seconds leaves room for a slow machine and is still well below the eight-second reply,
    // so a caller that waited for the reply would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    // The slow transfer ended with its caller's wait: the next requests are answered within their
    // own limits, each with its own answer and never with what is left of the slow one.
    EXPECT_TRUE(fixture.Post("next", answer, 20));
    EXPECT_EQ(answer, "answer-next");
    EXPECT_TRUE(fixture.Post("last", answer, 20));
    EXPECT_EQ(answer, "answer-last");

    // The list of bodies also shows that the timed-out request was not sent a second time and that
    // the order was kept.
    std::vector<std::string> bodies;
    for (const TestRequest& request : fixture.server.Requests())
        bodies.push_back(request.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"slow", "next", "last"}));
}

TEST(CurlUtilExchange, DestructionAbortsATransferInProgress)
{
    CClientAgainstServer fixture([](const TestRequest&) { return Reply(200, "never", 60000); });
    std::string answer;
    EXPECT_FALSE(fixture.Post("q", answer, 2));
    const auto start = std::chrono::steady_clock::now();
    // The post gave up after 0.2 s while the server holds its reply back for a minute. Destroying
    // the client within ten seconds proves that it does not wait for that reply.
    fixture.client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(CurlUtilExchange, LogsRequestBodiesWithPasswordsMasked)
{
    CClientAgainstServer fixture([](const TestRequest&) { return Reply(200, "ok"); });
    const std::string body = "<m_strFindSqlQuery> INSERT INTO tallowpine_users( CLSID, user_id, username, password, "
                             "email) values( &apos;id-1&apos;,7,  &apos;bob&apos;,&apos;Tr0ub4dor&apos;,"
                             "&apos;bob@example.org&apos;) </m_strFindSqlQuery>";
    std::string answer;
    ASSERT_TRUE(fixture.Post(body, answer));
    // Masking concerns the log alone; the server must receive the password unchanged.
    EXPECT_EQ(fixture.server.Requests().at(0).body, body);
    const std::string log = ReadProcessLog();
    EXPECT_EQ(log.find("Tr0ub4dor"), std::string::npos);
    // The log must contain the masked statement. Without this check, a client that logged no body
    // at all would pass the one above.
    EXPECT_NE(log.find("&apos;bob&apos;,&apos;*****&apos;,&apos;bob@example.org&apos;"), std::string::npos);
}

TEST(CurlUtilSession, SessionAddressesSitBesideTheCommandAddress)
{
    // The last path segment is replaced and the slashes before it stay as they are, doubled ones
    // too. An address without a path gets the name appended after a slash.
    const std::pair<const char*, const char*> rows[] = {
        {"http://127.0.0.1:8088//api//example//jsondata", "http://127.0.0.1:8088//api//example//login"},
        {"https://a.example/api/jsondata", "https://a.example/api/login"},
        {"http://127.0.0.1:8088", "http://127.0.0.1:8088/login"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(net::SessionAddress(row.first, "login"), row.second) << row.first;
}

// The token goes with every post to the command address and nowhere else; a 401 to a post that
// carried it ends the session once, however many requests hear it; the token is never logged.
TEST(CurlUtilSession, TheTokenGoesToTheCommandAddressAndA401EndsTheSessionOnce)
{
    const std::string token(64, 'a');
    auto handler = [](const TestRequest& request) {
        return request.body == "refuse" ? Reply(401, "<div id=\"container\"><p>Log in again.</p></div>")
                                        : Reply(200, "ok");
    };
    CClientAgainstServer fixture(handler);
    // The second client reads the same program folder as the first, so both post to the same
    // server.
    CCurl_Util second;
    CClientSession& session = CClientSession::GetInstance();
    // The handler may run on either of the two threads that hear the 401, so the counter has to be
    // atomic.
    std::atomic<int> ended{0};
    session.SetEndedHandler([&ended] { ++ended; });
    session.Start(token, 7);

    std::string answer;
    long status = 0;
    ASSERT_TRUE(fixture.client->HttpPutGet(50, false, fixture.client->GetPostURL(), "command", answer, &status));
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(fixture.client->HttpPutGet(50, false, fixture.server.BaseUrl() + "/other", "other", answer));
    PostOptions options;
    options.contentType = "application/json";
    // The body is JSON and goes to the login address; the log is searched for its password at the
    // end of the test.
    options.secretBody = true;
    ASSERT_TRUE(fixture.client->HttpPost(50, false, fixture.server.BaseUrl() + "/api/login",
                                         "{\"password\":\"Tr0ub4dor-9\"}", options, answer));
    std::vector<TestRequest> seen = fixture.server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    // The three requests differ in address: the command address carries the token, while another
    // path and the login address beside it do not.
    EXPECT_EQ(seen[0].authorization, "Bearer " + token);
    EXPECT_EQ(seen[1].authorization, "");
    EXPECT_EQ(seen[2].authorization, "");
    EXPECT_EQ(seen[2].contentType, "application/json");
    EXPECT_TRUE(session.Active());

    // Two clients hear the 401 at the same time.
    bool refused[2] = {true, true};
    // Each thread writes its own element of these arrays, and they are read after the join, so no
    // lock is needed.
    long statuses[2] = {0, 0};
    std::thread other([&] {
        std::string text;
        refused[1] = !second.HttpPutGet(50, false, second.GetPostURL(), "refuse", text, &statuses[1]);
    });
    refused[0] = !fixture.client->HttpPutGet(50, false, fixture.client->GetPostURL(), "refuse", answer, &statuses[0]);
    other.join();
    EXPECT_TRUE(refused[0] && refused[1]);
    EXPECT_EQ(statuses[0], 401);
    EXPECT_EQ(statuses[1], 401);
    EXPECT_EQ(answer, "Log in again.\r\n");
    // Two refusals, yet one call of the handler: the first 401 ends the session, and the second
    // finds it already ended.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(session.Active());
    EXPECT_TRUE(session.EndedByServer());

    // Without a session nothing is carried, and a 401 ends nothing more.
    EXPECT_FALSE(fixture.client->HttpPutGet(50, false, fixture.client->GetPostURL(), "refuse", answer));
    EXPECT_EQ(fixture.server.Requests().back().authorization, "");
    EXPECT_EQ(ended, 1);
    const std::string log = ReadProcessLog();
    EXPECT_EQ(log.find(token), std::string::npos);
    EXPECT_EQ(log.find("Tr0ub4dor-9"), std::string::npos);
    // The handler refers to a local counter while the session object lives on after the test, so
    // it has to be removed before the counter goes out of scope.
    session.SetEndedHandler(nullptr);
    // Clearing also resets the mark that the server ended the session, which later tests in this
    // process would otherwise see.
    session.Clear();
    EXPECT_FALSE(session.EndedByServer());
}

// HTTPS: verification follows HttpSSL, with an optional CA file for a self-signed server.
class CurlUtilTls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The certificates are made once for the whole suite, and the folder holding them stays
        // until the last test has finished.
        s_folder = new CTempFolder();
        boost::filesystem::create_directories(s_folder->File("ip"));
        boost::filesystem::create_directories(s_folder->File("name"));
        ASSERT_TRUE(CTestHttpServer::MakeCertificate(s_folder->File("ip"), "IP:127.0.0.1", s_forAddress));
        ASSERT_TRUE(CTestHttpServer::MakeCertificate(s_folder->File("name"), "DNS:other.example", s_forOtherName));
    }
    static void TearDownTestSuite() { delete s_folder; }

    static CTempFolder* s_folder;
    static TestTlsFiles s_forAddress;
    static TestTlsFiles s_forOtherName;
};
CTempFolder* CurlUtilTls::s_folder = nullptr;
TestTlsFiles CurlUtilTls::s_forAddress;
TestTlsFiles CurlUtilTls::s_forOtherName;

TEST_F(CurlUtilTls, VerifiesPeerAndHostUnlessHttpSSLSaysNo)
{
    struct Case {
        const char* name;
        const TestTlsFiles* server;
        std::string ssl;
        bool trustServerCertificate; // its certificate is the CA file, given relative to the program folder
        bool verifies;               // also what GetSSLFlag reports
        bool ok;
    };
    // Verification is switched off by a clear no, in any case and in the forms "False", "off" and
    // "0". An empty or unknown value keeps it on, so a typing error cannot disable it.
    const Case cases[] = {
        {"self-signed, no CA file", &s_forAddress, "true", false, true, false},
        {"self-signed, trusted", &s_forAddress, "true", true, true, true},
        {"trusted, wrong host name", &s_forOtherName, "true", true, true, false},
        {"empty value still verifies", &s_forAddress, "", false, true, false},
        {"unknown value still verifies", &s_forAddress, "maybe", false, true, false},
        {"verification off", &s_forOtherName, "False", false, false, true},
        {"off", &s_forOtherName, "off", false, false, true},
        {"0", &s_forOtherName, "0", false, false, true},
    };
    for (const Case& c : cases) {
        ClientSettings settings;
        settings.ssl = c.ssl;
        if (c.trustServerCertificate)
            settings.caFile = "trusted.pem";
        CClientAgainstServer fixture([](const TestRequest& request) { return Reply(200, "secure-" + request.body); },
                                     c.server, settings);
        // The client exists before this copy is made, so the CA file has to be read no earlier
        // than the first transfer. The copy is made in each case, which also shows that the file
        // has no effect unless the settings name it.
        boost::filesystem::copy_file(c.server->certificate, fixture.folder.File("trusted.pem"));
        EXPECT_EQ(fixture.client->GetSSLFlag(), c.verifies) << c.name;
        std::string first, second;
        EXPECT_EQ(fixture.Post("1", first), c.ok) << c.name;
        if (!c.ok) {
            // An unknown issuer and a wrong host name end in the same libcurl error, so one
            // comparison serves all failing cases.
            EXPECT_EQ(first, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)) << c.name;
            continue;
        }
        EXPECT_EQ(first, "secure-1") << c.name;
        EXPECT_TRUE(fixture.Post("2", second)) << c.name;
        EXPECT_EQ(fixture.server.Connections(), 1u) << c.name << ": one handshake for both requests";
    }
    // The fallback to verification must not be silent: the log names the value that was not
    // understood.
    EXPECT_NE(ReadProcessLog().find("CCurl_Util::ReadSettings::HttpSSL \"maybe\" is not a yes/no value; "
                                    "certificates are verified"),
              std::string::npos);
}
