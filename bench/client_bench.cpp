// The client with 100,000 contacts: the real login and main windows of the program, on an X server,
// against the real endpoint process on loopback with a SQLite file. User 7 owns 100,000 generated
// contacts, user 8 owns 10,000. Each round logs in through the login window and then, in the main
// window, pages forward, sorts on Street and pages on, shows "All" and scrolls it to the end, and
// goes back to five rows; a second login as user 8 exports all columns to CSV. Every action is
// compared with its reference in the same round, right after it: the statements the client posted
// for that action (recorded while it ran) sent again straight to the endpoint on one kept
// connection, sqlite3 -csv for the export, a minimal window of the toolkit for the start of the
// program. The verdicts are judged on the median of the rounds' ratios. One warm-up round is not
// counted.
//
// With --million user 7 owns 1,000,000 contacts and user 8 100,000, in a SQLite file kept between
// runs (--kept FILE; seeded when it does not hold them): the rounds also go to the last page and
// back to the first, find by a last name's beginning and by a part of it and search with the
// search box; the start of the program is not timed.

// gtest before the toolkit's headers: an X11 header met later defines None.
#include <gtest/gtest.h>

#include "BenchTiming.h"
#include "ClientBenchTools.h"
#include "GridTextBench.h"
#include "KeptDatabase.h"
#include "LoginTestSupport.h"
#include "addressbook/Ctallowpine_addressbookTabView.h"
#include "addressbook/Ctallowpine_addressbook_GUI.h"
#include "app/CFLTKTabGUI.h"
#include "app/RunFlow.h"
#include "login/CUserInfoFLTK.h"
#include "server/Schema.h"
#include "support/ServerProcess.h"
#include "widgets/CExportChoice.h"
#include "widgets/CQuickSearch.h"
#include "widgets/CSVExportFLTK.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <boost/filesystem.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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
constexpr uint32_t kExportOwner = 8;
constexpr int kPagesPerRound = 10;
constexpr int kDeepPagesPerRound = 5;
constexpr int kScrollSteps = 200; // of "All" from its top to its end
constexpr int kStartRounds = 7;
const char kBigUser[] = "many";
const char kExportUser[] = "some";
const char kPassword[] = "bench-password-1";

// ---- the measured rounds --------------------------------------------------------------------------

// Each list holds one ratio (or figure) per counted round.
struct Figures {
    std::vector<double> loginClient, loginRatio;
    std::vector<double> allFirstScreen, allScrollMegabytes, allJump;
    std::vector<double> pageClient, pageRatio, pageDrawShare, pageAgainShare, countMilliseconds;
    std::vector<double> sortedPage, sortedRatio;
    std::vector<double> exportClient, exportRatio;
    std::vector<double> startClient, startRatio;
    std::vector<double> gridEnglish, gridHindi, gridRatio; // a page of the grid drawn in each language
    // With a million contacts.
    std::vector<double> deepPage, deepRatio, prefixFind, prefixRatio, prefixStraight;
    std::vector<double> containsFind, containsCounted, searchBox, searchCounted;
    double coldDeepPage = 0, coldDeepStraight = 0; // the run's first last page, before anything is remembered
    uint32_t prefixFound = 0; // contacts whose last name begins with Zh
    bool failed = false;
};

// The row of the grid's pages in Hindi against English (milliseconds a page, ratio, per round).
void GridTextsRow(CVerdictTable& table, const std::vector<double>& english, const std::vector<double>& hindi,
                  const std::vector<double>& ratios)
{
    char englishPage[48], hindiPage[32];
    std::snprintf(englishPage, sizeof englishPage, "the page in English (%.2f ms)", Median(english));
    std::snprintf(hindiPage, sizeof hindiPage, "%.2f ms", Median(hindi));
    table.Ratio("A page of the grid (20 rows, new texts) drawn in Hindi", hindiPage, Median(ratios), englishPage, 2.0);
}

// How many contacts the owners have, and where a large seed is kept between runs.
struct Scale {
    size_t bigCount = 100000;
    size_t exportCount = 10000;
    bool million = false;
    bool gridTextsOnly = false;
    std::string keptDatabase; // with million
};

