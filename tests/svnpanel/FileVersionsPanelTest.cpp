// The file versions panel on a real X server against a real svnserve on loopback: its widgets,
// the trees from the account's configuration, the history grid and the four buttons.

// gtest first: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "LoginTestSupport.h"
#include "config/UiText.h"
#include "security/CWin32Crypto.h"
#include "security/Cipher.h"
#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"
#include "support/SvnServer.h"
#include "svn/CSVNUtil.h"
#include "svnpanel/CSVNClientTabView.h"
#include "svnpanel/CSubVersionClient.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Tree.H>
#include <FL/fl_draw.H>
#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <memory>

namespace fs = boost::filesystem;

namespace {

// The account's configuration: the served repository with the plain folder Documents (notes.txt
// at its top, plan.txt in "sub") and the protected folder Private (default pass phrase).
std::string Configuration(const CSvnServeRepository& repository)
{
    const std::string url = repository.Url();
    return R"([{"SERVER":"SVN","ACTIVE":"srv-1","REMOTESERVERS":[{"UUID":"srv-1","URL":"127.0.0.1","PORT":"3690",)"
           R"("USER":")" + repository.User() + R"(","PASSWORD":")" + repository.Password() + R"(","SECURE":"NO",)"
           R"("Folders":[{"FOLDER_NAME":"Documents","FOLDER_URL":")" + url + R"(/Documents","SECURE":"NO",)"
           R"("SECURE_CODE":"NO","Files":[{"LOCAL_FILE_NAME":"notes.txt","FILE_SVN_URL":")" + url +
           R"(/Documents/notes.txt","LOCAL_FOLDER":""},{"LOCAL_FILE_NAME":"plan.txt","FILE_SVN_URL":")" + url +
           R"(/Documents/sub/plan.txt","LOCAL_FOLDER":"sub"}]},)"
           R"({"FOLDER_NAME":"Private","FOLDER_URL":")" + url + R"(/Private","SECURE":"YES","SECURE_CODE":"NO",)"
           R"("Files":[]}]}]}])";
}

class FileVersionsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        m_savedHome = home != nullptr ? home : "";
        setenv("HOME", m_home.Path().c_str(), 1);
        ASSERT_TRUE(m_repository.Running()) << m_repository.Error();
        // notes.txt in three revisions, plan.txt in one, an empty Private.
        const std::string wc = m_home.File("seed");
        ASSERT_EQ(0, m_repository.Svn({"mkdir", "-m", "folders", m_repository.Url() + "/Documents",
                                       m_repository.Url() + "/Private"}));
        ASSERT_EQ(0, m_repository.Svn({"checkout", m_repository.Url() + "/Documents", wc}));
        fs::create_directories(wc + "/sub");
        for (int version = 1; version <= 3; ++version) {
            m_home.Write("seed/notes.txt", "notes, version " + std::to_string(version) + "\n");
            if (version == 1) {
                m_home.Write("seed/sub/plan.txt", "the plan\n");
                ASSERT_EQ(0, m_repository.Svn({"add", wc + "/notes.txt", wc + "/sub"}));
            }
            ASSERT_EQ(0, m_repository.Svn({"commit", "-m", "notes " + std::to_string(version), wc}));
        }
    }
    void TearDown() override
    {
        m_window.reset();
        setenv("HOME", m_savedHome.c_str(), 1);
    }

    CSubVersionClient& Open(const std::string& configuration)
    {
        // The texts of the program folder's language, as the main window has them.
        uitext::UseLanguageInForce();
        m_window = std::make_unique<Fl_Double_Window>(900, 650, "file versions");
        m_panel = new CSubVersionClient(10, 35, 880, 550, "File Versions Management", 7, 0,
                                        Cipher::GetInstance()->EncryptForUser(configuration, 7, 0), &m_prompt);
        m_panel->end();
        m_panel->SetProgressTiming(0.01, 0.2);
        m_window->end();
        m_window->show();
        Fl::check();
        return *m_panel;
    }

    std::string Local(const std::string& relative) const { return m_program.File("Server_Repo/" + relative); }

    CTempFolder m_home;
    std::string m_savedHome;
    CProgramFolderForTest m_program;
    CSvnServeRepository m_repository;
    CRecordingPrompt m_prompt;
    std::unique_ptr<Fl_Double_Window> m_window;
    CSubVersionClient* m_panel = nullptr;
};

