// The client with 100,000 contacts: the real login and main windows of the program, on an X server,
// against the real endpoint process on loopback with a SQLite file. User 7 owns 100,000 generated
// contacts, user 8 owns 10,000. Each round logs in through the login window and then, in the main
// window, pages forward, sorts on Street and pages on, shows "All" and goes back to five rows; a
// second login as user 8 exports all columns to CSV. Every action is compared with its reference
// in the same round, right after it: the statements the client posted for that action (recorded
// while it ran) sent again straight to the endpoint on one kept connection, sqlite3 -csv for the
// export, a minimal window of the toolkit for the start of the program. The verdicts are judged on
// the median of the rounds' ratios. One warm-up round is not counted.

// gtest before the toolkit's headers: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "BenchTiming.h"
#include "LoginTestSupport.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "app/CFLTKTabGUI.h"
#include "app/RunFlow.h"
#include "login/CUserInfoFLTK.h"
#include "net/CCurl_Util.h"
#include "server/Schema.h"
#include "support/ServerProcess.h"
#include "widgets/CExportChoice.h"
#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <curl/curl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5; // after one warm-up round
constexpr uint32_t kBigOwner = 7;
constexpr size_t kBigCount = 100000;
constexpr uint32_t kExportOwner = 8;
constexpr size_t kExportCount = 10000;
constexpr int kPagesPerRound = 10;
constexpr int kStartRounds = 7;
const char kBigUser[] = "many";
const char kExportUser[] = "some";
const char kPassword[] = "bench-password-1";

// Kilobytes of a line of /proc/self/status ("VmRSS", "VmHWM").
long StatusKilobytes(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

// Starts the peak resident size afresh from the present one; false when the kernel refuses.
bool ResetPeakMemory()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return static_cast<bool>(out);
}

// Draws what is damaged and waits until the X server has done it.
void DrawNow()
{
    Fl::flush();
    XSync(fl_display, False);
}

// Waits until the panel's request (which runs off the toolkit's thread) has been answered and shown.
void Settle(const Ctallowpine_addressbook_GUI& panel)
{
    while (panel.Busy())
        Fl::wait(1.0);
}

// ---- what the client posts, sent again ------------------------------------------------------------

struct Post {
    std::string url;
    std::string body;
    PostOptions options;
};

// Records the client's posts while an action runs.
class CPostRecorder {
public:
    CPostRecorder()
    {
        CCurl_Util::SetPostObserver([this](const std::string& url, const std::string& body, const PostOptions& options) {
            if (m_recording)
                m_posts.push_back({url, body, options});
        });
    }
    ~CPostRecorder() { CCurl_Util::SetPostObserver(nullptr); }
    void Start()
    {
        m_posts.clear();
        m_recording = true;
    }
    std::vector<Post> Stop()
    {
        m_recording = false;
        return std::move(m_posts);
    }

private:
    bool m_recording = false;
    std::vector<Post> m_posts;
};

size_t AppendAnswer(char* data, size_t size, size_t count, void* sink)
{
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// Sends posts straight to the endpoint, one after the other on one kept connection.
class CStraightPoster {
public:
    // Without libcurl's signal handling, as the client sends.
    CStraightPoster() : m_handle(curl_easy_init()) { curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L); }
    ~CStraightPoster() { curl_easy_cleanup(m_handle); }

    // Seconds for all of them; false when one is not answered with 200. The size of the largest
    // answer goes to largest.
    bool Send(const std::vector<Post>& posts, double& seconds, size_t* largest = nullptr)
    {
        const auto start = Clock::now();
        for (const Post& post : posts) {
            m_answer.clear();
            curl_slist* headers = curl_slist_append(nullptr, "Expect:");
            if (!post.options.contentType.empty())
                headers = curl_slist_append(headers, ("Content-Type: " + post.options.contentType).c_str());
            if (!post.options.bearerToken.empty())
                headers = curl_slist_append(headers, ("Authorization: Bearer " + post.options.bearerToken).c_str());
            curl_easy_setopt(m_handle, CURLOPT_URL, post.url.c_str());
            curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, post.body.c_str());
            curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.body.size()));
            curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &AppendAnswer);
            curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_answer);
            const CURLcode result = curl_easy_perform(m_handle);
            long status = 0;
            curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
            curl_slist_free_all(headers);
            if (result != CURLE_OK || status != 200) {
                std::fprintf(stderr, "a recorded post was answered %ld (%s): %.200s\n", status,
                             curl_easy_strerror(result), m_answer.c_str());
                return false;
            }
            if (largest)
                *largest = std::max(*largest, m_answer.size());
        }
        seconds = Seconds(start);
        return true;
    }

