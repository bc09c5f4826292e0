#include "svnpanel/CSubVersionClient.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/SafeRelativePath.h"
#include "config/UiText.h"
#include "contacts/AddressbookCriteria.h"
#include "login/CFltkUserPrompt.h"
#include "widgets/WatchedOpen.h"
#include "security/Cipher.h"
#include "svn/CSVNUtil.h"
#include "svn/LocalFolderScan.h"
#include "svn/ProtectedCopy.h"
#include "svnpanel/CSVNClientTabView.h"
#include "widgets/CaptionFit.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Tree.H>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <set>
#include <svn_error_codes.h>

namespace {

constexpr Fl_Color kProgressGreen = 63;
constexpr Fl_Color kProgressRed = 88;
// The columns of the history grid whose values the row buttons use.
constexpr uint16_t kRevisionColumn = 1;
constexpr uint16_t kLocalFolderColumn = 5;
constexpr uint16_t kLocalFileColumn = 6;

// The question after a download or check-out, with the folder it went to.
std::string OpenLocationQuestion(const std::string& folder)
{
    return uitext::Format(uitext::Tr("Versions_OpenLocation", "Please view download file from {1} \n Do you want to open file location?"),
                          {folder});
}

// A caption box above a widget: its text starts at the box's left edge.
Fl_Box* CaptionBox(int X, int Y, int W, int H, const std::string& text)
{
    auto* box = new Fl_Box(X, Y, W, H);
    box->copy_label(text.c_str());
    box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
    return box;
}

// The account's Subversion configuration in the clear; empty when there is none or when it cannot
// be deciphered (then the panel shows empty trees and says why on standard error).
std::string DecipherConfiguration(const std::string& enciphered, uint32_t low, uint32_t high)
{
    if (enciphered.empty())
        return std::string();
    std::string plain, error;
    if (!Cipher::GetInstance()->DecryptForUser(enciphered, low, high, true, plain, error)) {
        std::cerr << "An unexpected error occurred: " << error << std::endl;
        return std::string();
    }
    return plain;
}

// A name as one element of a tree item path: "/" and "\" would otherwise be read as a separator
// and an escape.
std::string EscapeItem(const std::string& name)
{
    std::string escaped;
    for (char c : name) {
        if (c == '/' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// An item path whose elements are separated by "/" (none of them holds one), escaped for the tree.
std::string EscapePath(const std::string& path)
{
    std::string escaped;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        escaped += EscapeItem(path.substr(start, slash == std::string::npos ? slash : slash - start));
        if (slash == std::string::npos)
            return escaped;
        escaped += '/';
        start = slash + 1;
    }
}

// The item's full path from the root ("ROOT/..."), built from the labels themselves.
std::string ItemPath(const Fl_Tree_Item* item)
{
    std::string path;
    for (const Fl_Tree_Item* at = item; at != nullptr; at = at->parent())
        path = std::string(at->label() ? at->label() : "") + (path.empty() ? "" : "/" + path);
    return path;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

} // namespace

// Builds the panel as the main window's tab: deciphers the configuration, fills the repository and
// local trees from it, sets up the Subversion client with the active server's login, then the
// history inputs and the buttons.
CSubVersionClient::CSubVersionClient(int X, int Y, int W, int H, const char* L, uint32_t userIdLow,
                                     uint32_t userIdHigh, const std::string& encipheredConfig, IUserPrompt* prompt)
    : Fl_Group(X, Y, W, H, L),
      m_config(DecipherConfiguration(encipheredConfig, userIdLow, userIdHigh), userIdLow,
               CIniFileAccess::GetInstance().GetAppFolder()),
      m_userIdLow(userIdLow),
      m_userIdHigh(userIdHigh),
      m_prompt(prompt ? *prompt : CFltkUserPrompt::GetInstance()),
      m_svn(*CSVNUtil::GetInstance()),
      m_programFolder(CIniFileAccess::GetInstance().GetAppFolder())
{
    m_grid = new CSVNClientTabView(X + 20, Y + 30, 850, 150);
    m_grid->copy_label(uitext::Tr("Versions_History", "File versions on Remote Server(SubVersion)!").c_str());
    m_grid->align(FL_ALIGN_TOP_LEFT);
    m_grid->OnRowClicked([this](const std::string& key) { SelectRow(key); });

    // The captions sit in the gaps above the widgets they name, as wide as those widgets.
    m_repositoryTitle = CaptionBox(X + 30, Y + 300, 380, 30, uitext::Tr("Versions_RepositoryFolder", "SVN Folder"));
    m_repositoryTree = new Fl_Tree(X + 10, Y + 330, 400, 100);
    m_repositoryTree->root_label("ROOT");
    m_repositoryTree->when(FL_WHEN_CHANGED);
    m_repositoryTree->callback(RepositoryTreeCallback, this);
    m_localTitle = CaptionBox(X + 30, Y + 430, 380, 20, uitext::Tr("Versions_LocalFolder", "Local Folder"));
    m_localTree = new Fl_Tree(X + 10, Y + 450, 400, 80);
    m_localTree->root_label("ROOT");
    m_localTree->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE);
    m_localTree->callback(LocalTreeCallback, this);

    if (!m_config.Empty()) {
        std::vector<std::string> items;
        (void)m_config.LoadFolderTree(items, m_folder);
        for (const std::string& item : items)
            m_repositoryTree->add(EscapePath(item).c_str());
        FillLocalTree();
    }

    m_columnTitles = {{0, uitext::Tr("Versions_ColumnIndex", "Index")},
                      {kRevisionColumn, uitext::Tr("Versions_ColumnRevision", "Revision")},
                      {2, uitext::Tr("Versions_ColumnAuthor", "Author")},
                      {3, uitext::Tr("Versions_ColumnDate", "Date")},
                      {4, uitext::Tr("Versions_ColumnMessage", "Message")},
                      {kLocalFolderColumn, uitext::Tr("Versions_ColumnLocalFolder", "Local Folder")},
                      {kLocalFileColumn, uitext::Tr("Versions_ColumnLocalFile", "Local File")}};
    m_grid->SetData(m_columnTitles, m_rowMap);

    SvnServerLogin login;
    if (m_config.GetActiveServer(login))
        (void)m_svn.Init(login.URL, login.PORT, login.USER, login.PASSWORD);

    m_commentTitle = CaptionBox(X + 30, Y + 180, 440, 20, uitext::Tr("Versions_Comment", "SVN Comment"));
    m_historyMessage = new Fl_Multiline_Input(X + 20, Y + 200, 450, 100);
    m_localCommentTitle =
        CaptionBox(X + 520, Y + 180, 340, 20, uitext::Tr("Versions_LocalComment", "Local User Comment"));
    m_localComment = new Fl_Multiline_Input(X + 480, Y + 200, 380, 100);
    m_localComment->value(uitext::Tr("Versions_DefaultComment", "Please Update Comment before checkin").c_str());
    m_downloadInfo = new Fl_Input(X + 510, Y + 330, 270, 30);
    m_downloadInfo->copy_label(uitext::Tr("Versions_DownloadInfo", "Download Info:").c_str());
    m_downloadInfo->align(FL_ALIGN_TOP_LEFT);
    m_downloadInfo->value(uitext::Tr("Versions_DownloadInfoNone", "None").c_str());
    m_downloadButton = new Fl_Button(X + 510, Y + 430, 200, 30);
    m_downloadButton->copy_label(uitext::Tr("Versions_Download", "&Download file from server").c_str());
    m_downloadButton->copy_tooltip(
        uitext::Tr("Versions_DownloadTip", "Download the revision of the selected row into Server_Repo_Versions.").c_str());
    m_checkOutButton = new Fl_Button(X + 430, Y + 480, 100, 30);
    m_checkOutButton->copy_label(uitext::Tr("Versions_CheckOut", "&CheckOut").c_str());
    m_checkOutButton->copy_tooltip(
        uitext::Tr("Versions_CheckOutTip", "Check the folder out into Server_Repo, at the revision of the selected row if one is selected.").c_str());
    m_checkInFileButton = new Fl_Button(X + 550, Y + 480, 150, 30);
    m_checkInFileButton->copy_label(uitext::Tr("Versions_CheckInFile", "&CheckIn File").c_str());
    m_checkInFileButton->copy_tooltip(
        uitext::Tr("Versions_CheckInFileTip", "Check in the file of the selected row with the local user comment.").c_str());
    m_checkInFolderButton = new Fl_Button(X + 720, Y + 480, 150, 30);
    m_checkInFolderButton->copy_label(uitext::Tr("Versions_CheckInFolder", "&CheckIn Folder").c_str());
    m_checkInFolderButton->copy_tooltip(
        uitext::Tr("Versions_CheckInFolderTip", "Check in the selected local folder with the local user comment.").c_str());
    for (Fl_Button* button : {m_downloadButton, m_checkOutButton, m_checkInFileButton, m_checkInFolderButton})
        button->callback(ButtonCallback, this);
    FitCaptions();
}

// Buttons whose captions do not fit widen into the room beside them (right of the trees); the
// caption boxes and the grid's label are shrunk only when even their full width is too short.
void CSubVersionClient::FitCaptions()
{
    const int X = x();
    captionfit::FitRow({m_downloadButton}, X + 420, X + 870);
    captionfit::FitRow({m_checkOutButton, m_checkInFileButton, m_checkInFolderButton}, X + 420, X + 870);
    for (Fl_Box* box : {m_commentTitle, m_localCommentTitle, m_repositoryTitle, m_localTitle})
        if (!captionfit::FitsInside(*box))
            captionfit::FitInside(*box);
    int width = 0, height = 0;
    captionfit::Measure(*m_grid, width, height);
    if (width > m_grid->w() || height > m_grid->y() - y())
        captionfit::FitInto(*m_grid, m_grid->w(), m_grid->y() - y());
    captionfit::Measure(*m_downloadInfo, width, height);
    if (width > m_downloadInfo->w() || height > m_downloadInfo->y() - (m_localComment->y() + m_localComment->h()))
        captionfit::FitInto(*m_downloadInfo, m_downloadInfo->w(),
                            m_downloadInfo->y() - (m_localComment->y() + m_localComment->h()));
}

CSubVersionClient::~CSubVersionClient() = default;

void CSubVersionClient::SetProgressTiming(double pollSeconds, double tickSeconds)
{
    m_pollSeconds = pollSeconds;
    m_tickSeconds = tickSeconds;
}

// Fills the grid with the history of the address, newest first. The selected row is forgotten, so
// that no row action runs on a row of the previous grid; an address without history (or one that
// could not be read) leaves an empty grid.
void CSubVersionClient::RefreshHistory(const std::string& url, const std::string& localFolder,
                                       const std::string& localFile)
{
    m_historyUrl = url;
    m_historyFolder = localFolder;
    m_historyFile = localFile;
    m_rowMap.clear();
    m_selectedRowKey.clear();
    std::map<uint16_t, LogEntry> entries;
    int number = 0;
    std::string text;
    const int count = m_svn.SVN_FileInfo(url, entries, number, text);
    for (const auto& [index, entry] : entries) {
        char key[64];
        std::snprintf(key, sizeof key, "%04d_", static_cast<int>(index));
        m_rowMap[key + addressbook::NewUuidText()] = std::to_string(index) + "$" + std::to_string(entry.revision) +
                                                      "$" + entry.author + "$" + entry.date + "$" + entry.message +
                                                      "$" + localFolder + "$" + localFile;
    }
    m_grid->SetData(m_columnTitles, m_rowMap);
    // A path that is not in the repository yet simply has no history; anything else is worth saying.
    if (count == 0 && number != 0 && number != SVN_ERR_FS_NOT_FOUND && number != SVN_ERR_RA_ILLEGAL_URL)
        m_prompt.Alert(text);
}

// Adds every file below the folder (hidden folders left out) to the tree under its path below the
// program folder, and its size to the total.
void CSubVersionClient::ScanLocalFolder(const std::string& folder, int level, uint64_t& byteTotal, Fl_Tree* tree)
{
    std::vector<std::string> items;
    ::ScanLocalFolder(m_programFolder, folder, level, byteTotal, items);
    for (const std::string& item : items)
        tree->add(EscapePath(item).c_str());
    tree->redraw();
}

void CSubVersionClient::FillLocalTree()
{
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, "/Server_Repo");
    m_localTree->clear();
    uint64_t total = 0;
    ScanLocalFolder(m_programFolder + "/Server_Repo", 0, total, m_localTree);
}

void CSubVersionClient::SelectRow(const std::string& key)
{
    auto row = m_rowMap.find(key);
    if (row == m_rowMap.end())
        return;
    m_selectedRowKey = key;
    const std::map<int, std::string> values = CIniFileAccess::SplitByText(row->second, "$");
    m_historyMessage->value(values.size() > 4 ? values.at(4).c_str() : "");
}

bool CSubVersionClient::SelectedRowValues(std::string& revision, std::string& localFolder,
                                          std::string& localFile) const
{
    auto row = m_rowMap.find(m_selectedRowKey);
    if (m_selectedRowKey.empty() || row == m_rowMap.end())
        return false;
    const std::map<int, std::string> values = CIniFileAccess::SplitByText(row->second, "$");
    auto value = [&](uint16_t column) { return values.count(column) != 0 ? values.at(column) : std::string(); };
    revision = value(kRevisionColumn);
    localFolder = value(kLocalFolderColumn);
    localFile = value(kLocalFileColumn);
    return true;
}

void CSubVersionClient::FollowFolder(const std::string& folderName)
{
    SvnFolderAttributes attributes;
    if (m_config.FindFolderAttributes(folderName, attributes))
        m_folder = attributes;
}

// A repository item: a file shows its history and becomes the address the file buttons work on; a
// folder shows the folder's history; the root changes nothing.
void CSubVersionClient::SelectRepositoryItem(const std::string& path)
{
    ResetDownloadInfo();
    m_selectedLocalFile.clear();
    m_currentSvnUrl = path;
    m_pathParts = CIniFileAccess::SplitByText(path, "/");
    const std::map<int, std::string>& parts = m_pathParts;

    m_currentSvnUrl.clear();
    if (parts.size() == 3) {
        FollowFolder(parts.at(1));
        std::string url, localFolder, localFile;
        if (m_config.FindFileEntry(parts.at(1), parts.at(2), url, localFolder, localFile)) {
            m_currentSvnUrl = url;
            RefreshHistory(url, localFolder, localFile);
        }
    } else if (parts.size() == 2) {
        FollowFolder(parts.at(1));
        std::string url, localFolder;
        if (m_config.FindFolderEntry(parts.at(1), m_folder.FolderSecure, url, localFolder)) {
            m_currentSvnUrl = url;
            RefreshHistory(url, localFolder, "");
        }
    }
}

// A local item below "Server_Repo/<folder>": its history from the folder's address, and the
// address the file buttons work on; an item without a "." counts as a folder to check in.
void CSubVersionClient::SelectLocalItem(const std::string& path)
{
    ResetDownloadInfo();
    const std::map<int, std::string> parts = CIniFileAccess::SplitByText(path, "/");
    // The plain copy of a protected folder belongs to that folder.
    bool plainCopy = false;
    if (parts.size() >= 3 && parts.at(1) == "Server_Repo") {
        const std::string& top = parts.at(2);
        SvnFolderAttributes owner;
        plainCopy = CSVNUtil::IsWorkingCopyName(top) &&
                    m_config.FindFolderAttributes(top.substr(0, top.size() - std::string("_Working").size()), owner);
        FollowFolder(plainCopy ? owner.FolderName : top);
    }
    const std::string root = "ROOT/Server_Repo/" + m_folder.FolderName + (plainCopy ? "_Working" : "");

    const size_t last = path.find_last_of("/\\");
    const std::string name = last == std::string::npos ? path : path.substr(last + 1);
    std::string parent = last == std::string::npos ? std::string() : path.substr(0, last);
    ReplaceAll(parent, root + "/", "");
    if (parent == root)
        parent.clear();
    std::string url = path;
    ReplaceAll(url, root, m_folder.FolderUrl);

    if (path.find('.') == std::string::npos) {
        m_selectedLocalFolder = path;
        ReplaceAll(m_selectedLocalFolder, "ROOT/", "");
        m_selectedLocalFile.clear();
    } else {
        m_selectedLocalFolder.clear();
        m_selectedLocalFile = path.rfind("ROOT/", 0) == 0 ? path.substr(5) : path;
    }
    RefreshHistory(url, parent, name);
    m_currentSvnUrl = m_folder.FolderUrl + "/" + (parent.empty() ? "" : parent + "/") + name;
}

// Runs the progress loop of a queued job: the field shows the format with a counter that rises
// every tick, in alternating colours, while the window goes on drawing. False, after an alert
// with Subversion's reason, when the job failed.
bool CSubVersionClient::WaitForJob(const std::string& format)
{
    m_progressTexts.clear();
    int counter = 0;
    bool green = true;
    auto show = [&] {
        m_downloadInfo->color(green ? kProgressGreen : kProgressRed);
        m_progressTexts.push_back(uitext::Format(format, {std::to_string(counter)}));
        m_downloadInfo->value(m_progressTexts.back().c_str());
        m_downloadInfo->redraw();
    };
    show();
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::duration<double>(m_tickSeconds);
    std::string status;
    while (m_svn.IsBusy(status)) {
        Fl::wait(m_pollSeconds);
        if (std::chrono::steady_clock::now() >= nextTick) {
            ++counter;
            green = !green;
            show();
            nextTick += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(m_tickSeconds));
        }
    }
    return ReportFailure();
}

