/*
 * Turns the account's configuration into language files on disk. Update walks the configuration's
 * entries and hands each language list to FetchLanguageDatabase, which downloads the list, lets a
 * temporary CLanguageList fetch the files it names through a recording wrapper, and then reloads
 * the window's own list from disk. The first failed fetch ends the walk with a message for the
 * user. Files and languages of finished lists add up in the members, from which Report builds its
 * text, so one object serves one run of updates.
 */
#include "login/CLanguageDatabaseUpdate.h"

#include "config/CBoostFileUtils.h"
#include "config/CIniFileAccess.h"
#include "config/SafeRelativePath.h"
#include "config/UiText.h"
#include "log/CFileLogMsg.h"
#include "login/CUserConfiguration.h"
#include "net/HtmlPageReader.h"

#include <algorithm>

namespace {

// Error pages are short; a longer answer is read only this far.
constexpr size_t kMaxAnswerRead = 64 * 1024;

// The leading space lets callers append this sentence directly to their own message.
std::string AskAdministrator()
{
    return " " + uitext::Tr("LanguageUpdate_AskAdministrator",
                            "Ask the administrator of the server to check the user configuration of your account.");
}

// A server path as the user reads it: "UserAppLanguage//ru-RU//x.ini" becomes "UserAppLanguage/ru-RU/x.ini".
std::string ShownPath(const std::string& path)
{
    std::string shown;
    // A slash is dropped only when the last character kept is a slash too, so a run of any length
    // shrinks to one, also at the start of the path.
    for (char c : path)
        if (!(c == '/' && !shown.empty() && shown.back() == '/'))
            shown += c;
    return shown;
}

// Passes the downloads of a language list on and remembers how many succeeded and the first that
// failed, so that the update can say which file it could not fetch and why.
class CRecordingDownloader : public IDataFileDownloader {
public:
    // The wrapped downloader is held by reference and has to outlive this object.
    explicit CRecordingDownloader(IDataFileDownloader& inner) : m_inner(inner) {}

    bool DownloadDataFile(int32_t timeLimit, bool ssl, const std::string& serverFolder, const std::string& remotePath,
                          const std::string& localPath, std::string& error) override
    {
        const bool ok = m_inner.DownloadDataFile(timeLimit, ssl, serverFolder, remotePath, localPath, error);
        if (ok) {
            ++m_fetched;
        } else if (!m_failed) {
            // Only the first failure is stored, so path and reason belong to the same download;
            // later failures still return false to the caller.
            m_failed = true;
            m_failedPath = remotePath;
            m_failedReason = error;
        }
        return ok;
    }

    size_t Fetched() const { return m_fetched; }
    bool Failed() const { return m_failed; }
    const std::string& FailedPath() const { return m_failedPath; }
    const std::string& FailedReason() const { return m_failedReason; }

private:
    IDataFileDownloader& m_inner;
    size_t m_fetched = 0;
    // A flag of its own, because a failed download may leave an empty reason.
    bool m_failed = false;
    std::string m_failedPath;
    std::string m_failedReason;
};

} // namespace