private:
    CURL* m_handle;
    std::string m_answer;
};

// ---- choices --------------------------------------------------------------------------------------

// Chooses the entry with this text (its callback is left to the caller); false when there is none.
bool ChooseEntry(Fl_Choice* choice, const std::string& text)
{
    for (int i = 0; i < choice->size() - 1; ++i)
        if (choice->text(i) && text == choice->text(i)) {
            choice->value(i);
            return true;
        }
    return false;
}

// ---- the measured rounds --------------------------------------------------------------------------

// Each list holds one ratio (or figure) per counted round.
struct Figures {
    std::vector<double> loginClient, loginRatio;
    std::vector<double> allClient, allRatio, allMemory, allAnswerMegabytes, allPeakMegabytes;
    std::vector<double> pageClient, pageRatio, pageDrawShare, pageAgainShare, countMilliseconds;
    std::vector<double> sortedPage, sortedRatio;
    std::vector<double> exportClient, exportRatio;
    std::vector<double> startClient, startRatio;
    bool failed = false;
};

class CClientBench {
public:
    bool SetUp();
    // A login as user 7 and the address book actions; counted unless it is the warm-up.
    void AddressBookRound(bool counted);
    void ExportRound(bool counted);
    void StartRound(bool counted);
    bool Report() const;
    bool Failed() const { return m_figures.failed; }

private:
    // Logs in through the real login window of the program with the account bound to the program
    // folder and runs the action in the real main window once its first page is drawn.
    void RunLoggedIn(const std::string& clsid, const std::function<void(Ctallowpine_addressbook_GUI&)>& action);
    void Fail(const std::string& what)
    {
        std::fprintf(stderr, "%s\n", what.c_str());
        m_figures.failed = true;
    }
    // Times the action in the window and the same posts sent straight; the seconds of both. With
    // again, the posts are sent straight a second time and its seconds go there.
    bool TimeAgainstStraight(const std::function<void()>& action, double& client, double& straight,
                             size_t* largestAnswer = nullptr, double* again = nullptr);
    double TimeSqliteCsv();
    // Seconds from starting the program to the mapping of its first window whose name begins so.
    double TimeFirstWindow(const std::vector<std::string>& command, const std::string& namePrefix);

    std::unique_ptr<CLoginEndpoint> m_endpoint;
    std::string m_bigClsid, m_exportClsid;
    std::string m_exportColumns;
    CPostRecorder m_recorder;
    CStraightPoster m_straight;
    Figures m_figures;
    Clock::time_point m_loginStart;
    double m_loginClient = 0, m_loginStraight = 0;
    long m_rssBeforeAll = 0;
    Fl_Window* m_mainWindow = nullptr;
    const std::function<void(Ctallowpine_addressbook_GUI&)>* m_action = nullptr;
};

bool CClientBench::SetUp()
{
    const auto start = Clock::now();
    m_endpoint = std::make_unique<CLoginEndpoint>();
    if (!m_endpoint->Running()) {
        Fail("the endpoint did not start");
        return false;
    }
    m_endpoint->ShipLanguageDatabase();
    m_endpoint->ShipImages();
    m_bigClsid = m_endpoint->CreateAccount(kBigUser, kPassword, kBigOwner);
    m_exportClsid = m_endpoint->CreateAccount(kExportUser, kPassword, kExportOwner);
    m_endpoint->SetUserConfig(kBigUser, m_endpoint->UserConfig());
    m_endpoint->SetUserConfig(kExportUser, m_endpoint->UserConfig());
    m_endpoint->Admin({"seed-contacts", "--owner", std::to_string(kBigOwner), "--count", std::to_string(kBigCount)});
    m_endpoint->Admin(
        {"seed-contacts", "--owner", std::to_string(kExportOwner), "--count", std::to_string(kExportCount)});
    if (m_bigClsid.empty() || m_exportClsid.empty()) {
        Fail("the accounts could not be made");
        return false;
    }
    std::printf("Set-up: %zu contacts of user %u and %zu of user %u in %.1f s\n", kBigCount, kBigOwner, kExportCount,
                kExportOwner, Seconds(start));
    return true;
}