bool CSubVersionClient::ReportFailure()
{
    return ReportFailures({});
}

void CSubVersionClient::OpenLocation(const std::string& path)
{
    const std::string failure =
        uitext::Format(uitext::Tr("Versions_NoFileManager", "No file manager could be started to open {1}"), {path});
    watchedopen::Open(*this, path, [this, failure] { m_prompt.Alert(failure); });
}

void CSubVersionClient::ResetDownloadInfo()
{
    if (m_jobRunning)
        return; // the progress of the running job stays
    m_downloadInfo->color(FL_BACKGROUND2_COLOR);
    m_downloadInfo->value(uitext::Tr("Versions_DownloadInfoNone", "None").c_str());
    m_downloadInfo->redraw();
}

CSubVersionClient::JobInputs CSubVersionClient::TakeJobInputs() const
{
    JobInputs job;
    job.folder = m_folder;
    job.url = m_currentSvnUrl;
    job.selectedFolder = m_selectedLocalFolder;
    job.selectedFile = m_selectedLocalFile;
    job.comment = m_localComment->value();
    job.withRow = SelectedRowValues(job.revision, job.rowFolder, job.rowFile);
    return job;
}

std::string CSubVersionClient::WorkingCopyPath(const std::string& path, const std::string& folderName)
{
    const std::string plain = "Server_Repo/" + folderName + "_Working";
    if (folderName.empty() || path.compare(0, plain.size(), plain) != 0 ||
        (path.size() > plain.size() && path[plain.size()] != '/'))
        return path;
    return "Server_Repo/" + folderName + path.substr(plain.size());
}