std::vector<std::string> Children(const Fl_Tree_Item* item)
{
    std::vector<std::string> labels;
    for (int i = 0; item != nullptr && i < item->children(); ++i)
        labels.push_back(item->child(i)->label());
    return labels;
}

} // namespace

TEST_F(FileVersionsPanelTest, WidgetsTreesAndTheRootItem)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    struct Place {
        const Fl_Widget* widget;
        int x, y, w, h;
        const char* label;
    };
    const Place places[] = {
        {panel.HistoryGrid(), 30, 65, 850, 150, "File versions on Remote Server(SubVersion)!"},
        {panel.HistoryMessage(), 30, 235, 450, 100, nullptr},
        {panel.LocalComment(), 490, 235, 380, 100, nullptr},
        {panel.RepositoryTree(), 20, 365, 400, 100, nullptr},
        {panel.DownloadInfo(), 520, 365, 270, 30, "Download Info:"},
        {panel.LocalTree(), 20, 485, 400, 80, nullptr},
        {panel.DownloadButton(), 520, 465, 200, 30, "&Download file from server"},
        {panel.CheckOutButton(), 440, 515, 100, 30, "&CheckOut"},
        {panel.CheckInFileButton(), 560, 515, 150, 30, "&CheckIn File"},
        {panel.CheckInFolderButton(), 730, 515, 150, 30, "&CheckIn Folder"},
    };
    for (const Place& p : places) {
        EXPECT_EQ(p.x, p.widget->x()) << (p.label ? p.label : "");
        EXPECT_EQ(p.y, p.widget->y()) << (p.label ? p.label : "");
        EXPECT_EQ(p.w, p.widget->w()) << (p.label ? p.label : "");
        EXPECT_EQ(p.h, p.widget->h()) << (p.label ? p.label : "");
        if (p.label) {
            EXPECT_STREQ(p.label, p.widget->label());
        }
    }
    EXPECT_STREQ("Please Update Comment before checkin", panel.LocalComment()->value());
    EXPECT_STREQ("None", panel.DownloadInfo()->value());
    EXPECT_EQ(std::vector<std::string>{}, ClippedCaptions(panel));
    EXPECT_EQ(std::vector<std::string>{}, OverlappingWidgets(panel));

    const Fl_Tree_Item* root = panel.RepositoryTree()->root();
    EXPECT_STREQ("ROOT", root->label());
    EXPECT_EQ((std::vector<std::string>{"Documents", "Private"}), Children(root));
    EXPECT_EQ((std::vector<std::string>{"notes.txt", "plan.txt"}), Children(root->child(0)));
    // After loading, the attributes are those of the last folder.
    EXPECT_EQ("Private", panel.FolderAttributes().FolderName);
    EXPECT_TRUE(panel.FolderAttributes().FolderSecure);
    EXPECT_EQ("Granite_7", panel.FolderAttributes().FolderPassPhrase);

    panel.SelectRepositoryItem("ROOT/Documents/notes.txt");
    ASSERT_EQ(3, panel.HistoryGrid()->RowCount());
    panel.SelectRepositoryItem("ROOT");
    EXPECT_EQ(3, panel.HistoryGrid()->RowCount());
    EXPECT_EQ("", panel.CurrentSvnUrl());
}