void CClientBench::RunLoggedIn(const std::string& clsid,
                               const std::function<void(Ctallowpine_addressbook_GUI&)>& action)
{
    m_endpoint->StoreClsid(clsid);
    RunFlowWindows windows = MakeProgramWindows();
    const auto makeLogin = windows.login;
    windows.login = [&](int w, int h, const std::string& title, LoggedInUser& user) {
        std::unique_ptr<Fl_Window> window = makeLogin(w, h, title, user);
        // Once the window is up, type the password and press the button, as a person would.
        Fl::add_timeout(0.05, [](void* data) {
            auto* self = static_cast<CClientBench*>(data);
            auto* login = dynamic_cast<CUserInfoFLTK*>(Fl::first_window());
            if (!login) {
                self->Fail("the login window is not the first window");
                Fl::first_window()->hide();
                return;
            }
            while (login->Busy()) // the account look-up
                Fl::wait(1.0);
            login->PasswordInput()->value(kPassword);
            self->m_recorder.Start();
            self->m_loginStart = Clock::now();
            login->LoginButton()->do_callback();
        }, this);
        return window;
    };
    const auto makeMain = windows.main;
    windows.main = [&](int w, int h, const std::string& title, bool owner, const std::string& ownerColumn,
                       const LoggedInUser& user) {
        std::unique_ptr<Fl_Window> window = makeMain(w, h, title, owner, ownerColumn, user);
        m_mainWindow = window.get();
        m_action = &action;
        // Runs as soon as the run flow waits for events, that is once the window has been shown.
        Fl::add_timeout(0, [](void* data) {
            auto* self = static_cast<CClientBench*>(data);
            auto* shown = dynamic_cast<CFLTKTabGUI*>(self->m_mainWindow);
            if (shown && shown->AddressBookPanel())
                Settle(*shown->AddressBookPanel());
            DrawNow();
            self->m_loginClient = Seconds(self->m_loginStart);
            const std::vector<Post> posts = self->m_recorder.Stop();
            if (!self->m_straight.Send(posts, self->m_loginStraight))
                self->Fail("the login's posts could not be sent again");
            auto* main = dynamic_cast<CFLTKTabGUI*>(self->m_mainWindow);
            Ctallowpine_addressbook_GUI* panel = main ? main->AddressBookPanel() : nullptr;
            if (!panel)
                self->Fail("the main window has no address book");
            else
                (*self->m_action)(*panel);
            self->m_mainWindow->hide();
        }, this);
        return window;
    };
    RunApplication(windows);
}

bool CClientBench::TimeAgainstStraight(const std::function<void()>& action, double& client, double& straight,
                                       size_t* largestAnswer, double* again)
{
    m_recorder.Start();
    const auto start = Clock::now();
    action();
    DrawNow();
    client = Seconds(start);
    const std::vector<Post> posts = m_recorder.Stop();
    if (posts.empty() || !m_straight.Send(posts, straight, largestAnswer) ||
        (again && !m_straight.Send(posts, *again))) {
        Fail("an action posted nothing, or its posts could not be sent again");
        return false;
    }
    return true;
}

