#include "svnpanel/CSubVersionClient.h"

#include "addressbook/AddressbookCriteria.h"
#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/SafeRelativePath.h"
#include "login/CFltkUserPrompt.h"
#include "platform/ShellOpen.h"
#include "security/Cipher.h"
#include "svn/CSVNUtil.h"
#include "svn/LocalFolderScan.h"
#include "svnpanel/CSVNClientTabView.h"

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
#include <svn_error_codes.h>

namespace {

constexpr Fl_Color kProgressGreen = 63;
constexpr Fl_Color kProgressRed = 88;
constexpr const char* kOpenQuestionTail = " \n Do you want to open file location?";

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

std::string Format(const char* format, int value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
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
    m_grid = new CSVNClientTabView(X + 20, Y + 30, 850, 150, "File versions on Remote Server(SubVersion)!");
    m_grid->OnRowClicked([this](const std::string& key) { SelectRow(key); });

    m_repositoryTitle = new Fl_Box(X + 30, Y + 300, 70, 30, "SVN Folder");
    m_repositoryTree = new Fl_Tree(X + 10, Y + 330, 400, 100);
    m_repositoryTree->root_label("ROOT");
    m_repositoryTree->when(FL_WHEN_CHANGED);
    m_repositoryTree->callback(RepositoryTreeCallback, this);
    m_localTitle = new Fl_Box(X + 30, Y + 420, 70, 30, "Local Folder");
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

    m_columnTitles = {{0, "Index"}, {1, "Revision"}, {2, "Author"}, {3, "Date"},
                      {4, "Message"}, {5, "Local Folder"}, {6, "Local File"}};
    m_grid->SetData(m_columnTitles, m_rowMap);

    SvnServerLogin login;
    if (m_config.GetActiveServer(login))
        (void)m_svn.Init(login.URL, login.PORT, login.USER, login.PASSWORD);

    m_commentTitle = new Fl_Box(X + 30, Y + 175, 70, 30, "SVN Comment");
    m_historyMessage = new Fl_Multiline_Input(X + 20, Y + 200, 450, 100);
    m_localCommentTitle = new Fl_Box(X + 520, Y + 175, 70, 30, "Local User Comment");
    m_localComment = new Fl_Multiline_Input(X + 480, Y + 200, 380, 100);
    m_localComment->value("Please Update Comment before checkin");
    m_downloadInfo = new Fl_Input(X + 510, Y + 330, 270, 30, "Download Info:");
    m_downloadInfo->align(FL_ALIGN_TOP_LEFT);
    m_downloadInfo->value("None");
    m_downloadButton = new Fl_Button(X + 510, Y + 430, 200, 30, "&Download file from server");
    m_checkOutButton = new Fl_Button(X + 430, Y + 480, 100, 30, "&CheckOut");
    m_checkInFileButton = new Fl_Button(X + 550, Y + 480, 150, 30, "&CheckIn File");
    m_checkInFolderButton = new Fl_Button(X + 720, Y + 480, 150, 30, "&CheckIn Folder");
    for (Fl_Button* button : {m_downloadButton, m_checkOutButton, m_checkInFileButton, m_checkInFolderButton})
        button->callback(ButtonCallback, this);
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
    auto value = [&](const char* title) {
        for (const auto& [index, name] : m_columnTitles) {
            if (name == title && values.count(index) != 0)
                return values.at(index);
        }
        return std::string();
    };
    revision = value("Revision");
    localFolder = value("Local Folder");
    localFile = value("Local File");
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
    const std::map<int, std::string> parts = CIniFileAccess::SplitByText(path, "/");
    if (parts.size() >= 3 && parts.at(1) == "Server_Repo")
        FollowFolder(parts.at(2));
    const std::string root = "ROOT/Server_Repo/" + m_folder.FolderName;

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
    } else {
        m_selectedLocalFolder.clear();
    }
    RefreshHistory(url, parent, name);
    m_currentSvnUrl = m_folder.FolderUrl + "/" + (parent.empty() ? "" : parent + "/") + name;
}

// Runs the progress loop of a queued job: the field shows the format with a counter that rises
// every tick, in alternating colours, while the window goes on drawing. False, after an alert
// with Subversion's reason, when the job failed.
bool CSubVersionClient::WaitForJob(const char* format)
{
    m_progressTexts.clear();
    int counter = 0;
    bool green = true;
    auto show = [&] {
        m_downloadInfo->color(green ? kProgressGreen : kProgressRed);
        m_progressTexts.push_back(Format(format, counter));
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
    int number = 0;
    std::string text;
    if (!m_svn.TakeFailure(number, text))
        return true;
    m_prompt.Alert(text.empty() ? "The Subversion operation failed." : text);
    return false;
}

void CSubVersionClient::OpenLocation(const std::string& path)
{
    if (!platform::ShellOpen(path))
        m_prompt.Alert("No file manager could be started to open " + path);
}

// Exports the selected row's revision of the current address below
// "Server_Repo_Versions/<local folder>/<revision>".
void CSubVersionClient::DownloadFile()
{
    std::string revision, localFolder, localFile;
    if (!SelectedRowValues(revision, localFolder, localFile))
        return;
    // A folder's history names its local copy from the program folder ("/Server_Repo/<folder>"):
    // below Server_Repo_Versions that is a relative path like any other.
    localFolder.erase(0, localFolder.find_first_not_of("/\\"));
    std::string error;
    if (!localFolder.empty() && !config::CheckRelativePath(localFolder, error)) {
        m_prompt.Alert(error);
        return;
    }
    const std::string relative = "Server_Repo_Versions/" + localFolder + "/" + revision;
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, relative);
    const std::string destination = m_programFolder + "/" + relative;
    if (m_currentSvnUrl.empty())
        return;
    int ignored = 0;
    (void)m_svn.TakeFailure(ignored, error); // forget what earlier operations left
    m_svn.AddJob(Export, destination, m_currentSvnUrl, "None", "None",
                 CSvnRevision::Number(std::atol(revision.c_str())), kSvnDepthUnknown);
    if (!WaitForJob("Download File(%d)"))
        return;
    if (m_prompt.AskYesNo("Please view download file from " + destination + kOpenQuestionTail))
        OpenLocation(destination);
}

