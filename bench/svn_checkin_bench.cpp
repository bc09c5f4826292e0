// Checking in a new folder of 1,000 small files (10 MB in all) through svnserve on loopback: the
// file versions layer (remote folders, then the files, as the panel's folder check-in runs them)
// against the command-line client's "svn add" and one "svn commit" of the same tree. Each round
// uses a fresh repository for each side; the two sides run back to back, and the verdict is
// judged on the median of the rounds' ratios.

#include "BenchTiming.h"
#include "svn/CSVNUtil.h"

#include "support/ServerProcess.h"
#include "support/SvnServer.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr int kFiles = 1000;
constexpr int kFolders = 4;
constexpr size_t kFileSize = 10 * 1000;

// The new folder "batch" with its files spread over a few sub-folders, inside a working copy.
void WriteTree(const std::string& workingCopy, unsigned seed)
{
    std::mt19937 random(seed);
    std::string content(kFileSize, ' ');
    for (int i = 0; i < kFiles; ++i) {
        const std::string folder = workingCopy + "/batch/part" + std::to_string(i % kFolders);
        fs::create_directories(folder);
        for (char& c : content)
            c = static_cast<char>('a' + random() % 26);
        FILE* file = std::fopen((folder + "/file" + std::to_string(i) + ".txt").c_str(), "wb");
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
}

// A served repository with an empty folder Docs, checked out by the command-line client.
bool Prepare(CSvnServeRepository& repository, const std::string& workingCopy)
{
    return repository.Running() && repository.Svn({"mkdir", "-m", "seed", repository.Url() + "/Docs"}) == 0 &&
           repository.Svn({"checkout", repository.Url() + "/Docs", workingCopy}) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    CTempFolder home;
    setenv("HOME", home.Path().c_str(), 1);

    std::vector<double> ours, theirs, ratios;
    for (int round = 0; round < rounds; ++round) {
        double ourTime = 0;
        {
            CSvnServeRepository repository;
            CTempFolder work;
            const std::string wc = work.File("Server_Repo/Docs");
            if (!Prepare(repository, wc)) {
                std::fprintf(stderr, "could not prepare the repository: %s\n", repository.Error().c_str());
                return 1;
            }
            WriteTree(wc, round);
            CSVNUtil util;
            if (!util.Init(repository.Url(), 0, repository.User(), repository.Password())) {
                std::fprintf(stderr, "the Subversion client could not be set up\n");
                return 1;
            }
            const auto start = std::chrono::steady_clock::now();
            uint64_t bytes = 0;
            util.CreateDirectorys(wc, repository.Url() + "/Docs", wc, 0, bytes, "bench run");
            util.CommitDirectoryContents(wc + "/batch", wc, repository.Url() + "/Docs", 0, bytes, "bench run");
            ourTime = Seconds(start);
            int number = 0;
            std::string text;
            if (util.TakeFailure(number, text)) {
                std::fprintf(stderr, "check-in failed: %d %s\n", number, text.c_str());
                return 1;
            }
            std::string listing;
            repository.Svn({"ls", "-R", repository.Url() + "/Docs/batch"}, &listing);
            const long files = std::count(listing.begin(), listing.end(), '\n') - kFolders;
            if (files != kFiles) {
                std::fprintf(stderr, "%ld files arrived instead of %d\n", files, kFiles);
                return 1;
            }
        }
        double theirTime = 0;
        {
            CSvnServeRepository repository;
            CTempFolder work;
            const std::string wc = work.File("wc");
            if (!Prepare(repository, wc)) {
                std::fprintf(stderr, "could not prepare the repository: %s\n", repository.Error().c_str());
                return 1;
            }
            WriteTree(wc, round);
            const auto start = std::chrono::steady_clock::now();
            std::string output;
            if (repository.Svn({"add", "-q", wc + "/batch"}, &output) != 0 ||
                repository.Svn({"commit", "-q", "-m", "bench run", wc}, &output) != 0) {
                std::fprintf(stderr, "svn add or commit failed: %s\n", output.c_str());
                return 1;
            }
            theirTime = Seconds(start);
        }
        ours.push_back(ourTime);
        theirs.push_back(theirTime);
        ratios.push_back(ourTime / theirTime);
        std::printf("round %d: file versions layer %.2f s, svn add + commit %.2f s, ratio %.2f\n", round + 1, ourTime,
                    theirTime, ourTime / theirTime);
    }
    const double ratio = Median(ratios);
    const bool met = ratio <= 1.5;
    std::printf("Check-in of a new folder of %d files (%zu KB in all): %.2f s against %.2f s (medians)\n", kFiles,
                kFiles * kFileSize / 1000, Median(ours), Median(theirs));
    std::printf("- check-in within 1.5x of svn add + commit: %.2f (median of %d rounds) %s\n", ratio, rounds,
                met ? "MET" : "MISSED");
    return met ? 0 : 2;
}
