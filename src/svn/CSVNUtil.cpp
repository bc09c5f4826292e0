#include "svn/CSVNUtil.h"

#include "config/CBoostFileUtils.h"
#include "config/SafeRelativePath.h"
#include "log/CFileLogMsg.h"
#include "security/CSystemUtil.h"
#include "svn/LocalFolderScan.h"
#include "svn/SvnClientModule.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <iostream>
#include <set>
#include <svn_error_codes.h>

namespace fs = boost::filesystem;

namespace {

CFileLogMsg* Log()
{
    return CFileLogMsg::GetInstance();
}

// The library error on standard error, as every operation reports it.
void ReportError(const CSvnError& error, int& errorNumber, std::string& errorText)
{
    errorNumber = error.Code();
    errorText = error.what();
    std::cerr << "Custom exception caught: " << error.Code() << std::endl;
}

// The message of files checked in for the first time: the user's, or "Initial Version" without one.
std::string NewFileMessage(const std::string& message)
{
    return message.empty() ? "Initial Version" : message;
}

// Mkdir failures that only say the folder is there already.
bool AlreadyExists(int errorNumber)
{
    return errorNumber == SVN_ERR_FS_ALREADY_EXISTS || errorNumber == SVN_ERR_ENTRY_EXISTS ||
           errorNumber == SVN_ERR_RA_DAV_ALREADY_EXISTS;
}

} // namespace

CSVNUtil* CSVNUtil::GetInstance()
{
    static CSVNUtil* instance = new CSVNUtil();
    return instance;
}

CSVNUtil::CSVNUtil() = default;

// Waits for the queued jobs to end.
CSVNUtil::~CSVNUtil()
{
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        worker = std::move(m_worker);
    }
    if (worker.joinable())
        worker.join();
}

// Creates the client with the credentials; false (and no client) when the library cannot start.
bool CSVNUtil::Init(const std::string&, int, const std::string& user, const std::string& password)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    m_client.reset();
    std::string failure;
    if (!svnmodule::Start(m_module, failure)) {
        std::cerr << "An unexpected error occurred: " << failure << std::endl;
        NoteFailure(0, failure);
        return false;
    }
    try {
        m_client.reset(m_module->makeClient(user, password));
    } catch (const CSvnError& error) {
        int number = 0;
        std::string text;
        ReportError(error, number, text);
        NoteFailure(number, text);
    }
    return m_client != nullptr;
}

bool CSVNUtil::HasClient() const
{
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    return m_client != nullptr;
}