void CClientBench::AddressBookRound(bool counted)
{
    RunLoggedIn(m_bigClsid, [&](Ctallowpine_addressbook_GUI& panel) {
        if (counted) {
            m_figures.loginClient.push_back(m_loginClient);
            m_figures.loginRatio.push_back(m_loginClient / m_loginStraight);
        }
        if (panel.Rows().empty()) {
            Fail("the first page is empty");
            return;
        }
        // Next page, unsorted, then on Street.
        std::vector<double> pages, pageRatios, drawShares, againShares;
        for (int i = 0; i < kPagesPerRound; ++i) {
            double client = 0, straight = 0, again = 0;
            const auto next = [&] {
                panel.NextButton()->do_callback();
                Settle(panel);
            };
            if (!TimeAgainstStraight(next, client, straight, nullptr, &again))
                return;
            pages.push_back(client);
            pageRatios.push_back(client / straight);
            againShares.push_back(again / straight);
            // The part of a page that no request explains: the same page drawn again, without loading.
            panel.Grid()->redraw();
            const auto drawStart = Clock::now();
            DrawNow();
            drawShares.push_back(Seconds(drawStart) / straight);
        }
        // The count alone, straight to the endpoint: the first post of a page load.
        m_recorder.Start();
        panel.NextButton()->do_callback(); Settle(panel);
        std::vector<Post> posts = m_recorder.Stop();
        std::vector<double> counts;
        for (int i = 0; i < 20 && !posts.empty(); ++i) {
            double seconds = 0;
            if (m_straight.Send({posts.front()}, seconds))
                counts.push_back(seconds * 1000);
        }
        if (!ChooseEntry(panel.SortFieldChoice(), "Street") || !ChooseEntry(panel.SortOrderChoice(), "Ascending")) {
            Fail("no Street or Ascending in the sort choices");
            return;
        }
        panel.SortButton()->do_callback(); Settle(panel);
        DrawNow();
        if (panel.SortColumn() != "street" || panel.SortDirection() != "ASC")
            Fail("the grid is sorted on " + panel.SortColumn() + " " + panel.SortDirection());
        std::vector<double> sorted;
        for (int i = 0; i < kPagesPerRound; ++i) {
            double client = 0, straight = 0;
            if (!TimeAgainstStraight([&] { panel.NextButton()->do_callback(); Settle(panel); }, client, straight))
                return;
            sorted.push_back(client);
        }
        ChooseEntry(panel.SortFieldChoice(), panel.SortFieldChoice()->text(0));
        panel.SortButton()->do_callback(); Settle(panel);

        // "All", then back to five rows a page.
        double allClient = 0, allStraight = 0;
        size_t answerBytes = 0;
        // Freed memory stays with the process and is used again: the growth is measured from the
        // size before the first "All" of the run to the peak of this one.
        if (m_rssBeforeAll == 0)
            m_rssBeforeAll = StatusKilobytes("VmRSS");
        const long before = m_rssBeforeAll;
        const bool peak = ResetPeakMemory();
        Fl_Choice* sizes = panel.PageSizeChoice();
        if (!TimeAgainstStraight(
                [&] {
                    sizes->value(0);
                    sizes->do_callback();
                    Settle(panel);
                },
                allClient, allStraight, &answerBytes))
            return;
        const long peakKilobytes = peak ? StatusKilobytes("VmHWM") : StatusKilobytes("VmRSS");
        if (panel.Grid()->rows() != static_cast<int>(kBigCount))
            Fail("All shows " + std::to_string(panel.Grid()->rows()) + " rows");
        sizes->value(1);
        sizes->do_callback();
        Settle(panel);
        DrawNow();
        if (!counted)
            return;
        m_figures.pageClient.push_back(Median(pages));
        m_figures.pageRatio.push_back(Median(pageRatios));
        m_figures.pageDrawShare.push_back(Median(drawShares));
        m_figures.pageAgainShare.push_back(Median(againShares));
        m_figures.countMilliseconds.push_back(Median(counts));
        m_figures.sortedPage.push_back(Median(sorted));
        m_figures.sortedRatio.push_back(Median(sorted) / Median(pages));
        m_figures.allClient.push_back(allClient);
        m_figures.allRatio.push_back(allClient / allStraight);
        const double answerMegabytes = static_cast<double>(answerBytes) / 1e6;
        const double grownMegabytes = static_cast<double>(peakKilobytes - before) * 1024 / 1e6;
        m_figures.allAnswerMegabytes.push_back(answerMegabytes);
        m_figures.allPeakMegabytes.push_back(grownMegabytes);
        m_figures.allMemory.push_back(grownMegabytes / answerMegabytes);
    });
}