bool CLanguageDatabaseUpdate::Update(const std::string& guiAttribute, uint64_t userId, std::string& serverFolder,
                                     ILanguageChoice* choice, std::string& error)
{
    const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
    CBoostFileUtils::GetInstance()->CreateDirectoryChain(appFolder, "Window_apps_database/UserAppLanguage");

    // Decipher gives an empty string both for a missing attribute and for one it cannot decipher,
    // so one message covers the two.
    const std::string plain = CUserConfiguration::Decipher(guiAttribute, userId);
    if (plain.empty()) {
        error = uitext::Tr("LanguageUpdate_NoConfiguration", "Your account has no user configuration that this program can read, so it names no language database to download.") +
                AskAdministrator();
        return false;
    }
    // Only the language part is asked for, so an entry without TABS does not end the reading here.
    const CUserConfiguration configuration = CUserConfiguration::Parse(plain, CUserConfiguration::kLanguages);
    size_t lists = 0;
    for (const auto& application : configuration.Applications()) {
        // Set for entries of other programs too, although their language vectors are empty; after
        // a full walk the caller holds the folder of the last entry.
        serverFolder = application.serverFolder;
        for (const auto& language : application.languages) {
            if (!FetchLanguageDatabase(serverFolder, language.localFolder, language.remoteFolder,
                                       language.remoteFileName, language.localFileName, choice, error))
                return false;
            ++lists;
        }
    }
    // Checked after the loop on purpose of order: entries read before the error are fetched first.
    // If the second entry lacks APP_SERVER_FOLDER, the lists of the first are downloaded and the
    // update still returns false with the reason.
    if (!configuration.Complete()) {
        error = uitext::Format(uitext::Tr("LanguageUpdate_Incomplete", "The user configuration of your account could not be read completely ({1})."),
                               {configuration.Error()}) +
                AskAdministrator();
        return false;
    }
    // Reached with a completely read configuration whose entries are all for other programs or
    // whose APPLANGUAGE members are empty.
    if (lists == 0) {
        error = uitext::Tr("LanguageUpdate_NoneNamed", "The user configuration of your account names no language database for this program.") +
                AskAdministrator();
        return false;
    }
    return true;
}

// The list's own download and its language files' downloads fail with the file and the server's
// reason; a list that cannot be read (bad JSON, a missing member, a name leading outside the program
// folder) fails with the list's name. What the choice showed before a failure stays.
bool CLanguageDatabaseUpdate::FetchLanguageDatabase(const std::string& serverFolder, const std::string& localFolder,
                                                    const std::string& remoteFolder,
                                                    const std::string& remoteFileName,
                                                    const std::string& localFileName, ILanguageChoice* choice,
                                                    std::string& error)
{
    std::string refused;
    // Both names are checked before the network is used or a local path is built from them; the
    // folder comes first, so its refusal is the one reported when both are bad.
    if (!config::CheckRelativePath(localFolder, refused) || !config::CheckRelativePath(localFileName, refused)) {
        error = uitext::Format(uitext::Tr("LanguageUpdate_Refused", "The language database was not downloaded: {1}"),
                               {refused});
        return false;
    }
    const std::string appFolder = CIniFileAccess::GetInstance().GetAppFolder();
    const std::string localPath =
        appFolder + "/" + config::ToLocalSeparators(localFolder) + "/" + config::ToLocalSeparators(localFileName);
    const std::string unreachable = uitext::Tr("LanguageUpdate_Unreachable", "the server could not be reached");
    std::string reason;
    // This download goes straight to m_downloader and not through the recorder, so the list itself
    // is not counted as a language file.
    if (!m_downloader.DownloadDataFile(CLanguageList::kDownloadTimeLimit, true, serverFolder,
                                       remoteFolder + "//" + remoteFileName, localPath, reason)) {
        // The answer may be a whole error page; it is reduced to one line before it goes into the
        // message and the log, and an empty result is replaced by the "unreachable" text.
        reason = ReadableReason(reason);
        error = uitext::Format(
            uitext::Tr("LanguageUpdate_ListFailed", "The language list {1} could not be downloaded from {2} ({3}). Check the network connection and try again."),
            {remoteFileName, serverFolder, reason.empty() ? unreachable : reason});
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CLanguageDatabaseUpdate::FetchLanguageDatabase::%s",
                                               error.c_str());
        return false;
    }

    // The files are fetched through a list of their own, which tells what each download did; the
    // window's list then reads the fetched list without the network.
    CRecordingDownloader recorder(m_downloader);
    CLanguageList fetching(recorder);
    if (!fetching.LoadLanguageList(serverFolder, localPath, true, choice)) {
        // The recorder tells two causes of the same false apart: a recorded failure means a file
        // could not be fetched, none means that the list itself was at fault.
        if (recorder.Failed()) {
            const std::string why = ReadableReason(recorder.FailedReason());
            error = uitext::Format(
                uitext::Tr("LanguageUpdate_FileFailed", "The language file {1} named in {2}\ncould not be downloaded from {3}:\n{4}\nCheck the network connection and try again."),
                {ShownPath(recorder.FailedPath()), remoteFileName, serverFolder, why.empty() ? unreachable : why});
        } else {
            error = uitext::Format(
                uitext::Tr("LanguageUpdate_ListInvalid", "The language list {1} from {2}\nis not a valid language list. Ask the administrator of the server to check it."),
                {remoteFileName, serverFolder});
        }
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CLanguageDatabaseUpdate::FetchLanguageDatabase::%s",
                                               error.c_str());
        return false;
    }
    // Reached only when the whole list loaded, so files that arrived before a failure in the same
    // list are not counted.
    m_fetchedFiles += recorder.Fetched();
    // Names are kept once across lists while files are counted per download: two lists that both
    // name one language add one name but all their files.
    for (const auto& [name, code] : fetching.Languages())
        if (std::find(m_fetchedLanguages.begin(), m_fetchedLanguages.end(), name) == m_fetchedLanguages.end())
            m_fetchedLanguages.push_back(name);

    // From here on the files have arrived, so a failed reload is only logged and the fetch still
    // counts as a success.
    if (!m_languages.LoadLanguageList("", localPath, false, choice))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CLanguageDatabaseUpdate::FetchLanguageDatabase::%s",
                                               "the fetched list could not be read again");
    // The standard list is what the next start reads; when the account keeps its list elsewhere, the
    // choice keeps the list just fetched.
    if (!m_languages.LoadLanguageList("", CLanguageList::DefaultListPath(), false, choice))
        CFileLogMsg::GetInstance()->LogMessage(LOG_INFO, "CLanguageDatabaseUpdate::FetchLanguageDatabase::%s",
                                               "no language list at the standard place");
    return true;
}

