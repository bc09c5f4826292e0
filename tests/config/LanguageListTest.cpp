/*
 * Checks how CLanguageList turns a JSON list of languages into a filled choice control, a stored
 * language code and downloaded text files. The loader tests build a program folder, write a list
 * into it, load it and then look at what is left behind: the recorded control, the recorded
 * requests, the warnings on stderr, the directories and AppConfig.ini. That settings file links
 * storing to loading, as ChooseLanguage writes the code there and the next LoadLanguageList looks
 * it up in the list. One test replaces the recorder with CCurl_Util talking to a test HTTP server,
 * and the last covers only the toolkit control.
 */
#include "config/CLanguageList.h"

#include "TestHttpServer.h"
#include "config/CFltkLanguageChoice.h"
#include "config/CIniFileAccess.h"
#include "net/CCurl_Util.h"
#include "support/ProgramFolderForTest.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

// The constructor makes the UserAppLanguage directory up front, so that WriteList has a place for
// its file. Tests construct this before the list under test, because loading already depends on
// the folder and its settings. The unnamed namespace lets UiTextCatalogTest.cpp define a different
// CProgramFolder without a clash.
struct CProgramFolder {
    CProgramFolder() { fs::create_directories(temp.File("Window_apps_database/UserAppLanguage")); }
    std::string WriteList(const std::string& json) const
    {
        return temp.Write("Window_apps_database/UserAppLanguage/UserAppLanguage.json", json);
    }
    void StoreCode(const std::string& code) const
    {
        if (code.empty())
            return; // a fresh installation: no code stored yet
        CIniFileAccess::GetInstance().WriteValue(temp.File("AppConfig.ini"), "LANG_TEXT", "tallowpine_addressbook", code);
    }
    CProgramFolderForTest temp;
};

// Records what the loader does to the choice control.
class CRecordingChoice : public ILanguageChoice {
public:
    // Goes back to -2 and not to -1, because -1 is a value the loader passes on purpose: a stored
    // code that the list lacks must arrive as Select(-1), while a loader that skipped Select would
    // leave -2 and fail the comparison.
    void Clear() override { names.clear(), selected = -2; }
    void Add(const std::string& name) override { names.push_back(name); }
    void Select(int index) override { selected = index; }
    std::vector<std::string> names;
    int selected = -2; // -2: never selected
};

// Records download requests; fails those whose remote path contains "fail".
class CRecordingDownloader : public IDataFileDownloader {
public:
    // Writes no file, so tests using it can check requests and directories but not downloaded
    // contents. The outcome depends on remotePath alone: an entry whose remote folder is "fail"
    // loses its download while the entries around it succeed.
    bool DownloadDataFile(int32_t timeLimit, bool, const std::string& serverFolder, const std::string& remotePath,
                          const std::string& localPath, std::string& error) override
    {
        // Time limit, server folder, remote path and local path go into one string, so a single
        // comparison covers all four; changing this layout breaks the expected text in
        // EmptyFoldersStayInsideTheProgramFolder.
        calls.push_back(std::to_string(timeLimit) + " " + serverFolder + " " + remotePath + " -> " + localPath);
        error = remotePath.find("fail") == std::string::npos ? "" : "Not Found";
        return error.empty();
    }
    std::vector<std::string> calls;
};

// The arguments are pasted in without escaping, so callers pass text that is already valid inside
// a JSON string. That is how control characters get in: "en\\n[S]" in C++ is a backslash and an n
// in the file, and a real line break only once the JSON is parsed.
std::string Entry(const std::string& name, const std::string& code, const std::string& local,
                  const std::string& remote = "lang", const std::string& file = "tallowpine_addressbook.ini")
{
    return "{\"name\":\"" + name + "\",\"code\":\"" + code + "\",\"Localfolder\":\"" + local +
           "\",\"Remotefolder\":\"" + remote + "\",\"langfileName\":\"" + file + "\",\"extra\":\"ignored\"}";
}

// Always closes the array and the object, which is why the truncated lists in the tests are
// written out by hand.
std::string List(const std::vector<std::string>& entries)
{
    std::string json = "{\"UserAppLanguage\":[";
    for (size_t i = 0; i < entries.size(); ++i)
        json += (i ? "," : "") + entries[i];
    return json + "]}";
}

