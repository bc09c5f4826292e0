// The language database update against a file server on loopback: what it says after fetching,
// and which file it names, and why, when a fetch fails.

#include "login/CLanguageDatabaseUpdate.h"

#include "NetTestSupport.h"
#include "TestHttpServer.h"
#include "config/UiText.h"
#include "net/CCurl_Util.h"

#include <boost/filesystem.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace fs = boost::filesystem;

namespace {

// The closing slash is needed, because the server and the final file comparison append relative
// paths without adding one.
const std::string kServed = ORRINDALE_SOURCE_DIR "/server-data/";

// Our endpoint's error page for a file it does not have.
const std::string kNoSuchFilePage = "<!DOCTYPE html>\n<html>\n<head><title>404 Not found</title></head>\n<body>\n"
                                    "<h1>Not found</h1>\n<div id=\"container\">\n<p>No such file.</p>\n</div>\n"
                                    "</body>\n</html>\n";

// Drops a slash that directly follows one already kept, so "//Fennick//a.ini" becomes
// "/Fennick/a.ini". The server folder address has a doubled slash while the reply map and the
// prefix check use single ones, so without this neither would match a request.
std::string Collapsed(const std::string& target)
{
    std::string path;
    for (char c : target)
        if (!(c == '/' && !path.empty() && path.back() == '/'))
            path += c;
    return path;
}

// The language database of server-data, served below /Fennick; replies can be replaced per file.
class CLanguageServer {
public:
    CLanguageServer()
        : m_server([this](const TestRequest& request) {
              // Pairs with the lock in Replace(), since the test writes the map that is read here
              // while a request is answered.
              std::lock_guard<std::mutex> lock(m_lock);
              // The map is asked before the disk, so a replaced path gets its replacement even
              // when the file exists in server-data.
              const auto replaced = m_replies.find(Collapsed(request.target));
              if (replaced != m_replies.end())
                  return replaced->second;
              TestReply reply;
              const std::string prefix = "/Fennick/";
              const std::string path = Collapsed(request.target);
              // substr() throws when its start lies past the end. For the target "/" the start is
              // cut from 9 to 1, the remainder is empty, and the prefix check below answers 404.
              const std::string file = kServed + path.substr(std::min(path.size(), prefix.size()));
              if (path.rfind(prefix, 0) != 0 || !fs::is_regular_file(file)) {
                  reply.status = 404;
                  reply.body = kNoSuchFilePage;
                  reply.contentType = "text/html; charset=utf-8";
              } else {
                  reply.body = CTempFolder::Read(file);
              }
              return reply;
          })
    {
    }

    std::string ServerFolder() const { return m_server.BaseUrl() + "//Fennick"; }
    // The path must be written with single slashes and the /Fennick prefix, because it is compared
    // with the collapsed target. A second call for the same path overwrites the first.
    void Replace(const std::string& path, TestReply reply)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_replies[path] = std::move(reply);
    }

private:
    std::mutex m_lock;
    std::map<std::string, TestReply> m_replies;
    // Declared last, so that the lock and the map exist before the server can call its handler,
    // and outlive it on destruction.
    CTestHttpServer m_server;
};

// Stands in for the window's choice widget and keeps the names added since the last Clear(), so a
// list filled twice would not be counted twice.
class CNamesChoice : public ILanguageChoice {
public:
    void Clear() override { names.clear(); }
    void Add(const std::string& name) override { names.push_back(name); }
    void Select(int) override {}
    std::vector<std::string> names;
};

// Gives the same status and page as the server's own branch for a missing file, so a replaced file
// looks to the client just like an absent one.
TestReply NotFound()
{
    TestReply reply;
    reply.status = 404;
    reply.body = kNoSuchFilePage;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

TestReply Dropped()
{
    TestReply reply;
    reply.drop = true;
    return reply;
}

TestReply Body(const std::string& body)
{
    TestReply reply;
    reply.body = body;
    return reply;
}

} // namespace