std::string CLanguageDatabaseUpdate::Report() const
{
    // A successful update can end here, since a valid list may name no files.
    if (m_fetchedFiles == 0)
        return uitext::Tr("LanguageUpdate_FetchedNone", "The language lists name no language files; none was fetched.");
    std::string names;
    // The separator goes before every name but the first: "A" and "B" become "A, B".
    for (const std::string& name : m_fetchedLanguages)
        names += (names.empty() ? "" : ", ") + name;
    if (m_fetchedFiles == 1)
        return uitext::Format(uitext::Tr("LanguageUpdate_FetchedOne", "Fetched 1 language file: {1}."), {names});
    return uitext::Format(uitext::Tr("LanguageUpdate_Fetched", "Fetched {1} language files: {2}."),
                          {std::to_string(m_fetchedFiles), names});
}

// Works in three steps: pick the text out of the page, collapse its blanks, cut its length. An
// answer of blanks or tags alone comes back empty, which callers must handle.
std::string CLanguageDatabaseUpdate::ReadableReason(const std::string& answer)
{
    const std::string page = answer.substr(0, kMaxAnswerRead);
    std::string text;
    const HtmlDocument document = HtmlPageReader::ParsePage(page);
    // Each child's text is followed by a space so that words of neighbouring elements do not run
    // together; surplus blanks go in the next step.
    if (const auto container = FindElementById(document.Root(), "container")) {
        for (const auto& child : container->m_children)
            text += ElementText(*child) + " ";
    } else {
        // Not our error page: its text without tags.
        bool inTag = false;
        // A ">" outside a tag is kept as text, and everything after an unclosed "<" is dropped.
        for (char c : page) {
            if (c == '<')
                inTag = true;
            else if (c == '>' && inTag)
                inTag = false;
            else if (!inTag)
                text += c;
        }
    }
    std::string line;
    // A blank is skipped at the start and after another blank, and line breaks count as blanks: "
    // a \n b" becomes "a b".
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (blank && (line.empty() || line.back() == ' '))
            continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.size() > kMaxReason) {
        // The limit counts bytes, and line[cut] is the first byte left out. If a three-byte
        // character fills bytes 199 to 201, byte 200 is a continuation byte, so cut steps back to
        // 199 and the whole character goes. With the dots the result has at most 203 bytes.
        size_t cut = kMaxReason;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}