// Four backslashes here are two in the JSON file and one in the parsed folder name, so the entry
// arrives with backslash separators. The first test then expects the directory under the same name
// written with forward slashes.
const std::string kEnglish = Entry("English", "en-US", "Window_apps_database\\\\UserAppLanguage\\\\en-US");
const std::string kHindi = Entry("Hindi", "hi-IN", "Window_apps_database\\\\UserAppLanguage\\\\hi-IN");

} // namespace

TEST(LanguageList, FillsTheChoiceAndSelectsTheCodeInForce)
{
    struct Case {
        const char* stored;
        int selected;
        int chosen;
    };
    // Without a stored code the default language is shown chosen, but none counts as chosen.
    const Case cases[] = {{"hi-IN", 1, 1}, {"en-US", 0, 0}, {"fr-FR", -1, -1}, {"", 0, -1}};
    // A new folder for each case keeps a code stored by one case from being read by the next,
    // which matters most for the last case, where nothing may be stored.
    for (const Case& c : cases) {
        CProgramFolder folder;
        folder.StoreCode(c.stored);
        const std::string json = folder.WriteList(List({kEnglish, kHindi}));
        CRecordingDownloader downloader;
        CLanguageList list(downloader);
        CRecordingChoice choice;
        // The load has to clear the control before it adds names; otherwise this entry would come
        // first and shift the indexes passed to Select.
        choice.names = {"left over"};
        ASSERT_TRUE(list.LoadLanguageList("", json, false, &choice)) << c.stored;
        EXPECT_EQ(choice.names, (std::vector<std::string>{"English", "Hindi"}));
        EXPECT_EQ(choice.selected, c.selected) << c.stored;
        EXPECT_EQ(list.ChosenEntry(), c.chosen) << c.stored;
        EXPECT_EQ(list.Languages(), (std::vector<std::pair<std::string, std::string>>{{"English", "en-US"},
                                                                                     {"Hindi", "hi-IN"}}));
        EXPECT_TRUE(list.IsLanguageDbLoaded());
        // The entry's local folder is created by loading alone, even with downloading switched
        // off.
        EXPECT_TRUE(fs::is_directory(folder.temp.File("Window_apps_database/UserAppLanguage/hi-IN")));
        EXPECT_TRUE(downloader.calls.empty());
    }
}

TEST(LanguageList, ChoosingANameStoresItsCode)
{
    CProgramFolder folder;
    CRecordingDownloader downloader;
    CLanguageList list(downloader);
    const std::string json = folder.WriteList(List({kEnglish, kHindi}));
    // The control is optional: with nullptr the list still loads and can be chosen from.
    ASSERT_TRUE(list.LoadLanguageList("", json, false, nullptr));
    EXPECT_EQ(list.ChosenEntry(), -1);
    EXPECT_TRUE(list.ChooseLanguage("Hindi"));
    // An unknown name is refused and must leave the stored code alone, so the settings still hold
    // "hi-IN" from the call before.
    EXPECT_FALSE(list.ChooseLanguage("Klingon"));
    EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(folder.temp.File("AppConfig.ini"), "LANG_TEXT",
                                                      "tallowpine_addressbook"),
              "hi-IN");
    // Loading again picks up the code that ChooseLanguage stored: "hi-IN" belongs to the second
    // entry, so the chosen index goes from -1 to 1.
    ASSERT_TRUE(list.LoadLanguageList("", json, false, nullptr));
    EXPECT_EQ(list.ChosenEntry(), 1);
    // A failed load forgets the earlier choice with the earlier list.
    EXPECT_FALSE(list.LoadLanguageList("", folder.WriteList("{\"UserAppLanguage\":["), false, nullptr));
    EXPECT_EQ(list.ChosenEntry(), -1);
}

