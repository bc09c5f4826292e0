// The file versions panel on a large account: 200 repository folders of 50 files each (about 1.5 MB
// of configuration), all in one repository served by svnserve on loopback, where one file has 1,000
// revisions. Each round builds the panel in a window and shows it, then selects that file in the
// repository tree until its history is drawn in the grid, and then runs "svn log -l 31" on the same
// address with the command-line client (the grid shows the newest 31 revisions too). One warm-up
// round is not counted; the verdicts are judged on the medians of the rounds.

#include "BenchTiming.h"
#include "login/IUserPrompt.h"
#include "security/Cipher.h"
#include "support/ProgramFolderForTest.h"
#include "support/ServerProcess.h"
#include "support/SvnServer.h"
#include "support/TempFolder.h"
#include "svnpanel/CSVNClientTabView.h"
#include "svnpanel/CSubVersionClient.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Tree.H>
#include <FL/x.H>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 50;
constexpr int kRevisions = 1000;
constexpr int kHistoryRows = 31;
constexpr uint32_t kUserLow = 0x2A17;
constexpr uint32_t kUserHigh = 3;
const std::string kFolder = "Folder137";
const std::string kFile = "file42.txt";

std::string FolderName(int folder)
{
    char name[16];
    std::snprintf(name, sizeof name, "Folder%03d", folder);
    return name;
}

std::string FileName(int file)
{
    char name[16];
    std::snprintf(name, sizeof name, "file%02d.txt", file);
    return name;
}

// A property block of a dump file.
std::string Properties(const std::vector<std::pair<std::string, std::string>>& properties)
{
    std::string block;
    for (const auto& [key, value] : properties)
        block += "K " + std::to_string(key.size()) + "\n" + key + "\nV " + std::to_string(value.size()) +
                 "\n" + value + "\n";
    return block + "PROPS-END\n";
}

std::string RevisionRecord(int revision, const std::string& message)
{
    std::time_t when = 1704067200 + revision * 60; // from 2024-01-01, a minute apart
    std::tm parts{};
    gmtime_r(&when, &parts);
    char date[40];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
    const std::string properties =
        Properties({{"svn:author", "alice"}, {"svn:date", date}, {"svn:log", message}});
    return "Revision-number: " + std::to_string(revision) +
           "\nProp-content-length: " + std::to_string(properties.size()) +
           "\nContent-length: " + std::to_string(properties.size()) + "\n\n" + properties + "\n";
}

std::string FileNode(const std::string& path, const char* action, const std::string& text)
{
    return "Node-path: " + path + "\nNode-kind: file\nNode-action: " + action +
           "\nText-content-length: " + std::to_string(text.size()) +
           "\nContent-length: " + std::to_string(text.size()) + "\n\n" + text + "\n\n";
}

// A dump (format 2, full texts) whose first revision adds every folder and file and whose other
// revisions each change the one file: loading it takes seconds where 1,000 commits take minutes.
std::string RepositoryDump()
{
    std::string dump = "SVN-fs-dump-format-version: 2\n\n";
    dump += RevisionRecord(1, "all folders");
    for (int folder = 0; folder < kFolders; ++folder) {
        dump += "Node-path: " + FolderName(folder) + "\nNode-kind: dir\nNode-action: add\n\n\n";
        for (int file = 0; file < kFilesPerFolder; ++file)
            dump += FileNode(FolderName(folder) + "/" + FileName(file), "add", "first text\n");
    }
    for (int revision = 2; revision <= kRevisions; ++revision) {
        dump += RevisionRecord(revision, "change " + std::to_string(revision));
        dump += FileNode(kFolder + "/" + kFile, "change", "text " + std::to_string(revision) + "\n");
    }
    return dump;
}

// The account's configuration: the served repository as the active server with every folder and file.
std::string Configuration(const CSvnServeRepository& repository)
{
    const std::string url = repository.Url();
    std::string json =
        R"([{"SERVER":"SVN","ACTIVE":"srv-1","REMOTESERVERS":[{"UUID":"srv-1","URL":"127.0.0.1",)"
        R"("PORT":"3690","USER":")" +
        repository.User() + R"(","PASSWORD":")" + repository.Password() + R"(","SECURE":"NO","Folders":[)";
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string name = FolderName(folder);
        json += std::string(folder ? "," : "") + R"({"FOLDER_NAME":")" + name + R"(","FOLDER_URL":")" + url +
                "/" + name + R"(","SECURE":"NO","SECURE_CODE":"NO","FOLDER_CHECK_OUT":"YES","Files":[)";
        for (int file = 0; file < kFilesPerFolder; ++file)
            json += std::string(file ? "," : "") + R"({"LOCAL_FILE_NAME":")" + FileName(file) +
                    R"(","FILE_SVN_URL":")" + url + "/" + name + "/" + FileName(file) +
                    R"(","LOCAL_FOLDER":"","SECURE":"NO","FILE_COMPRESS":"NO"})";
        json += "]}";
    }
    return json + "]}]}]";
}