// Runs one update per table row. A row passes when success or failure matches its list of
// fragments, the fragments are all found in the message, and the message holds no markup.
TEST(LanguageDatabaseUpdate, SaysWhatItFetchedOrWhichFileFailedAndWhy)
{
    const std::string list = "/Fennick/UserAppLanguage/UserAppLanguage.json";
    struct Case {
        const char* name;
        std::function<void(CLanguageServer&)> change;
        std::vector<std::string> said; // all in the message; empty: the update succeeds
    };
    const Case cases[] = {
        {"everything served", [](CLanguageServer&) {}, {}},
        {"a language file the server does not have",
         [](CLanguageServer& s) { s.Replace("/Fennick/UserAppLanguage/ru-RU/tallowpine_addressbook.ini", NotFound()); },
         {"The language file UserAppLanguage/ru-RU/tallowpine_addressbook.ini named in UserAppLanguage.json",
          "/Fennick", "\nNo such file.\n"}},
        {"a language file whose connection drops",
         [](CLanguageServer& s) { s.Replace("/Fennick/UserAppLanguage/hi-IN/tallowpine_addressbook.ini", Dropped()); },
         {"UserAppLanguage/hi-IN/tallowpine_addressbook.ini", "the server could not be reached"}},
        {"a list that is not JSON", [&list](CLanguageServer& s) { s.Replace(list, Body("{\"UserAppLanguage\": [")); },
         {"The language list UserAppLanguage.json from ", "is not a valid language list"}},
        {"a list naming a file outside the program folder",
         [&list](CLanguageServer& s) {
             // This is well-formed JSON, so it is the content that is refused. The raw string
             // holds two backslashes, which JSON reads as one, giving the folder "..\out". The
             // expected text is the same as for broken JSON.
             s.Replace(list, Body(R"({"UserAppLanguage": [{"name": "X", "code": "xx", "Localfolder": "..\\out",
                                     "Remotefolder": "r", "langfileName": "x.ini"}]})"));
         },
         {"is not a valid language list"}},
        {"a list the server does not have", [&list](CLanguageServer& s) { s.Replace(list, NotFound()); },
         {"The language list UserAppLanguage.json could not be downloaded from", "(No such file.)"}},
    };
    for (const Case& c : cases) {
        // The folder comes before the reread of the texts, so a language chosen by an earlier test
        // does not change the English fragments expected here. Each row has its own folder and
        // server, so files fetched by one row cannot satisfy the next.
        CProgramFolderForTest program;
        uitext::UseLanguageInForce();
        CLanguageServer server;
        c.change(server);
        CCurl_Util downloader;
        CLanguageList languages(downloader);
        CLanguageDatabaseUpdate update(languages, downloader);
        CNamesChoice choice;
        std::string error;
        // The local folder is given with a backslash, yet the files are looked for further down
        // under "Window_apps_database/UserAppLanguage", so the update has to treat the backslash
        // as a folder separator.
        const bool ok = update.FetchLanguageDatabase(server.ServerFolder(), "Window_apps_database\\UserAppLanguage",
                                                     "UserAppLanguage", "UserAppLanguage.json",
                                                     "UserAppLanguage.json", &choice, error);
        EXPECT_EQ(ok, c.said.empty()) << c.name << ": " << error;
        for (const std::string& part : c.said)
            EXPECT_NE(error.find(part), std::string::npos) << c.name << ": " << error;
        // The error pages served here are HTML. A "<" in the message would mean that a page was
        // passed on without being reduced to its text.
        EXPECT_EQ(error.find('<'), std::string::npos) << c.name << ": " << error;
        if (!ok)
            continue;
        EXPECT_EQ(update.Report(), "Fetched 3 language files: English (US), Hindi (हिन्दी), Russian (Русский).");
        EXPECT_EQ(choice.names.size(), 3u) << c.name;
        EXPECT_EQ(languages.Languages().size(), 3u) << c.name;
        for (const char* code : {"en-US", "hi-IN", "ru-RU"}) {
            const std::string file = "UserAppLanguage/" + std::string(code) + "/tallowpine_addressbook.ini";
            // Compares the stored file with the served one in full, so a cut or converted download
            // fails even though the report counts three files.
            EXPECT_EQ(CTempFolder::Read(program.File("Window_apps_database/" + file)),
                      CTempFolder::Read(kServed + file))
                << code;
        }
    }
}

// Checks the reduction of a server's answer to one short line, without any network.
TEST(LanguageDatabaseUpdate, ReadableReasons)
{
    const std::string cyrillic = "\xD0\x96"; // one letter, two bytes
    struct Case {
        std::string answer;
        std::string expected;
    };
    // The first page has a paragraph, and only that is kept; the second has none, so its heading
    // and remaining text are joined. In the last row kMaxReason - 1 letters leave one byte free,
    // but the Cyrillic letter needs two, so it is dropped whole and the cut does not split a UTF-8
    // sequence.
    const Case cases[] = {
        {kNoSuchFilePage, "No such file."},
        {"<html><body><h1>404 Not Found</h1>\n<hr>nginx</body></html>", "404 Not Found nginx"},
        {"  plain\r\n\ttext  ", "plain text"},
        {"", ""},
        {std::string(500, 'x'), std::string(CLanguageDatabaseUpdate::kMaxReason, 'x') + "..."},
        {std::string(CLanguageDatabaseUpdate::kMaxReason - 1, 'a') + cyrillic + "tail",
         std::string(CLanguageDatabaseUpdate::kMaxReason - 1, 'a') + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLanguageDatabaseUpdate::ReadableReason(c.answer), c.expected) << c.answer.substr(0, 80);
}