// Entries are taken in order, and a bad one ends the load with false without dropping those before
// it. With kEnglish followed by an entry that has no code, one name stays in the control, one
// language stays in the list, and IsLanguageDbLoaded is still true. Callers therefore can't read a
// false result as an empty list.
TEST(LanguageList, RefusesBrokenListsAndNamesThatLeaveTheProgramFolder)
{
    struct Case {
        const char* name;
        std::string json; // empty: no file at all
        bool download;
        std::vector<std::string> kept; // names loaded before the failure
        const char* warning;
    };
    // Cases about the remote folder or the file name load with downloading on, since those names
    // matter only for a request. In "download fails" the first entry asks for "lang" and succeeds,
    // the second asks for "fail", so the recorder answers "Not Found" and that text must end up in
    // the warning behind the file name.
    const Case cases[] = {
        {"missing file", "", false, {}, ""},
        {"not json", "{\"UserAppLanguage\":[", false, {}, "Error parsing JSON file '"},
        {"no array", "{\"Languages\":[]}", false, {}, "An unexpected error occurred: "},
        {"no code", List({kEnglish, "{\"name\":\"x\",\"Localfolder\":\"x\"}"}), false, {"English"},
         "An unexpected error occurred: "},
        {"parent folder", List({Entry("Evil", "ev", "Window_apps_database/../../outside")}), false, {},
         "An unexpected error occurred: Localfolder: Refused path"},
        {"absolute folder", List({Entry("Evil", "ev", "/tmp/orrindale-evil")}), false, {},
         "An unexpected error occurred: Localfolder: Refused path"},
        {"code with separators", List({Entry("Evil", "../x", "ok")}), false, {}, "An unexpected error occurred: "},
        {"code with a line break", List({kEnglish, Entry("Evil", "en\\n[HTTP_SERVER]\\nHttpSSL=false", "ok")}),
         false, {"English"}, "An unexpected error occurred: code: Refused language code"},
        {"code with a space", List({Entry("Evil", "en US", "ok")}), false, {}, "An unexpected error occurred: code: "},
        {"folder with a line break", List({Entry("Evil", "ev", "ok\\r\\n[S]")}), false, {},
         "An unexpected error occurred: Localfolder: Refused path: it holds a control character"},
        {"file name with a tab", List({Entry("Evil", "ev", "ok", "lang", "en\\t.ini")}), true, {},
         "An unexpected error occurred: langfileName: Refused path: it holds a control character"},
        {"remote folder with a line break", List({Entry("Evil", "ev", "ok", "lang\\nx")}), true, {},
         "An unexpected error occurred: Remotefolder: Refused path: it holds a control character"},
        {"remote parent", List({Entry("Evil", "ev", "ok", "../secret")}), true, {},
         "An unexpected error occurred: Remotefolder: Refused path"},
        {"file name parent", List({Entry("Evil", "ev", "ok", "lang", "..\\\\..\\\\AppConfig.ini")}), true, {},
         "An unexpected error occurred: langfileName: Refused path"},
        {"download fails", List({kEnglish, Entry("Hindi", "hi-IN", "hi", "fail")}), true, {"English"},
         "Language file 'tallowpine_addressbook.ini' not downloaded: Not Found"},
    };
    for (const Case& c : cases) {
        CProgramFolder folder;
        const std::string json = c.json.empty() ? folder.temp.File("none.json") : folder.WriteList(c.json);
        CRecordingDownloader downloader;
        CLanguageList list(downloader);
        CRecordingChoice choice;
        // Capturing has to end before the next case begins, because googletest allows only one
        // stderr capture at a time.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(list.LoadLanguageList("http://server/data", json, c.download, &choice)) << c.name;
        const std::string warnings = testing::internal::GetCapturedStderr();
        // rfind with position 0 matches only at the start, so the warning is compared as a prefix.
        // The empty text of the missing file case matches whatever was printed.
        EXPECT_EQ(warnings.rfind(c.warning, 0), 0u) << c.name << ": " << warnings;
        EXPECT_EQ(choice.names, c.kept) << c.name;
        EXPECT_EQ(list.Languages().size(), c.kept.size()) << c.name;
        EXPECT_EQ(list.IsLanguageDbLoaded(), !c.kept.empty()) << c.name;
        // A refused name must not get as far as a request, so no recorded call may hold a parent
        // step in its remote or local path.
        for (const std::string& call : downloader.calls)
            EXPECT_EQ(call.find(".."), std::string::npos) << c.name;
    }
    EXPECT_FALSE(fs::exists("/tmp/orrindale-evil"));
}

