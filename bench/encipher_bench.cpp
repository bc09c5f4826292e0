// The file-protection benchmark: enciphering a 100 MB file with CWin32Crypto (to another file and
// in place) beside the openssl command line doing the same RC2-CBC on the same data, round after
// round, with the ratio of the medians judged against the target of at most 1.2 times openssl.

#include "BenchTiming.h"
#include "security/CWin32Crypto.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <openssl/evp.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times three ways of producing the same ciphertext and prints the result. The main function
// parses the options, writes one plaintext file into a temporary folder and sets the key before
// any timing starts. Each round then passes three pieces of work to Seconds: the openssl process,
// EncipherFile to another file and EncipherFile onto its own input. The first round's outputs are
// compared before its figures are kept, so timings are reported only for matching ciphertext. The
// exit status is 2 for bad options, 1 when a step fails and 0 otherwise, even when a target is
// missed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kPassPhrase[] = "bench pass phrase";
const double kTarget = 1.2;

const char kUsage[] = "usage: encipher_bench [--megabytes N] [--rounds N]\n";

// A folder of its own under the temporary folder (TMPDIR or /tmp), removed with its files at the end.
class CBenchFolder {
public:
    CBenchFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/orrindale-bench-XXXXXX";
        // mkdtemp overwrites the X characters in the buffer it is given, hence the writable
        // string. On failure m_path stays empty, which is what Made reports and what keeps the
        // destructor from calling rmdir.
        if (mkdtemp(&pattern[0]))
            m_path = pattern;
    }
    ~CBenchFolder()
    {
        // The files go first because rmdir removes only an empty folder. A file made here without
        // going through File would leave the folder behind.
        for (const std::string& file : m_files)
            unlink(file.c_str());
        if (!m_path.empty())
            rmdir(m_path.c_str());
    }
    bool Made() const { return !m_path.empty(); }
    std::string File(const std::string& name)
    {
        // Only the path is recorded; nothing is created. A name that was never written just makes
        // the later unlink fail without effect.
        m_files.push_back(m_path + "/" + name);
        return m_files.back();
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// Runs a command (standard output and error to /dev/null) and waits; true when it exits with 0.
bool Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call. The cast is needed
    // because posix_spawnp takes non-const pointers.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp searches PATH and returns an error number directly, so 0 means the child was
    // started.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is valid only after a successful spawn, and the exit code only after
    // WIFEXITED. A child ended by a signal therefore counts as a failure.
    return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Random-looking bytes from a fixed seed (xorshift64*), so that every run enciphers the same data.
bool WriteData(const std::string& path, size_t megabytes)
{
    std::ofstream out(path, std::ios::binary);
    // 131,072 words of 8 bytes are 1,048,576 bytes, so the megabytes here and in the throughput
    // figures are binary ones.
    std::vector<uint64_t> block(1 << 17); // 1 MB
    // The state must not be zero, since the shifts and XORs would then yield zero for ever. It
    // carries over from block to block, so the blocks differ.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < megabytes && out; ++i) {
        for (uint64_t& word : block) {
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            word = state * 0x2545F4914F6CDD1Dull;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
    // Flushing before the result is taken lets a late write error, such as a full disk, turn it
    // false.
    return static_cast<bool>(out.flush());
}

// The -K option of openssl enc takes the key as hexadecimal digits; the 16 bytes of an MD5 digest
// become 32 of them.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two digits and the terminating null.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        snprintf(pair, sizeof(pair), "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The result of the work comes back through ok, so the caller must check it before using the time.
// For openssl the time includes starting the process and waiting for it.
template <typename Work> double Seconds(Work work, bool& ok)
{
    const auto start = Clock::now();
    ok = work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Compares a, from byte skipInA on, with the whole of b.
bool SameContent(const std::string& a, const std::string& b, size_t skipInA)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    first.seekg(static_cast<std::streamoff>(skipInA));
    std::vector<char> x(1 << 20), y(1 << 20);
    while (first && second) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        // The last read is usually short: it sets the end-of-file and fail flags, yet its bytes
        // are still compared here before the loop ends. With 100 MB of data openssl adds a full
        // 8-byte padding block, so 100 full reads are followed by one of 8 bytes.
        if (first.gcount() != second.gcount() ||
            memcmp(x.data(), y.data(), static_cast<size_t>(first.gcount())) != 0)
            return false;
    }
    // A file that could not be opened skips the loop without reaching end of file, so it counts as
    // different.
    return first.eof() && second.eof();
}

} // namespace