TEST_F(FileVersionsPanelTest, FileHistoryNewestFirstAndARowShowsItsMessage)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.RepositoryTree()->select("Documents/notes.txt"); // through the tree's own callback
    Fl::check();
    CSVNClientTabView& grid = *panel.HistoryGrid();
    ASSERT_EQ(3, grid.RowCount());
    const char* titles[] = {"Index", "Revision", "Author", "Date", "Message", "Local Folder", "Local File"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(titles[c], grid.ColumnTitle(c));
    EXPECT_EQ("4", grid.CellText(0, 1));
    EXPECT_EQ("notes 3", grid.CellText(0, 4));
    EXPECT_EQ("2", grid.CellText(2, 1));
    EXPECT_EQ(m_repository.User(), grid.CellText(0, 2));
    EXPECT_EQ("notes.txt", grid.CellText(0, 6));
    EXPECT_EQ(m_repository.Url() + "/Documents/notes.txt", panel.CurrentSvnUrl());
    EXPECT_EQ("Documents", panel.FolderAttributes().FolderName); // the attributes follow the folder
    EXPECT_FALSE(panel.FolderAttributes().FolderSecure);

    panel.SelectRow(grid.RowKey(1));
    EXPECT_STREQ("notes 2", panel.HistoryMessage()->value());
    EXPECT_EQ(grid.RowKey(1), panel.SelectedRowKey());
    panel.SelectRepositoryItem("ROOT/Documents/plan.txt"); // a new grid forgets the old row
    EXPECT_EQ("", panel.SelectedRowKey());
    EXPECT_STREQ("notes 2", panel.HistoryMessage()->value());
}

TEST_F(FileVersionsPanelTest, CheckOutCheckInAndDownload)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Documents");
    panel.CheckOut();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    ASSERT_FALSE(panel.ProgressTexts().empty());
    EXPECT_EQ("Download File(0)", panel.ProgressTexts().front());
    EXPECT_EQ("notes, version 3\n", CTempFolder::Read(Local("Documents/notes.txt")));
    ASSERT_EQ(1u, m_prompt.questions.size());
    EXPECT_EQ("Please view download file from " + Local("Documents") + " \n Do you want to open file location?",
              m_prompt.questions[0]);
    EXPECT_NE(nullptr, panel.LocalTree()->find_item("Server_Repo/Documents/sub/plan.txt"));

    // A changed file from the local tree: a new revision on top of the refreshed grid.
    m_program.Write("Server_Repo/Documents/notes.txt", "notes, version 4\n");
    panel.SelectLocalItem("ROOT/Server_Repo/Documents/notes.txt");
    ASSERT_EQ(3, panel.HistoryGrid()->RowCount());
    panel.SelectRow(panel.HistoryGrid()->RowKey(0));
    panel.CheckInFile();
    ASSERT_EQ(4, panel.HistoryGrid()->RowCount());
    EXPECT_EQ("5", panel.HistoryGrid()->CellText(0, 1));
    EXPECT_EQ("Please Update Comment before checkin", panel.HistoryGrid()->CellText(0, 4));
    panel.SelectRow(panel.HistoryGrid()->RowKey(0));
    panel.CheckInFile();
    EXPECT_EQ(std::vector<std::string>{"Local and server file matched."}, m_prompt.alerts);

    // An older revision downloaded below Server_Repo_Versions.
    panel.SelectRow(panel.HistoryGrid()->RowKey(2)); // revision 3
    panel.DownloadFile();
    EXPECT_EQ("notes, version 2\n", CTempFolder::Read(m_program.File("Server_Repo_Versions/3/notes.txt")));
    // A row of the folder's history: the folder at that revision, below the folder's local name.
    panel.SelectRepositoryItem("ROOT/Documents");
    panel.SelectRow(panel.HistoryGrid()->RowKey(1)); // revision 4
    panel.DownloadFile();
    EXPECT_EQ("notes, version 3\n",
              CTempFolder::Read(m_program.File("Server_Repo_Versions/Server_Repo/Documents/4/notes.txt")));
    EXPECT_TRUE(m_prompt.alerts.size() == 1) << m_prompt.alerts.back();

    // Folder check-in: none selected, then the folder with a new file.
    m_prompt.alerts.clear();
    panel.SelectLocalItem("ROOT/Server_Repo/Documents/sub/plan.txt");
    panel.CheckInFolder();
    EXPECT_EQ(std::vector<std::string>{"Please select folder!"}, m_prompt.alerts);
    m_program.Write("Server_Repo/Documents/sub/new.txt", "brand new\n");
    panel.SelectLocalItem("ROOT/Server_Repo/Documents");
    panel.CheckInFolder();
    EXPECT_EQ((std::vector<std::string>{"Please select folder!", "Folder update completed!"}), m_prompt.alerts);
    std::string content;
    ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Documents/sub/new.txt"}, &content));
    EXPECT_EQ("brand new\n", content);
}