class CClientBench {
public:
    explicit CClientBench(Scale scale) : m_scale(std::move(scale)) {}
    ~CClientBench();
    bool SetUp();
    // A login as user 7 and the address book actions; counted unless it is the warm-up.
    void AddressBookRound(int round);
    void ExportRound(bool counted);
    void StartRound(bool counted);
    bool Report() const;
    bool ReportMillion() const;
    // The rows of "All" in the table, and under it how long a move of the view took.
    void ReportAll(CVerdictTable& table) const;
    void ReportAllJumps() const;
    bool Failed() const { return m_figures.failed; }
    bool Million() const { return m_scale.million; }
    void AddGridTexts(const std::vector<GridTextRound>& rounds)
    {
        for (const GridTextRound& round : rounds) {
            m_figures.gridEnglish.push_back(round.englishMilliseconds);
            m_figures.gridHindi.push_back(round.hindiMilliseconds);
            m_figures.gridRatio.push_back(round.hindiMilliseconds / round.englishMilliseconds);
        }
    }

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
                             double* again = nullptr);
    double TimeSqliteCsv();
    // The endpoint on a copy of the kept database of a million contacts, beside it.
    bool StartOnKeptDatabase();
    std::string RunCopy() const { return m_scale.keptDatabase + ".run"; }
    // The last page and the first, the finds and the search of a round with a million contacts;
    // a page is the median unsorted page of the round.
    void DeepAndFindRound(Ctallowpine_addressbook_GUI& panel, int round, double page);
    // Finds with the find controls: comparison LIKE on the column.
    void FindLike(Ctallowpine_addressbook_GUI& panel, const std::string& column, const std::string& value);
    // A filter of the Zhang contacts: seconds until its first page is drawn (negative when it
    // failed) and until its total is counted, the total, and its statements sent straight right
    // after. All contacts are listed again after.
    struct Filtered {
        double page = -1, counted = 0, straight = 0;
        uint32_t found = 0;
    };
    Filtered TimeFilter(Ctallowpine_addressbook_GUI& panel, const std::function<void()>& start);
    // "All": its first screenful drawn, then the view moved on in steps to the end (the peak of the
    // resident size meanwhile); then five a page again.
    void MeasureAll(Ctallowpine_addressbook_GUI& panel, bool counted);
    // Seconds from starting the program to the mapping of its first window whose name begins so.
    double TimeFirstWindow(const std::vector<std::string>& command, const std::string& namePrefix);

    Scale m_scale;
    CTempFolder m_scratch;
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

CClientBench::~CClientBench()
{
    m_endpoint.reset();
    if (m_scale.million)
        for (const char* suffix : {"", "-wal", "-shm"})
            std::remove((RunCopy() + suffix).c_str());
}

bool CClientBench::StartOnKeptDatabase()
{
    CKeptDatabase kept(m_scale.keptDatabase, {{kBigOwner, m_scale.bigCount}, {kExportOwner, m_scale.exportCount}});
    std::string error;
    const std::string copy = RunCopy();
    const auto start = Clock::now();
    if (!kept.Ensure(m_scratch.Path(), error) || !kept.CopyTo(copy, error)) {
        Fail(error);
        return false;
    }
    std::printf("Kept database ready and copied in %.1f s\n", Seconds(start));
    // The endpoint serves the copy (a later --db wins); its fixture's administration commands and
    // sqlite3 reach the copy through a link where the fixture keeps its own database.
    m_endpoint = std::make_unique<CLoginEndpoint>(std::vector<std::string>{"--db", "sqlite:" + copy});
    if (symlink(copy.c_str(), m_endpoint->DatabaseFile().c_str()) != 0) {
        Fail("no link to the copy of the kept database at " + m_endpoint->DatabaseFile());
        return false;
    }
    return true;
}

bool CClientBench::SetUp()
{
    const auto start = Clock::now();
    if (!m_scale.million)
        m_endpoint = std::make_unique<CLoginEndpoint>();
    else if (!StartOnKeptDatabase())
        return false;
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
    if (!m_scale.million)
        for (const auto& [owner, count] : {std::pair{kBigOwner, m_scale.bigCount}, {kExportOwner, m_scale.exportCount}})
            m_endpoint->Admin({"seed-contacts", "--owner", std::to_string(owner), "--count", std::to_string(count)});
    if (m_bigClsid.empty() || m_exportClsid.empty()) {
        Fail("the accounts could not be made");
        return false;
    }
    std::printf("Set-up: %zu contacts of user %u and %zu of user %u in %.1f s\n", m_scale.bigCount, kBigOwner,
                m_scale.exportCount, kExportOwner, Seconds(start));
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
                                       double* again)
{
    m_recorder.Start();
    const auto start = Clock::now();
    action();
    DrawNow();
    client = Seconds(start);
    const std::vector<Post> posts = m_recorder.Stop();
    if (posts.empty() || !m_straight.Send(posts, straight) ||
        (again && !m_straight.Send(posts, *again))) {
        Fail("an action posted nothing, or its posts could not be sent again");
        return false;
    }
    return true;
}