// The same columns as the export (every column the endpoint describes) by sqlite3 into a file.
double CClientBench::TimeSqliteCsv()
{
    if (m_exportColumns.empty())
        for (const server::ColumnInfo& column : server::FindTable(server::kContactTable)->columns)
            m_exportColumns += (m_exportColumns.empty() ? "" : ",") + column.name;
    const std::string out = m_endpoint->Program().File("reference.csv");
    const auto start = Clock::now();
    if (RunCommand({"sh", "-c",
                    "sqlite3 -csv -header '" + m_endpoint->DatabaseFile() + "' \"SELECT " + m_exportColumns +
                        " FROM tallowpine_addressbook WHERE user_id = " + std::to_string(kExportOwner) + "\" > '" +
                        out + "'"}) != 0)
        Fail("sqlite3 failed");
    return Seconds(start);
}

void CClientBench::ExportRound(bool counted)
{
    RunLoggedIn(m_exportClsid, [&](Ctallowpine_addressbook_GUI& panel) {
        const std::string file = m_endpoint->Program().File("contacts.csv");
        std::remove(file.c_str());
        Ctallowpine_addressbook_GUI::Dialogs dialogs;
        dialogs.alert = [this](const std::string& text) { Fail("alert during the export: " + text); };
        dialogs.ask = [](const std::string&) { return false; };
        dialogs.chooseFile = [&file](const std::string&, const std::string&, const std::string&) { return file; };
        panel.SetDialogs(dialogs);
        // The format choice: CSV (its default), then the field dialog: every column, then Exit. Each
        // is looked for until it shows (for at most five seconds).
        static int looks;
        looks = 0;
        static void (*answer)(void*) = [](void*) {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
                if (auto* choice = dynamic_cast<CExportChoice*>(w)) {
                    choice->OkButton()->do_callback();
                    Fl::add_timeout(0.01, answer);
                    return;
                }
                if (auto* dialog = dynamic_cast<CSVExportFLTK*>(w)) {
                    dialog->AddAllButton()->do_callback();
                    dialog->ExitButton()->do_callback();
                    return;
                }
            }
            if (++looks < 500)
                Fl::add_timeout(0.01, answer);
        };
        Fl::add_timeout(0, answer);
        const auto start = Clock::now();
        panel.ExportButton()->do_callback();
        DrawNow();
        const double client = Seconds(start);
        std::ifstream in(file);
        std::string header;
        std::getline(in, header);
        size_t lines = 0;
        for (std::string line; std::getline(in, line);)
            lines += line.empty() || line.back() == '\r' ? 1 : 0; // a value with a line break continues it
        if (lines < kExportCount)
            Fail("the export holds " + std::to_string(lines) + " lines");
        const double reference = TimeSqliteCsv();
        if (counted) {
            m_figures.exportClient.push_back(client);
            m_figures.exportRatio.push_back(client / reference);
        }
    });
}

double CClientBench::TimeFirstWindow(const std::vector<std::string>& command, const std::string& namePrefix)
{
    Display* display = fl_display;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);
    const auto start = Clock::now();
    const int pid = SpawnProcess(command, "/dev/null", "/dev/null");
    double seconds = -1;
    while (seconds < 0 && Seconds(start) < 30) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            char* name = nullptr;
            if (XFetchName(display, event.xmap.window, &name) && name) {
                if (std::strncmp(name, namePrefix.c_str(), namePrefix.size()) == 0 && seconds < 0)
                    seconds = Seconds(start);
                XFree(name);
            }
        }
        if (seconds < 0)
            usleep(200);
    }
    XSelectInput(display, root, NoEventMask);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (seconds < 0)
        Fail("no window named " + namePrefix + "... within 30 s");
    return seconds;
}