bool CSubVersionClient::ReportFailures(const std::vector<std::string>& failures)
{
    int number = 0;
    std::string text;
    const bool noted = m_svn.TakeFailure(number, text);
    for (const std::string& failure : failures)
        text += (text.empty() ? "" : "\n") + failure;
    if (!noted && failures.empty())
        return true;
    m_prompt.Alert(text.empty() ? uitext::Tr("Versions_OperationFailed", "The Subversion operation failed.") : text);
    return false;
}

void CSubVersionClient::RefreshAfterCheckIn()
{
    FillLocalTree();
    if (!m_historyUrl.empty())
        RefreshHistory(m_historyUrl, m_historyFolder, m_historyFile);
}

void CSubVersionClient::DownloadFile()
{
    RunDownload(TakeJobInputs());
}

void CSubVersionClient::CheckOut()
{
    RunCheckOut(TakeJobInputs());
}

void CSubVersionClient::CheckInFile()
{
    RunCheckInFile(TakeJobInputs());
}

void CSubVersionClient::CheckInFolder()
{
    RunCheckInFolder(TakeJobInputs());
}

// Exports the selected row's revision of the current address below
// "Server_Repo_Versions/<local folder>/<revision>". From a protected folder every enciphered file
// is deciphered there: the plain text under the file's own name, the stored file beside it as
// "<name>.enciphered".
void CSubVersionClient::RunDownload(const JobInputs& job)
{
    if (!job.withRow)
        return;
    // A folder's history names its local copy from the program folder ("/Server_Repo/<folder>"):
    // below Server_Repo_Versions that is a relative path like any other.
    std::string localFolder = job.rowFolder;
    localFolder.erase(0, localFolder.find_first_not_of("/\\"));
    std::string error;
    if (!localFolder.empty() && !config::CheckRelativePath(localFolder, error)) {
        m_prompt.Alert(error);
        return;
    }
    const std::string relative = "Server_Repo_Versions/" + localFolder + "/" + job.revision;
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, relative);
    const std::string destination = m_programFolder + "/" + relative;
    if (job.url.empty())
        return;
    int ignored = 0;
    (void)m_svn.TakeFailure(ignored, error); // forget what earlier operations left
    m_svn.AddJob(Export, destination, job.url, "None", "None", CSvnRevision::Number(std::atol(job.revision.c_str())),
                 kSvnDepthUnknown);
    if (!WaitForJob(uitext::Tr("Versions_ProgressDownload", "Download File({1})")))
        return;
    std::string question = OpenLocationQuestion(destination);
    if (job.folder.FolderSecure) {
        std::vector<std::string> failures;
        if (!m_svn.SetPassPhrase(job.folder.FolderPassPhrase) ||
            !DecipherDownload(m_svn, destination, failures)) {
            failures.insert(failures.begin(), uitext::Tr("Versions_NotDeciphered", "The downloaded files could not be deciphered:"));
            ReportFailures(failures);
            return;
        }
        question += "\n" + uitext::Tr("Versions_DownloadedPlain",
                                      "The files hold the plain text; each <name>.enciphered beside them is the file as it is stored.");
    }
    if (m_prompt.AskYesNo(question))
        OpenLocation(destination);
}