// A protected folder: check-in stores enciphered files, check-out leaves them enciphered in the
// folder and plain in its "_Working" copy.
TEST_F(FileVersionsPanelTest, ProtectedFolderIsStoredEnciphered)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Private");
    panel.CheckOut();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    m_program.Write("Server_Repo/Private/letter.txt", "Dear bank,\n");
    panel.LocalTree()->clear();
    panel.SelectLocalItem("ROOT/Server_Repo/Private");
    panel.CheckInFolder();
    ASSERT_EQ(std::vector<std::string>{"Folder update completed!"}, m_prompt.alerts);
    std::string stored;
    ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Private/letter.txt"}, &stored));
    ASSERT_GT(stored.size(), 16u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(static_cast<unsigned char>(~stored[i]), static_cast<unsigned char>(stored[8 + i]));

    fs::remove_all(Local("Private"));
    fs::remove_all(Local("Private_Working"));
    panel.CheckOut();
    ASSERT_EQ(1u, m_prompt.alerts.size()) << m_prompt.alerts.back();
    EXPECT_EQ(stored, CTempFolder::Read(Local("Private/letter.txt")));
    EXPECT_EQ("Dear bank,\n", CTempFolder::Read(Local("Private_Working/letter.txt")));
}

// A job that fails ends with Subversion's reason, never with a completion text or the question.
TEST_F(FileVersionsPanelTest, FailingJobEndsWithAnAlert)
{
    auto stopped = std::make_unique<CSvnServeRepository>();
    const std::string configuration = Configuration(*stopped);
    stopped.reset();
    CSubVersionClient& panel = Open(configuration);
    panel.SelectRepositoryItem("ROOT/Documents");
    m_prompt.alerts.clear();
    panel.CheckOut();
    ASSERT_EQ(1u, m_prompt.alerts.size());
    EXPECT_NE(std::string::npos, m_prompt.alerts[0].find("connect")) << m_prompt.alerts[0];
    EXPECT_TRUE(m_prompt.questions.empty());
    EXPECT_EQ("Download File(0)", panel.ProgressTexts().front());
}

// With a row selected, the check-out takes the folder as it was at that revision, below the
// program folder whatever the current directory is.
TEST_F(FileVersionsPanelTest, RowCheckOutTakesTheFolderAtThatRevision)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Documents/notes.txt");
    ASSERT_EQ(3, panel.HistoryGrid()->RowCount());
    panel.SelectRow(panel.HistoryGrid()->RowKey(1)); // revision 3
    panel.CheckOut();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    EXPECT_EQ("notes, version 2\n", CTempFolder::Read(Local("Documents/notes.txt")));
    EXPECT_FALSE(fs::exists("Documents"));
}

// While a job runs the window goes on handling events, but a second button press starts nothing.
TEST_F(FileVersionsPanelTest, SecondPressWhileAJobRunsIsIgnored)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Documents");
    int presses = 0;
    struct Press {
        CSubVersionClient* panel;
        int* presses;
    } press{&panel, &presses};
    Fl::add_timeout(0.0, [](void* data) {
        auto* p = static_cast<Press*>(data);
        ++*p->presses;
        p->panel->CheckInFolderButton()->do_callback(); // would alert "Please select folder!"
        p->panel->CheckOutButton()->do_callback();      // would ask a second question
    }, &press);
    panel.CheckOutButton()->do_callback();
    EXPECT_EQ(1, presses); // the timer ran inside the progress loop
    EXPECT_TRUE(m_prompt.alerts.empty());
    EXPECT_EQ(1u, m_prompt.questions.size());
    EXPECT_TRUE(panel.CheckOutButton()->active());
}