// Commits one file with the message: the new revision, -1 when nothing changed, 0 on an error.
long CSVNUtil::CheckInFile(const std::string& localFile, const std::string& message, int& errorNumber,
                           std::string& errorText)
{
    Log()->LogMessage(LOG_INFO, "CSVNUtil::CheckInFile:LocalFile(%s),Msg(%s)", localFile.c_str(), message.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return 0;
    try {
        m_client->SetLogMessage(message);
        return m_client->Commit(CSvnTargets({config::ToLocalSeparators(localFile)}), kSvnDepthInfinity);
    } catch (const CSvnError& error) {
        ReportError(error, errorNumber, errorText);
        return 0;
    }
}

bool CSVNUtil::CheckOutFolder(const std::string& url, const std::string& localPath, int& errorNumber,
                              std::string& errorText, const CSvnRevision& revision, int depth)
{
    Log()->LogMessage(LOG_INFO, "CSVNUtil::CheckOutFolder:URL(%s),LocalPath(%s)", url.c_str(), localPath.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return true;
    try {
        m_client->Checkout(config::ToLocalSeparators(url), config::ToLocalSeparators(localPath), revision, depth);
        return true;
    } catch (const CSvnError& error) {
        ReportError(error, errorNumber, errorText);
        return false;
    }
}

// Creates one remote folder in its own commit, with the message last set on the client.
bool CSVNUtil::Mkdir(const std::string& url, int& errorNumber, std::string& errorText)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return true;
    try {
        m_client->Mkdir(config::ToLocalSeparators(url));
        return true;
    } catch (const CSvnError& error) {
        ReportError(error, errorNumber, errorText);
        return false;
    }
}

// History of the address, newest first, at most 31 records under keys 0, 1, ...; their number.
int CSVNUtil::SVN_FileInfo(const std::string& url, std::map<uint16_t, LogEntry>& entries, int& errorNumber,
                           std::string& errorText)
{
    Log()->LogMessage(LOG_INFO, "CSVNUtil::SVN_FileInfo:URL(%s)", url.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return 0;
    std::vector<SvnLogRecord> records;
    try {
        records = m_client->Log(config::ToLocalSeparators(url), 31);
    } catch (const CSvnError& error) {
        ReportError(error, errorNumber, errorText);
        return 0;
    }
    entries.clear();
    uint16_t index = 0;
    for (const SvnLogRecord& record : records) {
        LogEntry entry;
        entry.revision = static_cast<int32_t>(record.revision);
        entry.author = record.author;
        entry.message = record.message;
        entry.date = FormatLogDate(record.dateMicroseconds);
        Log()->LogMessage(LOG_INFO, "CSVNUtil::SVN_FileInfo:author(%s),message(%s),revision(%d),TimeDate(%s)",
                          entry.author.c_str(), entry.message.c_str(), entry.revision, entry.date.c_str());
        entries[index++] = std::move(entry);
    }
    return static_cast<int>(entries.size());
}

// Exports one revision of the address to the destination, overwriting what is there. Files keep
// the line endings they were stored with unless they ask for the platform's own.
bool CSVNUtil::SVN_File_Export(const std::string& url, const std::string& destPath, const CSvnRevision& revision,
                               int depth)
{
    Log()->LogMessage(LOG_INFO, "CSVNUtil::SVN_File_Export:URL(%s),destPath(%s)", url.c_str(), destPath.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return true;
    try {
        m_client->Export(config::ToLocalSeparators(url), config::ToLocalSeparators(destPath), revision, depth);
        return true;
    } catch (const CSvnError& error) {
        int number = 0;
        std::string text;
        ReportError(error, number, text);
        NoteFailure(number, text);
        return false;
    }
}

bool CSVNUtil::SVN_File_Import(const std::string& url, const std::string& localPath, const std::string& message,
                               int& errorNumber, std::string& errorText)
{
    Log()->LogMessage(LOG_INFO, "CSVNUtil::SVN_File_Import:URL(%s),destPath(%s)", url.c_str(), localPath.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return true;
    try {
        m_client->Import(config::ToLocalSeparators(localPath), config::ToLocalSeparators(url), message);
        return true;
    } catch (const CSvnError& error) {
        ReportError(error, errorNumber, errorText);
        return false;
    }
}

std::string CSVNUtil::FormatLogDate(int64_t microseconds)
{
    int64_t seconds = microseconds / 1000000;
    if (microseconds < 0 && microseconds % 1000000 != 0)
        --seconds;
    const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
    return boost::posix_time::to_simple_string(epoch + boost::posix_time::seconds(static_cast<long>(seconds)));
}

// The base must stand as whole components ("Docs" is found in "/x/Docs/a", not in "/x/MyDocs/a"),
// so that a folder name that happens to appear inside another name gives no address.
bool CSVNUtil::RelativeToBase(const std::string& path, const std::string& localBase, std::string& relative)
{
    const std::string text = config::ToLocalSeparators(path);
    std::string base = config::ToLocalSeparators(localBase);
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base.empty())
        return false;
    for (size_t at = text.find(base); at != std::string::npos; at = text.find(base, at + 1)) {
        const size_t end = at + base.size();
        const bool startsComponent = at == 0 || text[at - 1] == '/' || base.front() == '/';
        const bool endsComponent = end == text.size() || text[end] == '/' || base.back() == '/';
        if (startsComponent && endsComponent) {
            relative = end + 1 < text.size() ? text.substr(end + 1) : std::string();
            return true;
        }
    }
    return false;
}

void CSVNUtil::NoteFailure(int errorNumber, const std::string& errorText)
{
    std::lock_guard<std::mutex> lock(m_failureLock);
    if (m_failures.empty())
        m_failureNumber = errorNumber;
    m_failures.push_back(errorText);
}

bool CSVNUtil::TakeFailure(int& errorNumber, std::string& errorText)
{
    std::lock_guard<std::mutex> lock(m_failureLock);
    if (m_failures.empty())
        return false;
    errorNumber = m_failureNumber;
    errorText.clear();
    // Every failure is told; a long list is cut, saying how many more there were.
    const size_t shown = std::min(m_failures.size(), kMostFailuresShown);
    for (size_t i = 0; i < shown; ++i)
        errorText += (i ? "\n" : "") + m_failures[i];
    if (m_failures.size() > shown)
        errorText += "\n(" + std::to_string(m_failures.size() - shown) + " more failures)";
    m_failures.clear();
    m_failureNumber = 0;
    return true;
}

// Walks the folder as a check-in does (hidden folders and "_Working" copies left out), with the
// log lines of each folder and file, and lists its files.
void CSVNUtil::CollectFiles(const std::string& directory, const std::string& localBase, int level,
                            uint64_t& byteTotal, std::vector<WalkedFile>& files)
{
    std::vector<std::string> folders, names;
    ListFolder(directory, folders, names);
    for (const std::string& name : folders) {
        const std::string path = directory + "/" + name;
        // The deciphered copy of a protected folder is named "<folder>_Working"; only the name of
        // the folder itself tells, whatever the folders above it are called.
        if (CSystemUtil::GetInstance()->IsHidden(path) || IsWorkingCopyName(name))
            continue;
        Log()->LogMessage(LOG_INFO, "CSVNUtil::CommitDirectoryContents:LocalDir(%s)", path.c_str());
        CollectFiles(path, localBase, level + 1, byteTotal, files);
    }
    for (const std::string& name : names) {
        WalkedFile file;
        file.path = directory + "/" + name;
        file.name = name;
        Log()->LogMessage(LOG_INFO, "CSVNUtil::CommitDirectoryContents:LocalFile(%s)", file.path.c_str());
        byteTotal += CBoostFileUtils::GetInstance()->FileSize(file.path);
        Log()->LogMessage(LOG_INFO, "CSVNUtil::CommitDirectoryContents:Local_File(%s)", file.path.c_str());
        file.underBase = RelativeToBase(directory, localBase, file.relative);
        files.push_back(std::move(file));
    }
}

std::string CSVNUtil::ImportUrl(const WalkedFile& file, const std::string& urlBase) const
{
    std::string url = urlBase + "/" + (file.relative.empty() ? "" : file.relative + "/") + file.name;
    return config::ToLocalSeparators(url);
}

// One file the slow way: check it in, and import it when it is not under version control.
void CSVNUtil::CheckInOrImport(const WalkedFile& file, const std::string& urlBase, const std::string& message)
{
    int number = 0;
    std::string text;
    const long revision = CheckInFile(file.path, message, number, text);
    if (number == kSvnErrorWcPathNotFound || number == kSvnErrorIllegalTarget) {
        int importNumber = 0;
        std::string importText;
        if (!SVN_File_Import(ImportUrl(file, urlBase), file.path, NewFileMessage(message), importNumber, importText))
            NoteFailure(importNumber, importText);
    } else if (revision == 0 && number != 0) {
        NoteFailure(number, text);
    }
}

// Checks in every file below the folder: changed files are committed with the message, files that
// are not under version control are imported to the URL base + their place below the local base
// with "Initial Version". Files are gathered first and sent in two commits (changed, new); when one
// of those fails, its files go one by one so that each still gets its own chance.
void CSVNUtil::CommitDirectoryContents(const std::string& directory, const std::string& localBase,
                                       const std::string& urlBase, int level, uint64_t& byteTotal,
                                       const std::string& message)
{
    std::vector<WalkedFile> files;
    CollectFiles(config::ToLocalSeparators(directory), localBase, level, byteTotal, files);
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client || files.empty())
        return;

    std::map<std::string, SvnLocalState> states;
    bool statesKnown = true;
    try {
        states = m_client->Status(config::ToLocalSeparators(directory));
    } catch (const CSvnError&) {
        statesKnown = false; // not a working copy: every file takes the slow way and says why
    }
    std::set<std::string> unversionedFolders;
    for (const auto& [path, state] : states) {
        if (state == SvnLocalState::Unversioned)
            unversionedFolders.insert(path);
    }

    std::vector<const WalkedFile*> changed, added, oneByOne;
    for (const WalkedFile& file : files) {
        if (!file.underBase) {
            Log()->LogMessage(LOG_INFO,
                              "CSVNUtil::CommitDirectoryContents:Skipped(%s),not below the local base(%s)",
                              file.path.c_str(), localBase.c_str());
            NoteFailure(0, "'" + file.path + "' does not lie below '" + localBase + "': it was not checked in");
            continue;
        }
        if (!statesKnown) {
            oneByOne.push_back(&file);
            continue;
        }
        std::string key;
        try {
            key = m_module->canonicalPath(file.path);
        } catch (const CSvnError&) {
            oneByOne.push_back(&file);
            continue;
        }
        auto state = states.find(key);
        if (state == states.end()) {
            // Not listed: inside a folder that is not under version control, or unknown.
            bool insideNew = false;
            for (size_t slash = key.rfind('/'); slash != std::string::npos && slash > 0 && !insideNew;
                 slash = key.rfind('/', slash - 1))
                insideNew = unversionedFolders.count(key.substr(0, slash)) != 0;
            (insideNew ? added : oneByOne).push_back(&file);
        } else if (state->second == SvnLocalState::Unversioned) {
            added.push_back(&file);
        } else if (state->second == SvnLocalState::Changed) {
            changed.push_back(&file);
        } else if (state->second == SvnLocalState::Normal) {
            Log()->LogMessage(LOG_INFO, "CSVNUtil::CheckInFile:LocalFile(%s),Msg(%s)", file.path.c_str(),
                              message.c_str());
        } else {
            oneByOne.push_back(&file);
        }
    }

    if (!changed.empty()) {
        CSvnTargets targets;
        for (const WalkedFile* file : changed) {
            Log()->LogMessage(LOG_INFO, "CSVNUtil::CheckInFile:LocalFile(%s),Msg(%s)", file->path.c_str(),
                              message.c_str());
            targets.Push(file->path);
        }
        try {
            m_client->SetLogMessage(message);
            m_client->Commit(targets, kSvnDepthInfinity);
        } catch (const CSvnError& error) {
            int number = 0;
            std::string text;
            ReportError(error, number, text);
            oneByOne.insert(oneByOne.end(), changed.begin(), changed.end());
        }
    }

    if (!added.empty()) {
        std::vector<std::pair<std::string, std::string>> newFiles;
        for (const WalkedFile* file : added) {
            Log()->LogMessage(LOG_INFO, "CSVNUtil::SVN_File_Import:URL(%s),destPath(%s)",
                              ImportUrl(*file, urlBase).c_str(), file->path.c_str());
            newFiles.emplace_back((file->relative.empty() ? "" : file->relative + "/") + file->name, file->path);
        }
        try {
            m_client->AddFiles(config::ToLocalSeparators(urlBase), newFiles, NewFileMessage(message));
        } catch (const CSvnError& error) {
            int number = 0;
            std::string text;
            ReportError(error, number, text);
            for (const WalkedFile* file : added) {
                int importNumber = 0;
                std::string importText;
                if (!SVN_File_Import(ImportUrl(*file, urlBase), file->path, NewFileMessage(message), importNumber,
                                     importText))
                    NoteFailure(importNumber, importText);
            }
        }
    }

    for (const WalkedFile* file : oneByOne)
        CheckInOrImport(*file, urlBase, message);

    // Files added on the server are taken into the working copy, so that the next check-in of an
    // edit to one of them commits it like any other.
    if (statesKnown && !added.empty()) {
        try {
            m_client->Update(config::ToLocalSeparators(directory));
        } catch (const CSvnError& error) {
            int number = 0;
            std::string text;
            ReportError(error, number, text);
            NoteFailure(number, "The new files were checked in, but the working copy " + directory +
                                    " could not take them: " + text);
        }
    }
}

// Creates on the server, below the URL base, every folder of the local tree (hidden ones left
// out); folders that exist already are fine. The commits carry the message.
void CSVNUtil::CreateDirectorys(const std::string& folder, const std::string& urlBase, const std::string& localBase,
                                int level, uint64_t& byteTotal, const std::string& message)
{
    if (level == 0 && !message.empty()) {
        std::lock_guard<std::recursive_mutex> lock(m_clientLock);
        if (m_client)
            m_client->SetLogMessage(message);
    }
    std::vector<std::string> folders, names;
    ListFolder(config::ToLocalSeparators(folder), folders, names);
    for (const std::string& name : folders) {
        const std::string path = config::ToLocalSeparators(folder) + "/" + name;
        if (CSystemUtil::GetInstance()->IsHidden(path))
            continue;
        std::string relative;
        if (!RelativeToBase(path, localBase, relative) || relative.empty()) {
            Log()->LogMessage(LOG_INFO, "CSVNUtil::CreateDirectorys:Skipped(%s),not below the local base(%s)",
                              path.c_str(), localBase.c_str());
            NoteFailure(0, "'" + path + "' does not lie below '" + localBase + "': no folder was made for it");
            continue;
        }
        int number = 0;
        std::string text;
        if (!Mkdir(config::ToLocalSeparators(urlBase + "/" + relative), number, text) && !AlreadyExists(number))
            NoteFailure(number, text);
        Log()->LogMessage(LOG_INFO, "CSVNUtil::CreateDirectorys:LocalFolder(%s),URLBase(%s),SVNBase(%s)",
                          path.c_str(), urlBase.c_str(), localBase.c_str());
        CreateDirectorys(path, urlBase, localBase, level + 1, byteTotal, message);
    }
}

bool CSVNUtil::IsWorkingCopyName(const std::string& folderName)
{
    static const std::string suffix = "_Working";
    return folderName.size() > suffix.size() &&
           folderName.compare(folderName.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A working copy that an interrupted operation left locked is cleaned up before it is used again;
// a folder that is no working copy (yet) is left as it is.
bool CSVNUtil::RepairWorkingCopy(const std::string& path)
{
    boost::system::error_code ignored;
    if (!fs::is_directory(config::ToLocalSeparators(path) + "/.svn", ignored))
        return true;
    std::lock_guard<std::recursive_mutex> lock(m_clientLock);
    if (!m_client)
        return true;
    try {
        m_client->Cleanup(config::ToLocalSeparators(path));
        return true;
    } catch (const CSvnError& error) {
        int number = 0;
        std::string text;
        ReportError(error, number, text);
        NoteFailure(number, "The working copy " + path + " was left unfinished by an interrupted operation and could "
                            "not be repaired (" + text + "). Close any program that uses files in it and try again; "
                            "if that does not help, move the folder away and check it out again.");
        return false;
    }
}

// Queues a job and starts a worker when none runs. The job counts as running from here on, so
// IsBusy is true until the worker has finished it.
bool CSVNUtil::AddJob(int16_t kind, const std::string& firstPath, const std::string& secondPath,
                      const std::string& thirdPath, const std::string& message, const CSvnRevision& revision,
                      int depth)
{
    SvnJob job;
    job.firstPath = config::ToLocalSeparators(firstPath);
    job.secondPath = config::ToLocalSeparators(secondPath);
    job.thirdPath = config::ToLocalSeparators(thirdPath);
    job.message = message;
    job.revision = revision;
    job.depth = depth;
    job.kind = kind;

    std::lock_guard<std::mutex> lock(m_queueLock);
    m_jobs.push_back(std::move(job));
    m_busy = true;
    if (!m_workerRunning) {
        if (m_worker.joinable())
            m_worker.join(); // finished: it left the queue before this job came
        m_worker = std::thread([this] { ProcessJob(); });
        m_workerRunning = true;
    }
    return true;
}

// True while a job is queued or running (the status text is emptied); otherwise releases a
// finished worker and gives false.
bool CSVNUtil::IsBusy(std::string& statusText)
{
    if (m_busy) {
        statusText.clear();
        return true;
    }
    std::lock_guard<std::mutex> lock(m_queueLock);
    if (!m_workerRunning && m_worker.joinable())
        m_worker.join();
    return false;
}

// The worker: runs the queued jobs in order and ends when the queue is empty.
void CSVNUtil::ProcessJob()
{
    while (true) {
        SvnJob job;
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            if (m_jobs.empty()) {
                m_busy = false;
                m_workerRunning = false;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        RunJob(job);
    }
}

void CSVNUtil::RunJob(const SvnJob& job)
{
    uint64_t byteTotal = 0;
    int number = 0;
    std::string text;
    switch (job.kind) {
    case Checkout:
        if (RepairWorkingCopy(job.firstPath) &&
            !CheckOutFolder(job.secondPath, job.firstPath, number, text, job.revision, job.depth))
            NoteFailure(number, text);
        break;
    case CommitTree:
        if (RepairWorkingCopy(job.secondPath))
            CommitDirectoryContents(job.firstPath, job.secondPath, job.thirdPath, 0, byteTotal, job.message);
        break;
    case CreateTree:
        CreateDirectorys(job.firstPath, job.secondPath, job.thirdPath, 0, byteTotal, job.message);
        break;
    default:
        (void)SVN_File_Export(job.secondPath, job.firstPath, job.revision, job.depth);
        break;
    }
}

// Copies a folder tree file by file (hidden folders left out), adding up the sizes. With encipher
// set, every file of the source that is not enciphered yet is enciphered in place; without it,
// every file is deciphered into the same place below the destination.
void CSVNUtil::CopyTree(const std::string& source, const std::string& destination, int level, uint64_t& byteTotal,
                        bool encipher)
{
    std::vector<std::string> folders, names;
    ListFolder(config::ToLocalSeparators(source), folders, names);
    for (const std::string& name : folders) {
        const std::string from = config::ToLocalSeparators(source) + "/" + name;
        if (CSystemUtil::GetInstance()->IsHidden(from))
            continue;
        const std::string to = config::ToLocalSeparators(destination) + "/" + name;
        boost::system::error_code error;
        fs::create_directory(to, error);
        if (!encipher) // plain text lies below: owner-only
            fs::permissions(to, fs::owner_all, error);
        CopyTree(from, to, level + 1, byteTotal, encipher);
    }
    for (const std::string& name : names) {
        const std::string from = config::ToLocalSeparators(source) + "/" + name;
        byteTotal += CBoostFileUtils::GetInstance()->FileSize(from);
        if (encipher) {
            if (!IsEnciphered(from) && !EncipherFile(from, from))
                NoteFailure(0, "'" + from + "' could not be enciphered");
        } else {
            const std::string to = config::ToLocalSeparators(destination) + "/" + name;
            if (!DecipherFile(from, to))
                NoteFailure(0, "'" + from + "' could not be deciphered into '" + to + "'");
        }
    }
}