int main(int argc, char** argv)
{
    size_t megabytes = 100;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--megabytes" && i + 1 < argc) {
            megabytes = std::strtoul(argv[++i], nullptr, 10);
        } else if (option == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    // Text that is not a number parses as 0 and is turned away here too. At least one round is
    // thus certain, which the medians and the comparison rely on.
    if (megabytes == 0 || rounds <= 0) {
        fputs(kUsage, stderr);
        return 2;
    }
#if defined(__SANITIZE_ADDRESS__)
    printf("Note: built with AddressSanitizer; the figures below say nothing about the release build.\n");
#endif

    // Being local to main, the folder is removed on every return below, including the error ones.
    CBenchFolder folder;
    if (!folder.Made()) {
        fprintf(stderr, "encipher_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string plain = folder.File("plain.bin");
    const std::string ours = folder.File("ours.bin");
    const std::string inPlace = folder.File("in-place.bin");
    const std::string theirs = folder.File("openssl.bin");
    if (!WriteData(plain, megabytes)) {
        fprintf(stderr, "encipher_bench: cannot write %s\n", plain.c_str());
        return 1;
    }
    CWin32Crypto crypto;
    if (!crypto.SetPassPhrase(kPassPhrase)) {
        fprintf(stderr, "encipher_bench: no RC2 key (is OpenSSL's legacy provider installed?)\n");
        return 1;
    }
    // With an explicit key and IV openssl writes bare ciphertext, without a salt header. RC2 lives
    // in the legacy provider, and naming one provider stops the default one from loading by
    // itself, so both are named.
    const std::vector<std::string> openssl = {"openssl",
                                              "enc",
                                              "-rc2-cbc",
                                              "-K",
                                              Md5Hex(kPassPhrase),
                                              "-iv",
                                              "0000000000000000",
                                              "-provider",
                                              "legacy",
                                              "-provider",
                                              "default",
                                              "-in",
                                              plain,
                                              "-out",
                                              theirs};
    printf("Enciphering %zu MB, %d rounds; each round runs the three in turn.\n\n", megabytes, rounds);
    printf("%-6s %12s %12s %12s %10s %10s\n", "round", "openssl s", "to file s", "in place s", "to file",
           "in place");

    // Each ratio pairs times from the same round, so a slow spell of the machine affects both
    // sides. With openssl at 1.0, 2.0, 1.0 s and EncipherFile at 1.1, 2.2, 1.3 s, the ratios are
    // 1.1, 1.1, 1.3 and their median is 1.1.
    std::vector<double> opensslTimes, fileTimes, inPlaceTimes, fileRatios, inPlaceRatios;
    for (int round = 0; round < rounds; ++round) {
        bool ok = false;
        const double opensslTime = Seconds([&] { return Run(openssl); }, ok);
        if (!ok) {
            fprintf(stderr, "encipher_bench: openssl enc failed\n");
            return 1;
        }
        const double fileTime = Seconds([&] { return crypto.EncipherFile(plain, ours); }, ok);
        if (!ok) {
            fprintf(stderr, "encipher_bench: EncipherFile failed\n");
            return 1;
        }
        // The in-place file is a fresh copy each round (not timed).
        if (!Run({"cp", plain, inPlace})) {
            fprintf(stderr, "encipher_bench: cannot copy the data\n");
            return 1;
        }
        // This call replaces its own input, so without the fresh copy the next round would
        // encipher ciphertext.
        const double inPlaceTime = Seconds([&] { return crypto.EncipherFile(inPlace, inPlace); }, ok);
        if (!ok) {
            fprintf(stderr, "encipher_bench: EncipherFile in place failed\n");
            return 1;
        }
        // The header is skipped only against openssl. The in-place file must equal the other one
        // from byte 0, header included.
        if (round == 0 &&
            (!SameContent(ours, theirs, CWin32Crypto::kHeaderSize) || !SameContent(inPlace, ours, 0))) {
            fprintf(stderr, "encipher_bench: the ciphertexts differ from openssl's\n");
            return 1;
        }
        opensslTimes.push_back(opensslTime);
        fileTimes.push_back(fileTime);
        inPlaceTimes.push_back(inPlaceTime);
        fileRatios.push_back(fileTime / opensslTime);
        inPlaceRatios.push_back(inPlaceTime / opensslTime);
        printf("%-6d %12.3f %12.3f %12.3f %9.3fx %9.3fx\n", round + 1, opensslTime, fileTime, inPlaceTime,
               fileRatios.back(), inPlaceRatios.back());
        // Shows each row as its round ends, even when the output goes to a pipe or a file.
        fflush(stdout);
    }
    const double mb = static_cast<double>(megabytes);
    // The last two columns are medians of the ratios, so they need not equal the quotients of the
    // median times in this row.
    printf("%-6s %12.3f %12.3f %12.3f %9.3fx %9.3fx\n", "median", Median(opensslTimes), Median(fileTimes),
           Median(inPlaceTimes), Median(fileRatios), Median(inPlaceRatios));
    printf("\nThroughput (median): openssl %.1f MB/s, to file %.1f MB/s, in place %.1f MB/s.\n",
           mb / Median(opensslTimes), mb / Median(fileTimes), mb / Median(inPlaceTimes));
    printf("The ciphertext after the 16-byte header is byte for byte openssl's.\n\nTarget (median of the "
           "per-round ratios):\n");
    bool all = true;
    const std::pair<const char*, double> results[] = {{"to another file", Median(fileRatios)},
                                                      {"in place", Median(inPlaceRatios)}};
    for (const auto& result : results) {
        // The unrounded value is judged: 1.2004 prints as 1.200 and is still not met.
        const bool met = result.second <= kTarget;
        all = all && met;
        printf("- EncipherFile %s <= %.1f x openssl enc: %.3f x -> %s\n", result.first, kTarget,
               result.second, met ? "met" : "NOT met");
    }
    printf("\n%s\n", all ? "All targets met." : "Some targets were missed.");
    return 0;
}