// A code from a downloaded list ends up in AppConfig.ini: one that would add lines there is refused and
// cannot be chosen.
TEST(LanguageList, ACodeWithALineBreakNeverReachesTheSettings)
{
    CProgramFolder folder;
    folder.StoreCode("en-US");
    const std::string settings = folder.temp.File("AppConfig.ini");
    // Taken after StoreCode, so the later comparison covers the whole file byte for byte,
    // including lines that a code might have added.
    const std::string before = CTempFolder::Read(settings);
    CRecordingDownloader downloader;
    CLanguageList list(downloader);
    const std::string json = folder.WriteList(
        List({kEnglish, Entry("Evil", "hi\\n[HTTP_SERVER]\\nHttpSSL=false", "Window_apps_database")}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(list.LoadLanguageList("", json, false, nullptr));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(list.ChooseLanguage("Evil"));
    // English has the code that is already stored, so choosing it must leave the file identical to
    // the copy read before.
    EXPECT_TRUE(list.ChooseLanguage("English"));
    EXPECT_EQ(CTempFolder::Read(settings), before);
    // ReadValue answers "Error" for a key that is not there, so this shows that no HTTP_SERVER
    // section was added.
    EXPECT_EQ(CIniFileAccess::GetInstance().ReadValue(settings, "HTTP_SERVER", "HttpSSL"), "Error");
}

// A list nested deeper than any real one is refused before it is parsed; brackets in a string do not count.
TEST(LanguageList, DeeplyNestedListsAreRefusedWithoutCrashing)
{
    struct Case {
        const char* name;
        std::string json;
        bool loaded;
    };
    // The first three texts are also broken JSON, so a false result alone would not show which
    // check refused them; the warning about 64 levels does. The last case has just as many
    // brackets, but inside a string, and must load.
    const Case cases[] = {
        {"100000 arrays", std::string(100000, '['), false},
        {"100000 objects", [] {
             std::string text;
             for (int i = 0; i < 100000; ++i)
                 text += "{\"a\":";
             return text;
         }(), false},
        {"deep list inside the array", "{\"UserAppLanguage\":[" + kEnglish + "," + std::string(100000, '[') + "]}", false},
        {"brackets inside a name", List({Entry(std::string(100000, '['), "en-US", "Window_apps_database")}), true},
    };
    for (const Case& c : cases) {
        CProgramFolder folder;
        CRecordingDownloader downloader;
        CLanguageList list(downloader);
        testing::internal::CaptureStderr();
        EXPECT_EQ(list.LoadLanguageList("", folder.WriteList(c.json), false, nullptr), c.loaded) << c.name;
        const std::string warnings = testing::internal::GetCapturedStderr();
        // Even kEnglish in front of the deep part is not kept, unlike a bad entry in an otherwise
        // readable list, because the refusal comes before any entry is taken.
        EXPECT_EQ(list.Languages().size(), c.loaded ? 1u : 0u) << c.name;
        if (!c.loaded) {
            EXPECT_NE(warnings.find("deeper than 64 levels"), std::string::npos) << c.name << ": " << warnings;
        }
    }
}

// An empty local folder is the program folder, an empty remote folder the server folder (the request
// "//en.ini" below it); names that lead elsewhere stay refused.
TEST(LanguageList, EmptyFoldersStayInsideTheProgramFolder)
{
    struct Case {
        const char* name;
        std::string local, remote, file;
        const char* request; // nullptr: the list is refused
        const char* target;  // appended to the program folder
    };
    // The request is the remote folder, "//" and the file name; the target is "/", the local
    // folder, "/" and the file name. Empty parts leave their slashes behind: an empty local folder
    // gives "//en.ini", and "." gives "/./en.ini". An empty folder is accepted, but an empty file
    // name is not.
    const Case cases[] = {
        {"empty local folder", "", "lang", "en.ini", "lang//en.ini", "//en.ini"},
        {"empty remote folder", "Window_apps_database/en", "", "en.ini", "//en.ini", "/Window_apps_database/en/en.ini"},
        {"both empty", "", "", "en.ini", "//en.ini", "//en.ini"},
        {"current folders", ".", ".", "en.ini", ".//en.ini", "/./en.ini"},
        {"empty file name", "", "", "", nullptr, nullptr},
        {"local parent", "..", "", "en.ini", nullptr, nullptr},
        {"local absolute", "/tmp", "", "en.ini", nullptr, nullptr},
        {"remote parent", "", "..", "en.ini", nullptr, nullptr},
        {"remote parent further down", "", "lang/../..", "en.ini", nullptr, nullptr},
        {"remote absolute", "", "/etc", "en.ini", nullptr, nullptr},
        {"remote drive", "", "C:/lang", "en.ini", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        CProgramFolder folder;
        const std::string json = folder.WriteList(List({Entry("English", "en-US", c.local, c.remote, c.file)}));
        CRecordingDownloader downloader;
        CLanguageList list(downloader);
        testing::internal::CaptureStderr();
        const bool loaded = list.LoadLanguageList("http://server/data", json, true, nullptr);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, c.request != nullptr) << c.name << ": " << warnings;
        // Refused cases have no target either, so they must leave the loop here, before the null
        // pointer would be appended to a string.
        if (!c.request) {
            EXPECT_EQ(warnings.rfind("An unexpected error occurred: ", 0), 0u) << c.name << ": " << warnings;
            EXPECT_TRUE(downloader.calls.empty()) << c.name;
            continue;
        }
        const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
        ASSERT_EQ(downloader.calls.size(), 1u) << c.name;
        EXPECT_EQ(downloader.calls[0],
                  std::string("5000 http://server/data ") + c.request + " -> " + appFolder + c.target)
            << c.name;
        // The recorder writes no file, so the check uses the directory above the target. canonical
        // resolves "." and links but throws for a path that does not exist, hence the assertion in
        // front of it.
        const fs::path into = fs::path(appFolder + c.target).parent_path();
        ASSERT_TRUE(fs::is_directory(into)) << c.name;
        EXPECT_EQ(fs::canonical(into).string().rfind(fs::canonical(appFolder).string(), 0), 0u) << c.name;
    }
}

TEST(LanguageList, DownloadsEachLanguageFileIntoItsFolder)
{
    CProgramFolder folder;
    // Keys are full request targets, with the double slashes that joining server folder, remote
    // folder and file name produces. The map is sorted, so begin() is the en-US file and rbegin()
    // the hi-IN file in the checks below. It is declared before the server because the handler
    // refers to it.
    const std::map<std::string, std::string> files = {
        {"/data//UserAppLanguage/en-US//tallowpine_addressbook.ini", "[GUI_TEXT]\nNew=Add New\n"},
        {"/data//UserAppLanguage/hi-IN//tallowpine_addressbook.ini", "[GUI_TEXT]\nNew=\\E0\\A4\\A8\\E0\\A4\\AF\n"},
    };
    // Any other target gets a 404, so a wrongly joined path makes the load fail.
    CTestHttpServer server([&](const TestRequest& request) {
        TestReply reply;
        auto found = files.find(request.target);
        reply.status = found == files.end() ? 404 : 200;
        reply.body = found == files.end() ? "missing" : found->second;
        return reply;
    });
    const std::string json = folder.WriteList(
        List({Entry("English", "en-US", "Window_apps_database\\\\UserAppLanguage\\\\en-US", "UserAppLanguage/en-US"),
              Entry("Hindi", "hi-IN", "Window_apps_database\\\\UserAppLanguage\\\\hi-IN", "UserAppLanguage/hi-IN")}));
    CCurl_Util client;
    CLanguageList list(client);
    ASSERT_TRUE(list.LoadLanguageList(server.BaseUrl() + "/data", json, true, nullptr));
    EXPECT_EQ(CTempFolder::Read(folder.temp.File("Window_apps_database/UserAppLanguage/en-US/tallowpine_addressbook.ini")),
              files.begin()->second);
    EXPECT_EQ(CTempFolder::Read(folder.temp.File("Window_apps_database/UserAppLanguage/hi-IN/tallowpine_addressbook.ini")),
              files.rbegin()->second);
    // One request for each entry: no retry and no extra probe.
    EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(LanguageList, TheToolkitChoiceShowsNamesAsWritten)
{
    Fl_Choice widget(0, 0, 100, 20);
    CFltkLanguageChoice choice(widget);
    choice.Add("English");
    // FLTK's own add would read the slash as a submenu separator; the name has to stay a single
    // item.
    choice.Add("Hindi/\xE0\xA4\xB9");
    choice.Add("R&D \\ Test");
    ASSERT_EQ(widget.size(), 4); // three items and the terminator
    EXPECT_STREQ(widget.text(1), "Hindi/\xE0\xA4\xB9");
    // FLTK labels use "&" to mark a shortcut and "&&" for a plain ampersand, so the stored label
    // is doubled to show "R&D". The backslash stays single.
    EXPECT_STREQ(widget.text(2), "R&&D \\ Test");
    choice.Select(2);
    EXPECT_EQ(widget.value(), 2);
    choice.Select(-1);
    EXPECT_EQ(widget.value(), -1);
    choice.Clear();
    EXPECT_EQ(widget.size(), 0);
}