// Checks the folder out into "Server_Repo/<folder>", at the selected row's revision or the newest.
// A protected folder is enciphered where the check-out left plain text, then deciphered into
// "<folder>_Working"; a file edited there that the check-out brings in another version is kept
// as "<name>.mine" when the user says so.
void CSubVersionClient::RunCheckOut(const JobInputs& job)
{
    const SvnFolderAttributes& folder = job.folder;
    if (folder.FolderName.empty())
        return;
    const std::string local = m_programFolder + "/Server_Repo/" + folder.FolderName;
    const std::string plain = local + "_Working";
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, "/Server_Repo");
    int ignored = 0;
    std::string text;
    (void)m_svn.TakeFailure(ignored, text);
    std::vector<std::string> failures;
    std::set<std::string> edits;
    if (folder.FolderSecure) {
        if (!m_svn.SetPassPhrase(folder.FolderPassPhrase)) {
            m_prompt.Alert(uitext::Tr("Versions_PassPhraseUnusableOut", "The folder's pass phrase could not be used: nothing was checked out."));
            return;
        }
        // The user's edits, told apart before the check-out changes what they are compared with.
        edits = CProtectedCopy(m_svn, local, plain).Edits(failures);
    }
    // The folder as it was at the row's revision (a file's address cannot be checked out).
    m_svn.AddJob(Checkout, local, folder.FolderUrl, "None", "None",
                 job.withRow ? CSvnRevision::Number(std::atol(job.revision.c_str())) : CSvnRevision::Head(),
                 kSvnDepthInfinity);
    if (!WaitForJob(uitext::Tr("Versions_ProgressDownload", "Download File({1})")))
        return;
    if (folder.FolderSecure) {
        uint64_t total = 0;
        if (m_svn.SetPassPhrase(folder.FolderPassPhrase)) {
            m_svn.CopyTree(local, local, 0, total, true);
            const auto keep = [&](const std::string& relative) {
                return m_prompt.AskYesNo(uitext::Format(
                    uitext::Tr("Versions_KeepMine", "{1} in {2} has changes that were not checked in, and the check-out brings another version of it.\nKeep your copy as {1}.mine before it is replaced?"),
                    {relative, plain}));
            };
            (void)CProtectedCopy(m_svn, local, plain).Open(edits, keep, failures);
        }
        if (!ReportFailures(failures))
            return;
    }
    const bool open = m_prompt.AskYesNo(OpenLocationQuestion(local));
    FillLocalTree();
    if (open)
        OpenLocation(local);
}