// In a language with longer texts the panel shows its captions, column titles, progress and
// question in that language, every caption has room, and the row buttons still find the revision
// and the local folder of the chosen row (they do not go by the shown column titles).
TEST_F(FileVersionsPanelTest, LongerTextsFitAndTheRowButtonsStillWork)
{
    UseLanguage(m_program.Path(), "ru-RU",
                {{"Versions_History", "Версии файлов на сервере Subversion"},
                 {"Versions_Comment", "Комментарий в Subversion"},
                 {"Versions_LocalComment", "Комментарий пользователя"},
                 {"Versions_RepositoryFolder", "Папка в Subversion"},
                 {"Versions_LocalFolder", "Локальная папка"},
                 {"Versions_DownloadInfo", "Ход загрузки:"},
                 {"Versions_Download", "&Загрузить выбранную версию файла с сервера"},
                 {"Versions_CheckOut", "&Получить папку с сервера"},
                 {"Versions_CheckInFile", "&Отправить файл на сервер"},
                 {"Versions_CheckInFolder", "Отправить &папку на сервер"},
                 {"Versions_ColumnRevision", "Номер ревизии"},
                 {"Versions_ColumnLocalFolder", "Локальная папка"},
                 {"Versions_ColumnLocalFile", "Локальный файл"},
                 {"Versions_ProgressDownload", "Загрузка файла ({1})"},
                 {"Versions_OpenLocation", "Файл загружен в {1}.\nОткрыть эту папку?"}});
    CSubVersionClient& panel = Open(Configuration(m_repository));
    EXPECT_EQ(std::vector<std::string>{}, ClippedCaptions(panel));
    EXPECT_EQ(std::vector<std::string>{}, OverlappingWidgets(panel));
    EXPECT_EQ("&Загрузить выбранную версию файла с сервера", OneLine(panel.DownloadButton()->label()));
    EXPECT_EQ("Отправить &папку на сервер", OneLine(panel.CheckInFolderButton()->label()));

    panel.SelectRepositoryItem("ROOT/Documents/notes.txt");
    CSVNClientTabView& grid = *panel.HistoryGrid();
    ASSERT_EQ(3, grid.RowCount());
    EXPECT_EQ("Номер ревизии", grid.ColumnTitle(1));
    EXPECT_EQ("Author", grid.ColumnTitle(2)); // no translation: English
    // Each header is as wide as its title in the header's bold font.
    fl_font(FL_HELVETICA_BOLD, 16);
    for (int c = 0; c < 7; ++c)
        EXPECT_GE(grid.col_width(c), static_cast<int>(fl_width(grid.ColumnTitle(c).c_str())) + 4) << c;

    panel.SelectRow(grid.RowKey(1)); // revision 3
    panel.DownloadFile();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    EXPECT_EQ("notes, version 2\n", CTempFolder::Read(m_program.File("Server_Repo_Versions/3/notes.txt")));
    ASSERT_FALSE(panel.ProgressTexts().empty());
    EXPECT_EQ("Загрузка файла (0)", panel.ProgressTexts().front());
    ASSERT_EQ(1u, m_prompt.questions.size());
    const std::string& question = m_prompt.questions[0];
    EXPECT_EQ(0u, question.rfind("Файл загружен в " + m_program.Path(), 0)) << question;
    EXPECT_NE(std::string::npos, question.find("Server_Repo_Versions")) << question;
    EXPECT_EQ(question.size() - std::string(".\nОткрыть эту папку?").size(), question.rfind(".\nОткрыть")) << question;
}

namespace {

// The plain text of a file as the repository stores it in a protected folder, deciphered with
// the cipher's reference values (the default pass phrase of user 7).
std::string DecipherStored(const std::string& stored)
{
    CWin32Crypto cipher;
    EXPECT_TRUE(cipher.SetPassPhrase("Granite_7"));
    std::vector<unsigned char> plain;
    EXPECT_TRUE(cipher.DecipherBuffer(stored.data(), stored.size(), plain, true));
    return std::string(plain.begin(), plain.end());
}

// Stops svnserve as soon as files arrive in a folder (a toolkit timer, run by the progress loop).
struct CutWhenFolderFills {
    CSvnServeRepository* repository;
    std::string folder;
    bool done = false;