CClientBench::Filtered CClientBench::TimeFilter(Ctallowpine_addressbook_GUI& panel,
                                                const std::function<void()>& start)
{
    Filtered filtered;
    const int lastName = GridColumnOf(panel, "lastName");
    const auto onlyZhang = [&] {
        Ctallowpine_addressbookTabView& grid = *panel.Grid();
        if (lastName < 0 || grid.rows() != panel.PageSize())
            return false;
        for (int row = 0; row < grid.rows(); ++row)
            if (grid.CellText(row, lastName) != "Zhang")
                return false;
        return true;
    };
    if (onlyZhang()) {
        Fail("the first page of all contacts holds only Zhang: the filter's page cannot be told from it");
        return filtered;
    }
    m_recorder.Start();
    const auto begin = Clock::now();
    start();
    // The page may be shown before the filter's total has been counted: the time is the page's.
    const bool shown = WaitUntil(onlyZhang);
    DrawNow();
    const double page = Seconds(begin);
    WaitUntil([&] { return !panel.Busy() && !panel.FetchingInBackground(); });
    filtered.counted = Seconds(begin);
    filtered.found = panel.Total();
    if (!m_straight.Send(m_recorder.Stop(), filtered.straight))
        Fail("a filter's posts could not be sent again");
    // All contacts again: an emptied search box ends a find and a search.
    panel.SearchBox()->value("");
    panel.OnSearch();
    Settle(panel);
    if (shown && !onlyZhang() && panel.Total() == m_scale.bigCount)
        filtered.page = page;
    else
        Fail("a filter found no page of Zhang, or all contacts were not listed after it");
    return filtered;
}

void CClientBench::FindLike(Ctallowpine_addressbook_GUI& panel, const std::string& column, const std::string& value)
{
    const std::vector<std::string>& columns = panel.ChoiceColumns();
    const auto at = std::find(columns.begin(), columns.end(), column);
    if (at == columns.end()) {
        Fail("no " + column + " in the find field choice");
        return;
    }
    panel.FindFieldChoice()->value(static_cast<int>(at - columns.begin()) + 1); // entry 0 is "None"
    panel.ComparisonChoice()->value(7);                                        // LIKE
    panel.FindValueInput()->value(value.c_str());
    panel.FindButton()->do_callback();
}

void CClientBench::DeepAndFindRound(Ctallowpine_addressbook_GUI& panel, int round, double page)
{
    // Five a page: Last lands on the last five rows (999,995 of a million).
    const uint32_t lastStart = static_cast<uint32_t>(m_scale.bigCount - panel.PageSize());
    std::vector<double> deep, ratios;
    for (int i = 0; i < kDeepPagesPerRound; ++i) {
        double last = 0, lastStraight = 0, first = 0, firstStraight = 0;
        if (!TimeAgainstStraight([&] { panel.LastButton()->do_callback(); Settle(panel); }, last, lastStraight))
            return;
        if (panel.PageStart() != lastStart || panel.Rows().size() != panel.PageSize()) {
            Fail("Last shows " + std::to_string(panel.Rows().size()) + " rows from " +
                 std::to_string(panel.PageStart()));
            return;
        }
        if (round == 0 && i == 0) {
            m_figures.coldDeepPage = last;
            m_figures.coldDeepStraight = lastStraight;
        }
        if (!TimeAgainstStraight([&] { panel.FirstButton()->do_callback(); Settle(panel); }, first, firstStraight))
            return;
        deep.push_back(last);
        ratios.push_back(last / first);
    }
    // Each round filters with a text it has not used before (LIKE ignores the letters' case), so
    // that the endpoint's count cache never answers the filter's count. Of the seeded last names
    // only Zhang begins with Zh or holds "hang"; the search box finds those contacts by their
    // e-mail addresses too, so all three find the same contacts.
    static const char* const kPrefixes[] = {"Zh%", "zh%", "ZH%", "zH%", "Zha%", "zha%"};
    static const char* const kParts[] = {"%hang%", "%Hang%", "%hAng%", "%haNg%", "%hanG%", "%HANG%"};
    static const char* const kSearches[] = {"hang", "Hang", "hAng", "haNg", "hanG", "HANG"};
    const size_t which = static_cast<size_t>(round) % (sizeof kPrefixes / sizeof kPrefixes[0]);
    const Filtered prefix = TimeFilter(panel, [&] { FindLike(panel, "lastname", kPrefixes[which]); });
    const Filtered part = TimeFilter(panel, [&] { FindLike(panel, "lastname", kParts[which]); });
    const Filtered search = TimeFilter(panel, [&] {
        panel.SearchBox()->value(kSearches[which]);
        panel.OnSearch();
    });
    if (prefix.page < 0 || part.page < 0 || search.page < 0 || prefix.found == 0 || part.found != prefix.found ||
        search.found != prefix.found) {
        Fail("the filters found " + std::to_string(prefix.found) + ", " + std::to_string(part.found) + " and " +
             std::to_string(search.found) + " contacts");
        return;
    }
    Figures& f = m_figures;
    f.prefixFound = prefix.found;
    if (round == 0)
        return;
    f.deepPage.push_back(Median(deep));
    f.deepRatio.push_back(Median(ratios));
    f.prefixFind.push_back(prefix.page);
    f.prefixRatio.push_back(prefix.page / page);
    f.prefixStraight.push_back(prefix.straight);
    f.containsFind.push_back(part.page);
    f.containsCounted.push_back(part.counted);
    f.searchBox.push_back(search.page);
    f.searchCounted.push_back(search.counted);
}