// Commits one file with the local comment: the file of the selected row, or else the file chosen
// in the local tree. In a protected folder the file is enciphered first (from its edited plain
// copy, or in place). A new revision refreshes the history, an unchanged file says so.
void CSubVersionClient::RunCheckInFile(const JobInputs& job)
{
    const SvnFolderAttributes& folder = job.folder;
    std::string relative;
    if (job.withRow) {
        relative = (job.rowFolder.empty() ? "" : job.rowFolder + "/") + job.rowFile;
    } else {
        const std::string prefix = "Server_Repo/" + folder.FolderName + "/";
        const std::string file = WorkingCopyPath(job.selectedFile, folder.FolderName);
        if (folder.FolderName.empty() || file.compare(0, prefix.size(), prefix) != 0) {
            m_prompt.Alert(uitext::Tr("Versions_SelectFile", "Please select a file: a row of its history, or the file in the local folder tree."));
            return;
        }
        relative = file.substr(prefix.size());
    }
    if (job.url.empty())
        return;
    const std::string local = m_programFolder + "/Server_Repo/" + folder.FolderName;
    int number = 0;
    std::string text;
    (void)m_svn.TakeFailure(number, text);
    if (folder.FolderSecure) {
        std::vector<std::string> failures;
        if (!m_svn.SetPassPhrase(folder.FolderPassPhrase)) {
            m_prompt.Alert(uitext::Tr("Versions_PassPhraseUnusable", "The folder's pass phrase could not be used: nothing was checked in."));
            return;
        }
        if (!CProtectedCopy(m_svn, local, local + "_Working").SealFile(relative, failures)) {
            ReportFailures(failures);
            return;
        }
    }
    const long result = m_svn.CheckInFile(local + "/" + relative, job.comment, number, text);
    if (result == -1)
        m_prompt.Alert(uitext::Tr("Versions_FileUnchanged", "Local and server file matched."));
    else if (result == 0)
        m_prompt.Alert(text.empty() ? uitext::Tr("Versions_FileNotCheckedIn", "The file could not be checked in.") : text);
    else
        RefreshAfterCheckIn();
}