// Alerts are kept instead of shown, so that a failure cannot wait for a click.
class CKeptAlerts : public IUserPrompt {
public:
    void Alert(const std::string& text) override { alerts.push_back(text); }
    bool AskYesNo(const std::string&) override { return false; }
    std::vector<std::string> alerts;
};

// Draws what is pending and waits until the X server has done the drawing too.
void DrawNow()
{
    Fl::check();
    XSync(fl_display, False);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    CTempFolder home;
    setenv("HOME", home.Path().c_str(), 1);
    CProgramFolderForTest program;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "no X display (run it under xvfb-run)\n");
        return 1;
    }
    fl_open_display();

    const auto setUp = std::chrono::steady_clock::now();
    CSvnServeRepository repository;
    std::string output;
    if (!repository.Running() ||
        RunCommand({"svnadmin", "load", "-q", "--no-flush-to-disk", repository.RepositoryPath()}, &output,
                   RepositoryDump()) != 0) {
        std::fprintf(stderr, "could not prepare the repository: %s%s\n", repository.Error().c_str(),
                     output.c_str());
        return 1;
    }
    // The load leaves its revisions to be written back; writing them now keeps that out of the rounds.
    sync();
    const std::string configuration = Configuration(repository);
    const std::string enciphered = Cipher::GetInstance()->EncryptForUser(configuration, kUserLow, kUserHigh);
    const std::string url = repository.Url() + "/" + kFolder + "/" + kFile;
    std::printf("Set-up: %d revisions, %d folders of %d files, configuration of %zu KB, in %.1f s\n",
                kRevisions, kFolders, kFilesPerFolder, configuration.size() / 1000, Seconds(setUp));

    CKeptAlerts prompt;
    std::vector<double> builds, ours, theirs, ratios;
    for (int round = 0; round <= rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<Fl_Double_Window>(900, 650, "file versions");
        auto* panel = new CSubVersionClient(10, 35, 880, 550, "File Versions Management", kUserLow, kUserHigh,
                                            enciphered, &prompt);
        panel->end();
        window->end();
        window->show();
        DrawNow();
        const double build = Seconds(start);
        if (round == 0) {
            int items = 0;
            for (Fl_Tree_Item* item = panel->RepositoryTree()->first(); item;
                 item = panel->RepositoryTree()->next(item))
                ++items;
            if (items != 1 + kFolders * (1 + kFilesPerFolder)) {
                std::fprintf(stderr, "the repository tree holds %d items\n", items);
                return 1;
            }
        }

        // Through the tree, so that its callback runs as it does for a click.
        start = std::chrono::steady_clock::now();
        panel->RepositoryTree()->select((kFolder + "/" + kFile).c_str());
        DrawNow();
        const double ourTime = Seconds(start);
        const CSVNClientTabView& grid = *panel->HistoryGrid();
        if (grid.RowCount() != kHistoryRows || grid.CellText(0, 1) != std::to_string(kRevisions) ||
            !prompt.alerts.empty()) {
            std::fprintf(stderr, "the grid shows %d rows, the newest revision %s; %s\n", grid.RowCount(),
                         grid.CellText(0, 1).c_str(),
                         prompt.alerts.empty() ? "" : prompt.alerts.front().c_str());
            return 1;
        }
        window.reset();
        Fl::check();

        start = std::chrono::steady_clock::now();
        const int status = repository.Svn({"log", "-l", std::to_string(kHistoryRows), url}, &output);
        const double theirTime = Seconds(start);
        if (status != 0 ||
            output.find("r" + std::to_string(kRevisions - kHistoryRows + 1) + " |") == std::string::npos) {
            std::fprintf(stderr, "svn log failed: %s\n", output.c_str());
            return 1;
        }
        std::printf(
            "%s %d: panel built and shown %.1f ms; file history drawn %.1f ms, svn log -l %d %.1f ms, "
            "ratio %.2f\n",
            round == 0 ? "warm-up (not counted)" : "round", round, build * 1000, ourTime * 1000, kHistoryRows,
            theirTime * 1000, ourTime / theirTime);
        if (round == 0)
            continue;
        builds.push_back(build);
        ours.push_back(ourTime);
        theirs.push_back(theirTime);
        ratios.push_back(ourTime / theirTime);
    }
    const double build = Median(builds);
    const double ratio = Median(ratios);
    const bool buildMet = build <= 0.100;
    const bool historyMet = ratio <= 1.5;
    std::printf(
        "File versions panel on %d folders of %d files, a file of %d revisions (medians of %d rounds):\n",
        kFolders, kFilesPerFolder, kRevisions, rounds);
    std::printf(
        "- history of the file drawn within 1.5x of svn log -l %d: %.1f ms against %.1f ms, ratio %.2f %s\n",
        kHistoryRows, Median(ours) * 1000, Median(theirs) * 1000, ratio, historyMet ? "MET" : "MISSED");
    std::printf("- panel built and shown within 100 ms: %.1f ms %s\n", build * 1000,
                buildMet ? "MET" : "MISSED");
    return buildMet && historyMet ? 0 : 2;
}