void CClientBench::AddressBookRound(int round)
{
    const bool counted = round > 0;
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
            if (!TimeAgainstStraight(next, client, straight, &again))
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
        if (m_scale.million)
            DeepAndFindRound(panel, round, Median(pages));

        if (counted) {
            m_figures.pageClient.push_back(Median(pages));
            m_figures.pageRatio.push_back(Median(pageRatios));
            m_figures.pageDrawShare.push_back(Median(drawShares));
            m_figures.pageAgainShare.push_back(Median(againShares));
            m_figures.countMilliseconds.push_back(Median(counts));
            m_figures.sortedPage.push_back(Median(sorted));
            m_figures.sortedRatio.push_back(Median(sorted) / Median(pages));
        }
        MeasureAll(panel, counted);
    });
}

void CClientBench::MeasureAll(Ctallowpine_addressbook_GUI& panel, bool counted)
{
    Ctallowpine_addressbookTabView& grid = *panel.Grid();
    const int total = static_cast<int>(m_scale.bigCount);
    // The program's base is its size before the first "All" of the run: memory freed after one
    // stays with the process and is used again.
    if (m_rssBeforeAll == 0)
        m_rssBeforeAll = StatusKilobytes("VmRSS");
    const bool peak = ResetPeakMemory();
    Fl_Choice* sizes = panel.PageSizeChoice();
    const auto start = Clock::now();
    sizes->value(0);
    sizes->do_callback();
    if (!WaitUntil([&] { return grid.rows() == total && ViewLoaded(grid); })) {
        Fail("All has " + std::to_string(grid.rows()) + " rows and its first screenful did not come");
        return;
    }
    DrawNow();
    const double firstScreen = Seconds(start);
    // The view jumps on in steps to the end; each waits until the rows in view are drawn.
    std::vector<double> jumps;
    const int step = std::max(1, total / kScrollSteps);
    for (int row = step;; row += step) {
        const int top = std::min(row, total - 1);
        const auto jump = Clock::now();
        grid.row_position(top);
        if (!WaitUntil([&] { return ViewLoaded(grid); })) {
            Fail("the rows of All at " + std::to_string(top) + " did not come");
            return;
        }
        DrawNow();
        jumps.push_back(Seconds(jump));
        if (top == total - 1)
            break;
    }
    int top = 0, bottom = 0, left = 0, right = 0;
    grid.visible_cells(top, bottom, left, right);
    if (bottom != total - 1)
        Fail("scrolled to the end, the view of All ends at row " + std::to_string(bottom));
    const long peakKilobytes = peak ? StatusKilobytes("VmHWM") : StatusKilobytes("VmRSS");
    WaitUntil([&] { return !panel.Busy() && !panel.FetchingInBackground(); });
    sizes->value(1);
    sizes->do_callback();
    Settle(panel);
    DrawNow();
    if (panel.PageSize() != 5 || panel.Rows().size() != 5)
        Fail("five a page again shows " + std::to_string(panel.Rows().size()) + " rows");
    if (!counted)
        return;
    m_figures.allFirstScreen.push_back(firstScreen);
    m_figures.allScrollMegabytes.push_back(static_cast<double>(peakKilobytes - m_rssBeforeAll) * 1024 / 1e6);
    m_figures.allJump.push_back(Median(jumps));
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
        if (lines < m_scale.exportCount)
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

void CClientBench::ReportAll(CVerdictTable& table) const
{
    const Figures& f = m_figures;
    table.Limit("Records → \"All\": first screenful drawn", Milliseconds(Median(f.allFirstScreen)),
                Median(f.allFirstScreen) <= 0.1, "≤ 100 ms");
    char memory[96];
    const double grown = Median(f.allScrollMegabytes);
    std::snprintf(memory, sizeof memory, "peak +%.0f MB over the program's base", grown);
    table.Limit("\"All\": resident memory while scrolling to the end", memory, grown <= 100, "≤ 100 MB");
}

void CClientBench::ReportAllJumps() const
{
    std::printf("\n\"All\": the view moved on by %zu rows (%d times to the end) was drawn after %s (median).\n",
                m_scale.bigCount / kScrollSteps, kScrollSteps, Milliseconds(Median(m_figures.allJump)).c_str());
}

bool CClientBench::Report() const
{
    if (m_scale.million)
        return ReportMillion();
    const Figures& f = m_figures;
    CVerdictTable table(kRounds);
    table.Ratio("Login click → first page drawn", Milliseconds(Median(f.loginClient)), Median(f.loginRatio),
                "the bare statements", 3.0);
    ReportAll(table);
    table.Ratio("Page with sort on Street", Milliseconds(Median(f.sortedPage)), Median(f.sortedRatio),
                "an unsorted page", 2.0);
    table.Ratio("Next page", Milliseconds(Median(f.pageClient)), Median(f.pageRatio), "the bare statements", 1.5);
    const double count = Median(f.countMilliseconds);
    char countText[32];
    std::snprintf(countText, sizeof countText, "%.3f ms", count);
    table.Limit("COUNT of an unchanged table, round trip straight to the endpoint", countText, count <= 0.3,
                "≤ 0.3 ms");
    table.Ratio("CSV export of 10,000 contacts, all columns, through the window", Milliseconds(Median(f.exportClient)),
                Median(f.exportRatio), "sqlite3 -csv", 4.0);
    GridTextsRow(table, f.gridEnglish, f.gridHindi, f.gridRatio);
    table.Ratio("Client start → login window shown", Milliseconds(Median(f.startClient)), Median(f.startRatio),
                "a minimal FLTK window", 1.5);
    std::printf("\nNext page, its parts: drawing the page's grid and waiting for the X server alone takes %.2f× "
                "the page's bare statements; the bare statements sent a second time right after take %.2f× the "
                "first sending.\n",
                Median(f.pageDrawShare), Median(f.pageAgainShare));
    ReportAllJumps();
    std::printf("\n%s\n", table.AllMet() ? "All targets met." : "Some targets were missed.");
    return table.AllMet();
}

bool CClientBench::ReportMillion() const
{
    const Figures& f = m_figures;
    CVerdictTable table(kRounds);
    table.Ratio("Login click → first page drawn", Milliseconds(Median(f.loginClient)), Median(f.loginRatio),
                "the bare statements", 3.0);
    table.Ratio("Next page", Milliseconds(Median(f.pageClient)), Median(f.pageRatio), "the bare statements", 1.5);
    table.Ratio("Page with sort on Street", Milliseconds(Median(f.sortedPage)), Median(f.sortedRatio),
                "an unsorted page", 2.0);
    table.Ratio("Last page (offset 999,995, five a page)", Milliseconds(Median(f.deepPage)), Median(f.deepRatio),
                "the first page", 1.5);
    char found[96];
    std::snprintf(found, sizeof found, "Find last name LIKE 'Zh%%' (%u found), first page", f.prefixFound);
    table.Ratio(found, Milliseconds(Median(f.prefixFind)), Median(f.prefixRatio), "a page", 2.0);
    table.Limit("Find last name LIKE '%hang%', first page", Milliseconds(Median(f.containsFind)),
                Median(f.containsFind) <= 1.0, "≤ 1 s");
    table.Limit("Search box \"hang\" (name, e-mail, mobile, company), first page", Milliseconds(Median(f.searchBox)),
                Median(f.searchBox) <= 1.0, "≤ 1 s");
    ReportAll(table);
    table.Ratio("CSV export of 100,000 contacts, all columns, through the window", Milliseconds(Median(f.exportClient)),
                Median(f.exportRatio), "sqlite3 -csv", 2.0);
    std::printf("\nThe run's first last page, before the endpoint knew any position of the order: %s (%s sent "
                "straight right after).\n",
                Milliseconds(f.coldDeepPage).c_str(), Milliseconds(f.coldDeepStraight).c_str());
    std::printf("\nThe find LIKE 'Zh%%': its statements sent straight right after took %s (its count answered by "
                "the endpoint's count cache then). The totals of LIKE '%%hang%%' and of the search box, counted "
                "after their first page, were shown after %s and %s.\n",
                Milliseconds(Median(f.prefixStraight)).c_str(), Milliseconds(Median(f.containsCounted)).c_str(),
                Milliseconds(Median(f.searchCounted)).c_str());
    ReportAllJumps();
    std::printf("\n%s\n", table.AllMet() ? "All targets met." : "Some targets were missed.");
    return table.AllMet();
}

// Only the grid's pages in Hindi against English (--grid-texts).
bool ReportGridTexts()
{
    std::vector<GridTextRound> rounds;
    if (!MeasureGridTexts(kRounds, rounds)) {
        std::fprintf(stderr, "the grid window was not shown\n");
        return false;
    }
    std::vector<double> english, hindi, ratios;
    for (const GridTextRound& round : rounds) {
        english.push_back(round.englishMilliseconds);
        hindi.push_back(round.hindiMilliseconds);
        ratios.push_back(round.hindiMilliseconds / round.englishMilliseconds);
        std::printf("round: a page in English %.3f ms, in Hindi %.3f ms\n", round.englishMilliseconds,
                    round.hindiMilliseconds);
    }
    CVerdictTable table(kRounds);
    GridTextsRow(table, english, hindi, ratios);
    return table.AllMet();
}

// The options: none, or --million with --kept FILE (by default client-million.sqlite in the build
// folder above the program's).
bool ReadScale(int argc, char** argv, Scale& scale)
{
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--million") {
            scale.million = true;
            scale.bigCount = 1000000;
            scale.exportCount = 100000;
        } else if (option == "--grid-texts") {
            scale.gridTextsOnly = true;
        } else if (option == "--kept" && i + 1 < argc) {
            scale.keptDatabase = argv[++i];
        } else {
            std::fprintf(stderr, "usage: client_bench [--million [--kept FILE] | --grid-texts]\n");
            return false;
        }
    }
    if (scale.million && scale.keptDatabase.empty()) {
        char program[4096] = {};
        if (readlink("/proc/self/exe", program, sizeof program - 1) <= 0)
            return false;
        const std::string path = program;
        const std::string folder = path.substr(0, path.rfind('/'));
        scale.keptDatabase = folder.substr(0, folder.rfind('/')) + "/client-million.sqlite";
    }
    // The endpoint's database is linked to its copy: the link must hold the whole path.
    if (!scale.keptDatabase.empty())
        scale.keptDatabase = boost::filesystem::absolute(scale.keptDatabase).string();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Scale scale;
    if (!ReadScale(argc, argv, scale))
        return 2;
    if (!fl_display)
        fl_open_display();
    if (!fl_display) {
        std::fprintf(stderr, "no X display (run it under xvfb-run)\n");
        return 2;
    }
    // Should a window wait for a person (an unexpected alert), the run ends instead of hanging.
    alarm(3600);
    if (scale.gridTextsOnly)
        return ReportGridTexts() ? 0 : 1;
    CClientBench bench(scale);
    if (!bench.SetUp())
        return 1;
    for (int round = 0; round <= kRounds && !bench.Failed(); ++round) {
        const auto start = Clock::now();
        bench.AddressBookRound(round);
        bench.ExportRound(round > 0);
        std::printf("round %d%s: %.1f s\n", round, round == 0 ? " (warm-up)" : "", Seconds(start));
        std::fflush(stdout);
    }
    for (int round = 0; round <= kStartRounds && !bench.Million() && !bench.Failed(); ++round)
        bench.StartRound(round > 0);
    if (!bench.Million() && !bench.Failed()) {
        std::vector<GridTextRound> grid;
        if (!MeasureGridTexts(kRounds, grid)) {
            std::fprintf(stderr, "the grid window for the languages' pages was not shown\n");
            return 1;
        }
        bench.AddGridTexts(grid);
    }
    if (bench.Failed())
        return 1;
    return bench.Report() ? 0 : 1;
}