    static void Check(void* data)
    {
        auto* cut = static_cast<CutWhenFolderFills*>(data);
        boost::system::error_code error;
        if (fs::is_directory(cut->folder, error) && !fs::is_empty(cut->folder, error)) {
            cut->repository->Stop();
            cut->done = true;
        } else {
            Fl::repeat_timeout(0.01, Check, data);
        }
    }
};

mode_t Mode(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

} // namespace

// A job works on what was chosen when its button was pressed: another folder clicked while it
// runs changes nothing, neither for a check-out (the working copy of the first stays plain) nor
// for a folder check-in (nothing goes under the other folder).
TEST_F(FileVersionsPanelTest, JobsWorkOnWhatWasChosenWhenPressed)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    struct Case {
        const char* name;
        std::function<void()> press;
    };
    const Case cases[] = {
        {"check-out",
         [&] {
             panel.SelectRepositoryItem("ROOT/Documents");
             panel.CheckOutButton()->do_callback();
         }},
        {"folder check-in",
         [&] {
             m_program.Write("Server_Repo/Documents/sub/race.txt", "raced\n");
             panel.SelectLocalItem("ROOT/Server_Repo/Documents");
             panel.CheckInFolderButton()->do_callback();
         }},
    };
    for (const Case& c : cases) {
        m_prompt.alerts.clear();
        Fl::add_timeout(0.0, [](void* data) { static_cast<CSubVersionClient*>(data)->SelectRepositoryItem("ROOT/Private"); },
                        &panel);
        c.press();
        EXPECT_EQ("Private", panel.FolderAttributes().FolderName) << c.name; // the click was taken
        EXPECT_EQ("notes, version 3\n", CTempFolder::Read(Local("Documents/notes.txt"))) << c.name;
        // Choosing the folder makes its plain copy, owner-only; nothing of the other job is in it.
        EXPECT_TRUE(fs::is_empty(Local("Private_Working"))) << c.name;
        EXPECT_EQ(0700u, Mode(Local("Private_Working"))) << c.name;
        std::string listed;
        EXPECT_EQ(0, m_repository.Svn({"ls", "-R", m_repository.Url() + "/Private"}, &listed));
        EXPECT_EQ("", listed) << c.name;
    }
    EXPECT_EQ(std::vector<std::string>{"Folder update completed!"}, m_prompt.alerts);
    std::string content;
    ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Documents/sub/race.txt"}, &content));
    EXPECT_EQ("raced\n", content);
}

// In a protected folder the user edits the plain copy: a folder check-in and a file check-in both
// store the edit enciphered, the plain copy is owner-only, the history shows the new revision at
// once, and an older revision downloads as plain text beside the stored file.
TEST_F(FileVersionsPanelTest, ProtectedEditsReachTheRepositoryEnciphered)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Private");
    panel.CheckOut();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    EXPECT_EQ(0700u, Mode(Local("Private_Working")));

    m_program.Write("Server_Repo/Private_Working/letter.txt", "Dear bank, version 1\n");
    panel.LocalComment()->value("first letter");
    panel.SelectLocalItem("ROOT/Server_Repo/Private_Working");
    panel.CheckInFolder();
    ASSERT_EQ(std::vector<std::string>{"Folder update completed!"}, m_prompt.alerts);
    std::string stored, log;
    ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Private/letter.txt"}, &stored));
    EXPECT_EQ("Dear bank, version 1\n", DecipherStored(stored));
    ASSERT_EQ(0, m_repository.Svn({"log", "-l", "1", m_repository.Url() + "/Private/letter.txt"}, &log));
    EXPECT_NE(std::string::npos, log.find("first letter")) << log; // a new file takes the comment

    // A file check-in of the edited plain copy, chosen in the local tree without a history row.
    m_prompt.alerts.clear();
    m_program.Write("Server_Repo/Private_Working/letter.txt", "Dear bank, version 2\n");
    panel.SelectLocalItem("ROOT/Server_Repo/Private_Working/letter.txt");
    const int rows = panel.HistoryGrid()->RowCount();
    panel.CheckInFile();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Private/letter.txt"}, &stored));
    ASSERT_GT(stored.size(), CWin32Crypto::kHeaderSize);
    EXPECT_EQ("Dear bank, version 2\n", DecipherStored(stored));
    EXPECT_EQ(rows + 1, panel.HistoryGrid()->RowCount());

    // The older revision: plain under its own name, the stored file beside it.
    panel.SelectRow(panel.HistoryGrid()->RowKey(1));
    const std::string revision = panel.HistoryGrid()->CellText(1, 1);
    panel.DownloadFile();
    ASSERT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    const std::string downloaded = m_program.File("Server_Repo_Versions/" + revision + "/letter.txt");
    EXPECT_EQ("Dear bank, version 1\n", CTempFolder::Read(downloaded));
    EXPECT_EQ(0600u, Mode(downloaded));
    EXPECT_EQ("Dear bank, version 1\n", DecipherStored(CTempFolder::Read(downloaded + ".enciphered")));
    ASSERT_FALSE(m_prompt.questions.empty());
    EXPECT_NE(std::string::npos, m_prompt.questions.back().find(".enciphered")) << m_prompt.questions.back();

    // "CheckIn File" with neither a row nor a local file says what to choose; the download's
    // progress line is reset by the new choice.
    EXPECT_STRNE("None", panel.DownloadInfo()->value());
    panel.SelectRepositoryItem("ROOT/Private");
    EXPECT_STREQ("None", panel.DownloadInfo()->value());
    panel.CheckInFile();
    EXPECT_EQ(std::vector<std::string>{"Please select a file: a row of its history, or the file in the local folder tree."},
              m_prompt.alerts);
}