// Checks in the selected local folder: in a protected folder the edits of "<folder>_Working" are
// enciphered into the working copy and plain files there are enciphered in place; then the remote
// folders are made, changed files committed and new ones added, all with the local comment.
void CSubVersionClient::RunCheckInFolder(const JobInputs& job)
{
    if (job.selectedFolder.empty()) {
        m_prompt.Alert(uitext::Tr("Versions_SelectFolder", "Please select folder!"));
        return;
    }
    const SvnFolderAttributes& folder = job.folder;
    const std::string local = m_programFolder + "/Server_Repo/" + folder.FolderName;
    int ignored = 0;
    std::string text;
    (void)m_svn.TakeFailure(ignored, text);
    if (folder.FolderSecure) {
        if (!m_svn.SetPassPhrase(folder.FolderPassPhrase)) {
            m_prompt.Alert(uitext::Tr("Versions_PassPhraseUnusable", "The folder's pass phrase could not be used: nothing was checked in."));
            return;
        }
        std::vector<std::string> failures;
        CProtectedCopy copy(m_svn, local, local + "_Working");
        const std::set<std::string> edits = copy.Edits(failures);
        (void)copy.Seal(edits, failures);
        uint64_t total = 0;
        if (failures.empty())
            m_svn.CopyTree(local, local, 0, total, true);
        if (!ReportFailures(failures))
            return;
    }
    m_svn.AddJob(CreateTree, local, folder.FolderUrl, local, job.comment, CSvnRevision::Head(), kSvnDepthInfinity);
    if (!WaitForJob(uitext::Tr("Versions_ProgressCreateFolders", "Create Folders({1})")))
        return;
    m_svn.AddJob(CommitTree, m_programFolder + "/" + WorkingCopyPath(job.selectedFolder, folder.FolderName), local,
                 folder.FolderUrl, job.comment, CSvnRevision::Head(), kSvnDepthInfinity);
    const bool done = WaitForJob(uitext::Tr("Versions_ProgressUpload", "Upload Files({1})"));
    RefreshAfterCheckIn();
    if (done)
        m_prompt.Alert(uitext::Tr("Versions_FolderCheckedIn", "Folder update completed!"));
}

