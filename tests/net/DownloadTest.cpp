/*
 * Downloads files through CCurl_Util from an HTTP server that runs inside the test process. Each
 * test builds a CFileLocation, which writes the client settings for its server and then creates
 * the client; a request goes from the client to the server's handler, which looks the target up in
 * a map. The tests compare the returned flag, the error text, the local file and the requests the
 * server recorded.
 */
#include "net/CCurl_Util.h"

#include "NetTestSupport.h"
#include "TestHttpServer.h"

#include <boost/filesystem.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace {

const std::string kNotFoundPage = "<html><body><div id=\"container\"><p>No such file</p></div></body></html>";

// A file location on a test server: known targets answer with their content, others with a 404 page.
struct CFileLocation {
    // The handler reads m_files on the server's threads. Because m_files is declared before
    // server, it is built before the first request and destroyed after those threads have been
    // joined.
    explicit CFileLocation(std::map<std::string, std::string> files)
        : m_files(std::move(files)), server([this](const TestRequest& request) {
              TestReply reply;
              auto found = m_files.find(request.target);
              if (found == m_files.end()) {
                  reply.status = 404;
                  reply.body = kNotFoundPage;
                  reply.contentType = "text/html";
              } else {
                  reply.body = found->second;
              }
              return reply;
          })
    {
        ClientSettings settings;
        settings.httpURL = server.BaseUrl();
        settings.dataFolder = "/files";
        WriteClientSettings(folder.Path(), settings);
        client = std::make_unique<CCurl_Util>();
    }

    std::map<std::string, std::string> m_files;
    CProgramFolderForTest folder;
    CTestHttpServer server;
    std::unique_ptr<CCurl_Util> client;
};

} // namespace

TEST(Download, WritesTheReceivedBytesUnchanged)
{
    std::string binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    // The length is given because the text holds a null byte, where a plain append would stop
    // after 3 characters. The 8 are the 7 written characters plus the literal's own terminating
    // null, which makes 264 bytes in all.
    binary.append("\r\n\n\0end", 8);
    CFileLocation location({{"/files/lang.ini", binary}, {"/files/empty.ini", ""}});
    struct Case {
        const char* remote;
        std::string expected;
    };
    const Case cases[] = {{"/lang.ini", binary}, {"/empty.ini", ""}};
    for (const Case& c : cases) {
        const std::string local = location.folder.File("out.ini");
        // The temporary stream closes at the end of this statement, so the old text is on disk
        // before the download starts. The empty file then shows whether old content is really cut
        // away.
        std::ofstream(local, std::ios::binary) << "previous content that must go";
        std::string error = "stale";
        EXPECT_TRUE(location.client->DownloadDataFile(5000, true, "", c.remote, local, error)) << c.remote;
        EXPECT_EQ(error, "");
        EXPECT_EQ(CTempFolder::Read(local), c.expected) << c.remote;
    }
}

TEST(Download, AServerFolderReplacesTheFileLocationForLaterDownloads)
{
    CFileLocation location({{"/files/a.ini", "a"}, {"/other//b.ini", "b"}, {"/other/c.ini", "c"}});
    const std::string other = location.server.BaseUrl() + "/other";
    struct Case {
        std::string serverFolder;
        const char* remote;
        const char* target;
    };
    // The order matters: the second row switches the client to /other, and the third, which gives
    // no folder, must still go there. The handler matches targets exactly, so the double slash is
    // part of the key.
    const Case cases[] = {
        {"", "/a.ini", "/files/a.ini"},
        {other, "b.ini", "/other//b.ini"},
        {"", "/c.ini", "/other/c.ini"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string local = location.folder.File("x.ini");
        EXPECT_TRUE(location.client->DownloadDataFile(5000, true, c.serverFolder, c.remote, local, error)) << c.target;
        EXPECT_EQ(location.server.Requests().back().target, c.target);
        EXPECT_EQ(location.server.Requests().back().method, "GET");
    }
    EXPECT_EQ(location.client->GetDataBaseURL(), other);
    // All three downloads must share one kept-alive connection, even across the change of folder.
    EXPECT_EQ(location.server.Connections(), 1u);
}

TEST(Download, FailuresLeaveTheLocalFileAloneAndSayWhy)
{
    CFileLocation location(std::map<std::string, std::string>{{"/files/a.ini", "content"}});
    const std::string local = location.folder.File("kept.ini");
    std::ofstream(local) << "kept";
    std::string error;

    EXPECT_FALSE(location.client->DownloadDataFile(5000, true, "", "/missing.ini", local, error));
    EXPECT_EQ(error, kNotFoundPage) << "the whole page, no error text extraction";
    EXPECT_EQ(CTempFolder::Read(local), "kept");

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(FreeLoopbackPort());
    // No answer arrives in this case, so there is no page to hand back, and the old text must be
    // gone all the same.
    error = "stale";
    EXPECT_FALSE(location.client->HttpFileDownLoad(5000, true, nowhere + "/a.ini", local, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(CTempFolder::Read(local), "kept");

    // Received, but the local folder does not exist: a failure, not the success of a lost file.
    error.clear();
    const std::string unwritable = location.folder.File("no-such-folder/a.ini");
    EXPECT_FALSE(location.client->HttpFileDownLoad(5000, true, location.server.BaseUrl() + "/files/a.ini",
                                                   unwritable, error));
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(error.rfind("Cannot write the downloaded file '" + unwritable + "': ", 0), 0u) << error;
    EXPECT_FALSE(boost::filesystem::exists(unwritable));
}
