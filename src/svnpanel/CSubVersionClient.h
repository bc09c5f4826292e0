#pragma once

#include "svn/SvnServerConfig.h"

#include <FL/Fl_Group.H>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CSVNClientTabView;
class CSVNUtil;
class Fl_Box;
class Fl_Button;
class Fl_Input;
class Fl_Multiline_Input;
class Fl_Tree;
class Fl_Widget;
class IUserPrompt;

// The "File Versions Management" tab: the account's repository folders and files, their local
// copies below the program folder, the history of the chosen item, and the buttons that check
// files and folders out and in and download one revision. Repository work goes through CSVNUtil;
// long jobs run on its worker while this panel keeps the window drawing.
class CSubVersionClient : public Fl_Group {
public:
    // encipheredConfig: the account's server_cfg_file as stored (hexadecimal of the enciphered
    // text); prompt: where alerts and questions go (the toolkit's dialogs when null).
    CSubVersionClient(int X, int Y, int W, int H, const char* L, uint32_t userIdLow, uint32_t userIdHigh,
                      const std::string& encipheredConfig, IUserPrompt* prompt = nullptr);
    ~CSubVersionClient() override;

    void RefreshHistory(const std::string& url, const std::string& localFolder, const std::string& localFile);
    void ScanLocalFolder(const std::string& folder, int level, uint64_t& byteTotal, Fl_Tree* tree);
    void SelectRow(const std::string& key);

    // The button actions, as their callbacks run them.
    void DownloadFile();
    void CheckOut();
    void CheckInFile();
    void CheckInFolder();
    // The tree selections, by full item path ("ROOT/..."), as their callbacks run them.
    void SelectRepositoryItem(const std::string& path);
    void SelectLocalItem(const std::string& path);

    // How often the progress loop looks at the worker and how often its counter rises.
    void SetProgressTiming(double pollSeconds, double tickSeconds);

    // What the widgets and tests look at.
    const std::string& SvnServerConfig() const { return m_config.Text(); }
    const std::string& SelectedRowKey() const { return m_selectedRowKey; }
    const std::string& CurrentSvnUrl() const { return m_currentSvnUrl; }
    const std::string& SelectedLocalFolder() const { return m_selectedLocalFolder; }
    const SvnFolderAttributes& FolderAttributes() const { return m_folder; }
    const std::map<std::string, std::string>& RowMap() const { return m_rowMap; }
    const std::string& ProgramFolder() const { return m_programFolder; }
    CSVNClientTabView* HistoryGrid() const { return m_grid; }
    Fl_Tree* RepositoryTree() const { return m_repositoryTree; }
    Fl_Tree* LocalTree() const { return m_localTree; }
    Fl_Multiline_Input* HistoryMessage() const { return m_historyMessage; }
    Fl_Multiline_Input* LocalComment() const { return m_localComment; }
    Fl_Input* DownloadInfo() const { return m_downloadInfo; }
    Fl_Button* DownloadButton() const { return m_downloadButton; }
    Fl_Button* CheckOutButton() const { return m_checkOutButton; }
    Fl_Button* CheckInFileButton() const { return m_checkInFileButton; }
    Fl_Button* CheckInFolderButton() const { return m_checkInFolderButton; }
    // The texts that the progress field showed during the last job, in order.
    const std::vector<std::string>& ProgressTexts() const { return m_progressTexts; }

private:
    // What a job works on, taken once when its button is pressed: the trees stay usable while a
    // job runs, and nothing they do changes the job.
    struct JobInputs {
        SvnFolderAttributes folder;
        std::string url;            // the current address
        std::string selectedFolder; // the local folder to check in, below the program folder
        std::string selectedFile;   // the local file chosen in the tree, below the program folder
        std::string comment;
        bool withRow = false;
        std::string revision, rowFolder, rowFile; // of the selected history row
    };
    JobInputs TakeJobInputs() const;
    void RunDownload(const JobInputs& job);
    void RunCheckOut(const JobInputs& job);
    void RunCheckInFile(const JobInputs& job);
    void RunCheckInFolder(const JobInputs& job);
    // A local path below the program folder with a protected folder's plain copy
    // ("Server_Repo/<folder>_Working/...") named by its working copy ("Server_Repo/<folder>/...").
    static std::string WorkingCopyPath(const std::string& path, const std::string& folderName);
    // Shows the failures (with those the Subversion layer noted); true when there were none.
    bool ReportFailures(const std::vector<std::string>& failures);
    // The local tree and the history shown, read again after a check-in.
    void RefreshAfterCheckIn();
    void ResetDownloadInfo();

    static void RepositoryTreeCallback(Fl_Widget* widget, void* data);
    static void LocalTreeCallback(Fl_Widget* widget, void* data);
    static void ButtonCallback(Fl_Widget* widget, void* data);

    // Runs the progress loop until the worker is idle ("{1}" in the format marks the counter); false
    // (after an alert with the reason) when the job failed.
    bool WaitForJob(const std::string& format);
    // Shows the first failure of the last operations, if any; true when there was none.
    bool ReportFailure();
    // The values of the selected row by column title; false when no row is selected.
    bool SelectedRowValues(std::string& revision, std::string& localFolder, std::string& localFile) const;
    // Makes the folder attributes those of the named configured folder (when there is one).
    void FollowFolder(const std::string& folderName);
    void FillLocalTree();
    void FitCaptions();
    void OpenLocation(const std::string& path);

    CSvnServerConfig m_config;
    uint32_t m_userIdLow;
    uint32_t m_userIdHigh;
    IUserPrompt& m_prompt;
    CSVNUtil& m_svn;
    std::string m_programFolder;
    std::string m_selectedRowKey;
    std::string m_currentSvnUrl;
    std::string m_selectedLocalFolder;
    std::string m_selectedLocalFile;
    std::string m_historyUrl, m_historyFolder, m_historyFile; // what the grid shows
    SvnFolderAttributes m_folder;
    std::map<uint16_t, std::string> m_columnTitles;
    std::map<std::string, std::string> m_rowMap;
    std::map<int, std::string> m_pathParts;
    bool m_jobRunning = false;
    double m_pollSeconds = 0.05;
    double m_tickSeconds = 1.0;
    std::vector<std::string> m_progressTexts;

    CSVNClientTabView* m_grid = nullptr;
    Fl_Box* m_commentTitle = nullptr;
    Fl_Multiline_Input* m_historyMessage = nullptr;
    Fl_Box* m_localCommentTitle = nullptr;
    Fl_Multiline_Input* m_localComment = nullptr;
    Fl_Box* m_repositoryTitle = nullptr;
    Fl_Tree* m_repositoryTree = nullptr;
    Fl_Input* m_downloadInfo = nullptr;
    Fl_Box* m_localTitle = nullptr;
    Fl_Tree* m_localTree = nullptr;
    Fl_Button* m_downloadButton = nullptr;
    Fl_Button* m_checkOutButton = nullptr;
    Fl_Button* m_checkInFileButton = nullptr;
    Fl_Button* m_checkInFolderButton = nullptr;
};