// A check-out that brings another version of a file edited in the plain copy asks first, and keeps
// the user's copy as "<name>.mine" when told to; files not edited are replaced without a word.
TEST_F(FileVersionsPanelTest, CheckOutAsksBeforeReplacingAnEdit)
{
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Private");
    panel.CheckOut();
    m_program.Write("Server_Repo/Private_Working/a.txt", "a one\n");
    m_program.Write("Server_Repo/Private_Working/b.txt", "b one\n");
    panel.SelectLocalItem("ROOT/Server_Repo/Private");
    panel.CheckInFolder();
    ASSERT_EQ(std::vector<std::string>{"Folder update completed!"}, m_prompt.alerts);

    // Someone else stores new versions of both; here a.txt is edited meanwhile.
    const std::string other = m_home.File("other");
    ASSERT_EQ(0, m_repository.Svn({"checkout", m_repository.Url() + "/Private", other}));
    CWin32Crypto cipher;
    ASSERT_TRUE(cipher.SetPassPhrase("Granite_7"));
    for (const char* name : {"a.txt", "b.txt"}) {
        m_home.Write(std::string("plain-") + name, std::string(name) + " two\n");
        ASSERT_TRUE(cipher.EncipherFile(m_home.File(std::string("plain-") + name), other + "/" + name));
    }
    ASSERT_EQ(0, m_repository.Svn({"commit", "-m", "others", other}));
    m_program.Write("Server_Repo/Private_Working/a.txt", "a, my edit\n");

    m_prompt.questions.clear();
    m_prompt.decide = [](const std::string& question) { return question.find(".mine") != std::string::npos; };
    panel.CheckOut();
    ASSERT_EQ(1u, m_prompt.alerts.size()) << m_prompt.alerts.back();
    ASSERT_EQ(2u, m_prompt.questions.size());
    EXPECT_EQ(0u, m_prompt.questions[0].rfind("a.txt in " + Local("Private_Working") + " has changes"))
        << m_prompt.questions[0];
    EXPECT_EQ("a, my edit\n", CTempFolder::Read(Local("Private_Working/a.txt.mine")));
    EXPECT_EQ("a.txt two\n", CTempFolder::Read(Local("Private_Working/a.txt")));
    EXPECT_EQ("b.txt two\n", CTempFolder::Read(Local("Private_Working/b.txt")));
    EXPECT_EQ(0600u, Mode(Local("Private_Working/b.txt")));
}

// Files that a folder check-in adds become versioned in the working copy, so the next folder
// check-in commits an edit to one of them; also below a program folder whose path holds
// "_Working" (only folders of that name inside the tree are skipped).
TEST_F(FileVersionsPanelTest, NewFilesAreVersionedLocallyToo)
{
    const std::string program = m_program.File("Prog_Working");
    fs::create_directories(program);
    platform::SetProgramFolderForTest(program);
    CSubVersionClient& panel = Open(Configuration(m_repository));
    ASSERT_EQ(program, panel.ProgramFolder());
    panel.SelectRepositoryItem("ROOT/Documents");
    panel.CheckOut();
    const std::string added = program + "/Server_Repo/Documents/sub/added.txt";
    for (const char* content : {"added, first\n", "added, edited\n"}) {
        m_prompt.alerts.clear();
        std::ofstream(added, std::ios::binary) << content;
        panel.SelectLocalItem("ROOT/Server_Repo/Documents");
        panel.CheckInFolder();
        EXPECT_EQ(std::vector<std::string>{"Folder update completed!"}, m_prompt.alerts) << content;
        std::string stored;
        ASSERT_EQ(0, m_repository.Svn({"cat", m_repository.Url() + "/Documents/sub/added.txt"}, &stored));
        EXPECT_EQ(content, stored);
    }
}