void CClientBench::StartRound(bool counted)
{
    // The program from a folder of its own with the settings of the bench's program folder.
    const std::string folder = m_endpoint->Program().Path();
    const std::string program = folder + "/orrindale";
    if (access(program.c_str(), X_OK) != 0)
        RunCommand({"cp", ORRINDALE_CLIENT_BINARY, program});
    m_endpoint->StoreClsid(m_bigClsid);
    const double minimal = TimeFirstWindow({ORRINDALE_MINIMAL_WINDOW_BINARY}, "minimal window");
    const double client = TimeFirstWindow({program}, "Velmora(Ver:");
    if (counted && minimal > 0 && client > 0) {
        m_figures.startClient.push_back(client);
        m_figures.startRatio.push_back(client / minimal);
    }
}

const char* Verdict(bool met)
{
    return met ? "MET" : "MISSED";
}

bool CClientBench::Report() const
{
    const Figures& f = m_figures;
    bool all = true;
    const auto row = [&all](const char* what, const std::string& measured, double ratio, const char* against,
                            double goal) {
        const bool met = ratio <= goal;
        all = all && met;
        std::printf("| %s | %s | %.2f× %s | ≤ %.1f× | %s |\n", what, measured.c_str(), ratio, against, goal,
                    Verdict(met));
    };
    const auto ms = [](double seconds) {
        char text[64];
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
        return std::string(text);
    };
    std::printf("\nMedians of %d rounds; each ratio is taken within a round, the reference right after the action.\n\n",
                kRounds);
    std::printf("| what the user does | client | ratio | goal | verdict |\n|---|---|---|---|---|\n");
    row("Login click → first page drawn", ms(Median(f.loginClient)), Median(f.loginRatio), "the bare statements",
        3.0);
    row("Records → \"All\" (100,000 rows drawn)", ms(Median(f.allClient)), Median(f.allRatio), "the bare statements",
        2.0);
    char memory[160];
    std::snprintf(memory, sizeof memory, "peak +%.0f MB for a %.0f MB answer", Median(f.allPeakMegabytes),
                  Median(f.allAnswerMegabytes));
    row("\"All\": resident memory", memory, Median(f.allMemory), "the answer's size", 3.0);
    row("Page with sort on Street", ms(Median(f.sortedPage)), Median(f.sortedRatio), "an unsorted page", 2.0);
    row("Next page", ms(Median(f.pageClient)), Median(f.pageRatio), "the bare statements", 1.5);
    const double count = Median(f.countMilliseconds);
    const bool countMet = count <= 0.3;
    all = all && countMet;
    std::printf("| COUNT of an unchanged table, round trip straight to the endpoint | %.3f ms | | ≤ 0.3 ms | %s |\n",
                count, Verdict(countMet));
    row("CSV export of 10,000 contacts, all columns, through the window", ms(Median(f.exportClient)),
        Median(f.exportRatio), "sqlite3 -csv", 4.0);
    row("Client start → login window shown", ms(Median(f.startClient)), Median(f.startRatio),
        "a minimal FLTK window", 1.5);
    std::printf("\nNext page, its parts: drawing the page's grid and waiting for the X server alone takes %.2f× "
                "the page's bare statements; the bare statements sent a second time right after take %.2f× the "
                "first sending.\n",
                Median(f.pageDrawShare), Median(f.pageAgainShare));
    std::printf("\n%s\n", all ? "All targets met." : "Some targets were missed.");
    return all;
}

} // namespace

int main()
{
    if (!fl_display)
        fl_open_display();
    if (!fl_display) {
        std::fprintf(stderr, "no X display (run it under xvfb-run)\n");
        return 2;
    }
    // Should a window wait for a person (an unexpected alert), the run ends instead of hanging.
    alarm(3600);
    CClientBench bench;
    if (!bench.SetUp())
        return 1;
    for (int round = 0; round <= kRounds && !bench.Failed(); ++round) {
        const auto start = Clock::now();
        bench.AddressBookRound(round > 0);
        bench.ExportRound(round > 0);
        std::printf("round %d%s: %.1f s\n", round, round == 0 ? " (warm-up)" : "", Seconds(start));
        std::fflush(stdout);
    }
    for (int round = 0; round <= kStartRounds && !bench.Failed(); ++round)
        bench.StartRound(round > 0);
    if (bench.Failed())
        return 1;
    return bench.Report() ? 0 : 1;
}