void CSubVersionClient::RepositoryTreeCallback(Fl_Widget* widget, void* data)
{
    auto* tree = static_cast<Fl_Tree*>(widget);
    if (tree->callback_reason() != FL_TREE_REASON_SELECTED || tree->callback_item() == nullptr)
        return;
    static_cast<CSubVersionClient*>(data)->SelectRepositoryItem(ItemPath(tree->callback_item()));
}

void CSubVersionClient::LocalTreeCallback(Fl_Widget* widget, void* data)
{
    auto* tree = static_cast<Fl_Tree*>(widget);
    if (tree->callback_reason() != FL_TREE_REASON_SELECTED || tree->callback_item() == nullptr)
        return;
    static_cast<CSubVersionClient*>(data)->SelectLocalItem(ItemPath(tree->callback_item()));
}

// One job at a time: while one runs (the progress loop lets the window take clicks), the buttons
// are inactive and a press is ignored.
void CSubVersionClient::ButtonCallback(Fl_Widget* widget, void* data)
{
    auto* panel = static_cast<CSubVersionClient*>(data);
    if (panel->m_jobRunning)
        return;
    panel->m_jobRunning = true;
    Fl_Button* buttons[] = {panel->m_downloadButton, panel->m_checkOutButton, panel->m_checkInFileButton,
                            panel->m_checkInFolderButton};
    for (Fl_Button* button : buttons)
        button->deactivate();
    Fl_Widget_Tracker alive(panel);
    if (widget == panel->m_downloadButton)
        panel->DownloadFile();
    else if (widget == panel->m_checkOutButton)
        panel->CheckOut();
    else if (widget == panel->m_checkInFileButton)
        panel->CheckInFile();
    else if (widget == panel->m_checkInFolderButton)
        panel->CheckInFolder();
    if (!alive.deleted()) {
        for (Fl_Button* button : buttons)
            button->activate();
        panel->m_jobRunning = false;
    }
}