// A check-out cut off by the server going away leaves a working copy that the next check-out,
// once the server is back, repairs and completes.
TEST_F(FileVersionsPanelTest, InterruptedCheckOutCanBeRetried)
{
    constexpr int kBulkFiles = 3000;
    const std::string bulk = m_home.File("bulk");
    fs::create_directories(bulk);
    for (int i = 0; i < kBulkFiles; ++i)
        m_home.Write("bulk/file-" + std::to_string(i) + ".txt", std::string(1000, 'a' + i % 26));
    std::string output;
    ASSERT_EQ(0, m_repository.Svn({"import", "-m", "bulk", bulk, m_repository.Url() + "/Documents/bulk"}, &output))
        << output;
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Documents");
    CutWhenFolderFills cut{&m_repository, Local("Documents/bulk")};
    Fl::add_timeout(0.01, CutWhenFolderFills::Check, &cut);
    panel.CheckOut();
    Fl::remove_timeout(CutWhenFolderFills::Check, &cut);
    ASSERT_TRUE(cut.done);
    ASSERT_EQ(1u, m_prompt.alerts.size());
    ASSERT_TRUE(m_repository.Start());
    m_prompt.alerts.clear();
    panel.CheckOut();
    EXPECT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    const std::string last = "Documents/bulk/file-" + std::to_string(kBulkFiles - 1) + ".txt";
    EXPECT_EQ(std::string(1000, 'a' + (kBulkFiles - 1) % 26), CTempFolder::Read(Local(last)));

    // A client killed in the middle of a check-out leaves its working copy locked: the next
    // check-out cleans it up first.
    fs::remove_all(Local("Documents"));
    const int pid = SpawnProcess({"svn", "--non-interactive", "--no-auth-cache", "--username", m_repository.User(),
                                  "--password", m_repository.Password(), "checkout", m_repository.Url() + "/Documents",
                                  Local("Documents")},
                                 m_home.File("svn.out"), m_home.File("svn.err"));
    ASSERT_GT(pid, 0);
    boost::system::error_code error;
    for (int wait = 0; wait < 4000 && !(fs::is_directory(Local("Documents/bulk"), error) &&
                                        !fs::is_empty(Local("Documents/bulk"), error));
         ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string refused;
    ASSERT_NE(0, m_repository.Svn({"update", Local("Documents")}, &refused)) << "the check-out was not cut off";
    EXPECT_NE(std::string::npos, refused.find("cleanup")) << refused;
    panel.CheckOut();
    EXPECT_TRUE(m_prompt.alerts.empty()) << m_prompt.alerts.front();
    EXPECT_EQ(std::string(1000, 'a' + (kBulkFiles - 1) % 26), CTempFolder::Read(Local(last)));
}

// A check-out's folder, opened on request, says so when the desktop's opener finds no file manager
// (the opener starts at once and fails only afterwards).
TEST_F(FileVersionsPanelTest, OpeningTheFolderSaysSoWithoutAFileManager)
{
    const std::string bin = m_program.File("bin");
    fs::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 3\n";
    fs::permissions(bin + "/xdg-open", fs::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    CSubVersionClient& panel = Open(Configuration(m_repository));
    panel.SelectRepositoryItem("ROOT/Documents");
    m_prompt.answer = true;
    panel.CheckOut();
    for (int i = 0; i < 500 && m_prompt.alerts.empty(); ++i)
        Fl::wait(0.02);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(m_prompt.alerts, std::vector<std::string>{"No file manager could be started to open " + Local("Documents")});
}