// Checks the current folder out into "Server_Repo/<folder>", at the selected row's revision or
// the newest; for a protected folder, enciphers what is not enciphered there and deciphers
// everything into "<folder>_Working".
void CSubVersionClient::CheckOut()
{
    if (m_folder.FolderName.empty())
        return;
    std::string revision, localFolder, localFile;
    const bool withRow = SelectedRowValues(revision, localFolder, localFile);
    const std::string local = m_programFolder + "/Server_Repo/" + m_folder.FolderName;
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(m_programFolder, "/Server_Repo");
    int ignored = 0;
    std::string text;
    (void)m_svn.TakeFailure(ignored, text);
    if (withRow) {
        // The folder as it was at the row's revision (a file's address cannot be checked out).
        m_svn.AddJob(Checkout, local, m_folder.FolderUrl, "None", "None",
                     CSvnRevision::Number(std::atol(revision.c_str())), kSvnDepthInfinity);
    } else {
        m_svn.AddJob(Checkout, local, m_folder.FolderUrl, "None", "None", CSvnRevision::Head(), kSvnDepthInfinity);
    }
    if (!WaitForJob("Download File(%d)"))
        return;
    if (m_folder.FolderSecure) {
        uint64_t total = 0;
        if (m_svn.SetPassPhrase(m_folder.FolderPassPhrase)) {
            m_svn.CopyTree(local, local, 0, total, true);
            boost::system::error_code error;
            boost::filesystem::create_directories(local + "_Working", error);
            m_svn.CopyTree(local, local + "_Working", 0, total, false);
        }
        if (!ReportFailure())
            return;
    }
    const bool open = m_prompt.AskYesNo("Please view download file from " + local + kOpenQuestionTail);
    FillLocalTree();
    if (open)
        OpenLocation(local);
}

// Commits the file of the selected row with the local comment: a new revision refreshes the
// history, an unchanged file says so.
void CSubVersionClient::CheckInFile()
{
    std::string revision, localFolder, localFile;
    if (!SelectedRowValues(revision, localFolder, localFile))
        return;
    const std::string file = m_programFolder + "/Server_Repo/" + m_folder.FolderName + "/" +
                             (localFolder.empty() ? "" : localFolder + "/") + localFile;
    if (m_currentSvnUrl.empty())
        return;
    int number = 0;
    std::string text;
    const long result = m_svn.CheckInFile(file, m_localComment->value(), number, text);
    if (result == -1)
        m_prompt.Alert("Local and server file matched.");
    else if (result == 0)
        m_prompt.Alert(text.empty() ? "The file could not be checked in." : text);
    else
        RefreshHistory(m_currentSvnUrl, localFolder, localFile);
}

// Checks in the selected local folder: a protected folder is enciphered in place first, the
// remote folders are made, then changed files are committed and new ones imported.
void CSubVersionClient::CheckInFolder()
{
    if (m_selectedLocalFolder.empty()) {
        m_prompt.Alert("Please select folder!");
        return;
    }
    const std::string local = m_programFolder + "/Server_Repo/" + m_folder.FolderName;
    int ignored = 0;
    std::string text;
    (void)m_svn.TakeFailure(ignored, text);
    if (m_folder.FolderSecure) {
        uint64_t total = 0;
        if (!m_svn.SetPassPhrase(m_folder.FolderPassPhrase)) {
            m_prompt.Alert("The folder's pass phrase could not be used: nothing was checked in.");
            return;
        }
        m_svn.CopyTree(local, local, 0, total, true);
        if (!ReportFailure())
            return;
    }
    const std::string message = m_localComment->value();
    m_svn.AddJob(CreateTree, local, m_folder.FolderUrl, local, message, CSvnRevision::Head(), kSvnDepthInfinity);
    if (!WaitForJob("Create Folders(%d)"))
        return;
    m_svn.AddJob(CommitTree, m_programFolder + "/" + m_selectedLocalFolder, local, m_folder.FolderUrl, message,
                 CSvnRevision::Head(), kSvnDepthInfinity);
    if (!WaitForJob("Upload Files(%d)"))
        return;
    m_prompt.Alert("Folder update completed!");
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
