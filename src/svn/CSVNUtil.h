#pragma once

#include "security/CWin32Crypto.h"
#include "svn/SvnClientModule.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Kinds of queued repository jobs; any other value exports.
enum SvnJobKind : int16_t { Checkout = 1, CommitTree = 2, CreateTree = 3, Export = 4095 };

// Depth values of the library that the callers pass.
inline constexpr int kSvnDepthInfinity = 3;
inline constexpr int kSvnDepthUnknown = -2;

// Subversion error numbers that mean "this local file is not under version control".
inline constexpr int kSvnErrorWcPathNotFound = 155010;
inline constexpr int kSvnErrorIllegalTarget = 200009;

// One queued repository job; what the paths mean depends on the kind.
struct SvnJob {
    std::string firstPath;
    std::string secondPath;
    CSvnRevision revision = CSvnRevision::Head();
    int32_t depth = kSvnDepthInfinity;
    int16_t kind = Export;
    std::string message;
    std::string thirdPath;
};

// One record of a history, newest first.
struct LogEntry {
    int32_t revision = 0;
    std::string author;
    std::string message;
    std::string date; // "2025-Sep-10 10:03:30", UTC
};

// The process's way to Subversion repositories: one client with the active server's credentials,
// the repository operations of the file versions panel, and a worker that runs the long ones from
// a queue. Operations report a library error through their error outputs, as "Custom exception
// caught: <number>" on standard error, and in the failure that TakeFailure hands over.
class CSVNUtil : public CWin32Crypto {
public:
    static CSVNUtil* GetInstance();
    CSVNUtil();
    ~CSVNUtil() override;

    // Sets up the client with the user name and password (the address and port are not needed).
    [[nodiscard]] bool Init(const std::string& url, int port, const std::string& user, const std::string& password);
    bool HasClient() const;

    long CheckInFile(const std::string& localFile, const std::string& message, int& errorNumber,
                     std::string& errorText);
    [[nodiscard]] bool CheckOutFolder(const std::string& url, const std::string& localPath, int& errorNumber,
                                      std::string& errorText, const CSvnRevision& revision, int depth);
    void CommitDirectoryContents(const std::string& directory, const std::string& localBase,
                                 const std::string& urlBase, int level, uint64_t& byteTotal,
                                 const std::string& message);
    void CreateDirectorys(const std::string& folder, const std::string& urlBase, const std::string& localBase,
                          int level, uint64_t& byteTotal, const std::string& message);
    [[nodiscard]] bool Mkdir(const std::string& url, int& errorNumber, std::string& errorText);
    int SVN_FileInfo(const std::string& url, std::map<uint16_t, LogEntry>& entries, int& errorNumber,
                     std::string& errorText);
    [[nodiscard]] bool SVN_File_Export(const std::string& url, const std::string& destPath,
                                       const CSvnRevision& revision, int depth);
    [[nodiscard]] bool SVN_File_Import(const std::string& url, const std::string& localPath,
                                       const std::string& message, int& errorNumber, std::string& errorText);

    bool AddJob(int16_t kind, const std::string& firstPath, const std::string& secondPath,
                const std::string& thirdPath, const std::string& message, const CSvnRevision& revision, int depth);
    bool IsBusy(std::string& statusText);
    // The failures since the last call (of jobs, folder walks or CopyTree), one line each, with the
    // first one's number; false when there were none.
    bool TakeFailure(int& errorNumber, std::string& errorText);
    // Failures TakeFailure lists at most; it says how many more there were.
    static constexpr size_t kMostFailuresShown = 20;
    // True for the name of a protected folder's deciphered copy ("<folder>_Working").
    static bool IsWorkingCopyName(const std::string& folderName);

    void CopyTree(const std::string& source, const std::string& destination, int level, uint64_t& byteTotal,
                  bool encipher);

    // A commit time as the history shows it: "2025-Sep-10 10:03:30" (UTC, whole seconds).
    static std::string FormatLogDate(int64_t microseconds);
    // The part of path that follows localBase and one separator ("" when nothing follows); false
    // when localBase is not a run of whole components of the path.
    static bool RelativeToBase(const std::string& path, const std::string& localBase, std::string& relative);

private:
    struct WalkedFile {
        std::string path;
        std::string name;
        std::string relative; // of its folder, below the local base
        bool underBase = false;
    };

    void ProcessJob();
    void RunJob(const SvnJob& job);
    void NoteFailure(int errorNumber, const std::string& errorText);
    // Cleans up a working copy at the path, when there is one; false (with the failure noted and
    // what to do) when it cannot be repaired.
    bool RepairWorkingCopy(const std::string& path);
    void CollectFiles(const std::string& directory, const std::string& localBase, int level, uint64_t& byteTotal,
                      std::vector<WalkedFile>& files);
    void CheckInOrImport(const WalkedFile& file, const std::string& urlBase, const std::string& message);
    std::string ImportUrl(const WalkedFile& file, const std::string& urlBase) const;

    mutable std::recursive_mutex m_clientLock;
    const svnmodule::Functions* m_module = nullptr;
    std::unique_ptr<ISvnClient> m_client;

    std::mutex m_queueLock;
    std::deque<SvnJob> m_jobs;
    std::atomic<bool> m_busy{false};
    bool m_workerRunning = false;
    std::thread m_worker;

    std::mutex m_failureLock;
    int m_failureNumber = 0;
    std::vector<std::string> m_failures;
};
