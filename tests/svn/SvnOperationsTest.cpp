// The Subversion operations against real repositories: svnadmin-created, reached through file://
// addresses and through a real svnserve on loopback with a password file.

#include "svn/CSVNUtil.h"

#include "platform/Hex.h"

#include "support/ServerProcess.h"
#include "support/SvnServer.h"
#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <svn_cache_config.h>
#include <sys/wait.h>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// Polls the worker as the panel does, without the panel's fixed delays; false after two minutes.
bool WaitUntilIdle(CSVNUtil& util)
{
    std::string status;
    // 6000 polls with 20 ms between them make up the two minutes. The check comes before the
    // sleep, so a worker that is already idle costs no wait. The callers assert the result, so a
    // job that hangs fails its test instead of blocking the run.
    for (int i = 0; i < 6000; ++i) {
        if (!util.IsBusy(status))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every byte of every file below the folder, to look for a secret in it.
std::string AllFileBytes(const std::string& folder)
{
    std::string bytes;
    boost::system::error_code error;
    // The error_code overloads keep the walk from throwing: a folder that cannot be opened or read
    // on sets error and ends the loop, and the bytes gathered so far are returned. An empty result
    // can therefore mean an empty folder as well as an unreadable one. Contents are joined without
    // separators in directory order, which suits a search but not a comparison.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (fs::is_regular_file(entry->path()))
            bytes += CTempFolder::Read(entry->path().string());
    }
    return bytes;
}

// Gives the key in the form that the -K option of openssl enc takes. An MD5 digest has 16 bytes,
// so the result has 32 lower-case hex digits, which is exactly one 128-bit key.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // EVP_Digest hashes the text in one call and sets length to the size of the chosen digest, 16
    // here. The buffer is larger because it is sized for the longest digest the library knows, so
    // length and not the buffer size must go to the hex conversion.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return hex::LowerText(digest, length);
}

// The library keeps a process-wide cache for repositories it opens through file:// addresses,
// allocated on first use and never freed; without it the leak checker sees every allocation end.
const bool g_noRepositoryCache = [] {
    // This runs while the namespace-scope constant is initialized, so ahead of the tests: the size
    // has to be set before the first repository is opened and the cache is allocated. The getter
    // gives read-only settings, hence the copy, which keeps the other fields as they were.
    svn_cache_config_t settings = *svn_cache_config_get();
    settings.cache_size = 0;
    svn_cache_config_set(&settings);
    return true;
}();

// Each test gets its own home, so that the library's configuration area is a fresh one that the
// test can inspect afterwards.
class SvnOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string before setenv runs, because setenv may invalidate the
        // pointer that getenv returned. A null pointer, meaning that HOME is not set, is kept as
        // an empty text, since a std::string must not be built from null.
        const char* home = std::getenv("HOME");
        m_savedHome = home != nullptr ? home : "";
        setenv("HOME", m_home.Path().c_str(), 1);
    }
    // Runs after the locals of the test body are gone and before the fixture's members are
    // destroyed, so HOME no longer names the temporary folder by the time that folder is removed.
    void TearDown() override { setenv("HOME", m_savedHome.c_str(), 1); }

    // A repository with the folder Docs holding a.txt ("first\n"), served by svnserve.
    void MakeDocs(CSvnServeRepository& repository)
    {
        // A failed ASSERT returns from this helper, not from the test that called it. The test is
        // marked as failed but goes on with its next statement.
        ASSERT_TRUE(repository.Running()) << repository.Error();
        fs::create_directories(m_work.File("seed"));
        m_work.Write("seed/a.txt", "first\n");
        // An import puts the content of seed into the target address and makes Docs on the way,
        // all in one commit. The repository is then at revision 1, and the revision numbers that
        // the tests expect later count from there.
        ASSERT_EQ(0, repository.Svn({"import", "-m", "seed", m_work.File("seed"), repository.Url() + "/Docs"}));
    }

    // Kept apart from m_work so that a search for a password sees what was written below HOME and
    // not the files that a test made itself.
    CTempFolder m_home;
    CTempFolder m_work;
    std::string m_savedHome;
};

} // namespace

TEST(SvnPureTest, RelativeToBaseFindsWholeComponents)
{
    struct Case {
        const char* path;
        const char* base;
        bool found;
        const char* relative;
    };
    // A base may be a bare folder name or a whole path, with or without a slash at its end, and
    // backslashes count as separators. The match has to begin and end at a separator: Docs is not
    // found in Docs2, and in /p/MyDocs/Docs/sub it is the second folder that matches, which leaves
    // "sub". An empty base matches nothing.
    const Case cases[] = {
        {"/p/Server_Repo/Docs", "Docs", true, ""},
        {"/p/Server_Repo/Docs/sub", "Docs", true, "sub"},
        {"/p/Server_Repo/Docs/sub/deeper", "Docs", true, "sub/deeper"},
        {"\\p\\Server_Repo\\Docs\\sub", "Docs", true, "sub"},
        {"/p/MyDocs/Docs/sub", "Docs", true, "sub"},  // "MyDocs" is not the folder Docs
        {"/p/Server_Repo/Docs2/sub", "Docs", false, ""},
        {"/p/Server_Repo/Docs/sub", "/p/Server_Repo/Docs", true, "sub"},
        {"/p/Server_Repo/Docs/sub", "/p/Server_Repo/Docs/", true, "sub"},
        {"/p/elsewhere/sub", "Docs", false, ""},
        {"/p/elsewhere/sub", "", false, ""},
    };
    for (const Case& c : cases) {
        // The start value shows that a hit on the base folder itself really writes an empty text.
        // The output is compared for hits alone, so the table says nothing about what a miss
        // leaves in it.
        std::string relative = "unchanged";
        EXPECT_EQ(c.found, CSVNUtil::RelativeToBase(c.path, c.base, relative)) << c.path << " / " << c.base;
        if (c.found) {
            EXPECT_EQ(c.relative, relative) << c.path << " / " << c.base;
        }
    }
}

TEST(SvnPureTest, LogDatesAreUtcWholeSeconds)
{
    // The input counts microseconds since 1970. 1757498610123456 gives 1757498610 whole seconds,
    // which are 20341 days and 36210 seconds, so 10:03:30. 951782400 seconds are exactly 11016
    // days and land on the leap day of 2000.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-Jan-01 00:00:00"},
        {1757498610123456LL, "2025-Sep-10 10:03:30"}, // fractions are cut, not rounded
        {951782400000000LL, "2000-Feb-29 00:00:00"},
    };
    for (const auto& [micros, text] : cases)
        EXPECT_EQ(text, CSVNUtil::FormatLogDate(micros));
}

TEST_F(SvnOperationsTest, CheckOutThenCheckInChangedAndUnchangedFiles)
{
    CSvnServeRepository repository;
    MakeDocs(repository);
    // Declared after the repository and so destroyed before it; the client is gone when the
    // server's object ends.
    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 3690, repository.User(), repository.Password()));

    int number = 0;
    std::string text;
    // Server_Repo does not exist at this point, so the checkout is expected to make the missing
    // parent folder as well.
    const std::string local = m_work.File("Server_Repo/Docs");
    ASSERT_TRUE(util.CheckOutFolder(repository.Url() + "/Docs", local, number, text, CSvnRevision::Head(),
                                    kSvnDepthInfinity))
        << text;
    EXPECT_EQ("first\n", CTempFolder::Read(local + "/a.txt"));

    // The new text has 7 bytes and the old one 6. Subversion can thus notice the edit by the size
    // alone, even if both writes fall within one step of the file system's clock.
    m_work.Write("Server_Repo/Docs/a.txt", "second\n");
    // A check-in returns the new revision. The import was revision 1, so this commit is 2.
    EXPECT_EQ(2, util.CheckInFile(local + "/a.txt", "edited", number, text));
    EXPECT_EQ(0, number);

    // Both outputs are cleared so that the checks below speak for the second call alone. A file
    // without changes gives -1 with no error number and no text, which keeps "nothing to commit"
    // apart from a failure.
    number = 0;
    text.clear();
    EXPECT_EQ(-1, util.CheckInFile(local + "/a.txt", "nothing new", number, text));
    EXPECT_EQ(0, number);
    EXPECT_EQ("", text);

    std::string log;
    // The newest entry must still be the first check-in: had the unchanged file made a commit, its
    // own message would stand here instead.
    repository.Svn({"log", "-l1", repository.Url() + "/Docs/a.txt"}, &log);
    EXPECT_NE(std::string::npos, log.find("edited")) << log;

    // The password was given, used and never written down: not in the configuration area's
    // credential cache, nor anywhere else below the home folder.
    EXPECT_TRUE(fs::is_directory(m_home.File(".subversion")));
    EXPECT_EQ(std::string::npos, AllFileBytes(m_home.Path()).find(repository.Password()));
}

TEST_F(SvnOperationsTest, WrongPasswordFailsWithTheServersReasonAndAsksNoOne)
{
    CSvnServeRepository repository;
    MakeDocs(repository);
    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 0, repository.User(), "not-the-password"));

    int number = 0;
    std::string text;
    // The client must end with an error where an interactive one would prompt for another
    // password, because a prompt would leave the worker waiting for an answer.
    EXPECT_FALSE(util.CheckOutFolder(repository.Url() + "/Docs", m_work.File("out"), number, text,
                                     CSvnRevision::Head(), kSvnDepthInfinity));
    EXPECT_EQ(170001, number); // authorization failed
    EXPECT_NE(std::string::npos, text.find("Password incorrect")) << text;

    std::map<uint16_t, LogEntry> entries;
    // SVN_FileInfo returns a count of entries, so 0 alone does not tell a failure from an empty
    // history; the error number does. It is reset here to prove that this call sets it again and
    // does not show the code left by the checkout.
    number = 0;
    EXPECT_EQ(0, util.SVN_FileInfo(repository.Url() + "/Docs/a.txt", entries, number, text));
    EXPECT_EQ(170001, number);
    EXPECT_EQ(std::string::npos, AllFileBytes(m_home.Path()).find("not-the-password"));
}

TEST_F(SvnOperationsTest, WithoutAClientNothingIsContacted)
{
    // Init is not called, so there is no client. The calls then return their neutral value, 0
    // where a number is returned and true where a bool is, and number stays 0. A caller must not
    // take true as proof that something was fetched.
    CSVNUtil util;
    int number = 0;
    std::string text;
    std::map<uint16_t, LogEntry> entries;
    EXPECT_EQ(0, util.CheckInFile("/nowhere/a.txt", "m", number, text));
    EXPECT_TRUE(util.CheckOutFolder("svn://127.0.0.1:1/repo", m_work.File("x"), number, text, CSvnRevision::Head(),
                                    kSvnDepthInfinity));
    EXPECT_EQ(0, util.SVN_FileInfo("svn://127.0.0.1:1/repo", entries, number, text));
    EXPECT_TRUE(util.SVN_File_Export("svn://127.0.0.1:1/repo", m_work.File("x"), CSvnRevision::Head(),
                                     kSvnDepthUnknown));
    EXPECT_EQ(0, number);
    // Both the checkout and the export were given this target, so its absence shows that neither
    // began to write.
    EXPECT_FALSE(fs::exists(m_work.File("x")));
}

// A folder check-in as the panel runs it: the remote folders first, then the files; a changed
// file is committed with the user's comment, new files are added where they lie below the folder
// with it too and taken into the working copy; hidden folders and "_Working" copies stay at home.
TEST_F(SvnOperationsTest, FolderCheckInMakesFoldersAndImportsNewFiles)
{
    CSvnServeRepository repository;
    MakeDocs(repository);
    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 0, repository.User(), repository.Password()));
    const std::string local = m_work.File("Server_Repo/Docs");
    int number = 0;
    std::string text;
    ASSERT_TRUE(util.CheckOutFolder(repository.Url() + "/Docs", local, number, text, CSvnRevision::Head(),
                                    kSvnDepthInfinity));

    // The tree has one case for each rule: a versioned file with a change, a new file beside it,
    // new files one and two levels down in new folders, a hidden folder and a folder whose name
    // ends in _Working.
    m_work.Write("Server_Repo/Docs/a.txt", "changed\n");
    m_work.Write("Server_Repo/Docs/top.txt", "top\n");
    fs::create_directories(local + "/sub/deeper");
    m_work.Write("Server_Repo/Docs/sub/inner.txt", "inner\n");
    // The length is given because the text begins with a zero byte, at which a plain string
    // literal would end: three control bytes and the six letters of "binary" make 9.
    m_work.Write("Server_Repo/Docs/sub/deeper/deep.bin", std::string("\0\1\2binary", 9));
    fs::create_directories(local + "/.hidden");
    m_work.Write("Server_Repo/Docs/.hidden/h.txt", "hidden\n");
    fs::create_directories(local + "/old_Working");
    m_work.Write("Server_Repo/Docs/old_Working/w.txt", "working copy\n");

    // The job must be finished before CommitTree is queued, since the new files need their remote
    // folders. The third and fourth arguments trade places between the two jobs: here the address
    // comes before the folder name, below it comes after.
    ASSERT_TRUE(util.AddJob(CreateTree, local, repository.Url() + "/Docs", "Docs", "my comment",
                            CSvnRevision::Head(), kSvnDepthInfinity));
    std::string status = "x";
    EXPECT_TRUE(util.IsBusy(status)); // from the moment the job is queued
    EXPECT_EQ("", status);
    ASSERT_TRUE(WaitUntilIdle(util));
    ASSERT_TRUE(util.AddJob(CommitTree, local, "Docs", repository.Url() + "/Docs", "my comment",
                            CSvnRevision::Head(), kSvnDepthInfinity));
    ASSERT_TRUE(WaitUntilIdle(util));
    EXPECT_FALSE(util.TakeFailure(number, text)) << number << " " << text;

    std::string listing;
    ASSERT_EQ(0, repository.Svn({"ls", "-R", repository.Url() + "/Docs"}, &listing));
    // svn ls -R prints one path to a line and ends a folder with a slash, and the line break in
    // the expected texts pins the end of the name. old_Working/ is expected although its file is
    // not: the folder is made in the repository, the working copy's content stays out.
    for (const char* expected : {"a.txt\n", "top.txt\n", "sub/\n", "sub/inner.txt\n", "sub/deeper/\n",
                                 "sub/deeper/deep.bin\n", "old_Working/\n"})
        EXPECT_NE(std::string::npos, listing.find(expected)) << expected << " in\n" << listing;
    EXPECT_EQ(std::string::npos, listing.find("hidden")) << listing;
    EXPECT_EQ(std::string::npos, listing.find("w.txt")) << listing;

    std::string content;
    repository.Svn({"cat", repository.Url() + "/Docs/sub/deeper/deep.bin"}, &content);
    EXPECT_EQ(std::string("\0\1\2binary", 9), content);
    std::string log;
    repository.Svn({"log", "-l1", repository.Url() + "/Docs/a.txt"}, &log);
    EXPECT_NE(std::string::npos, log.find("my comment")) << log;
    repository.Svn({"log", "-l1", repository.Url() + "/Docs/sub/inner.txt"}, &log);
    EXPECT_NE(std::string::npos, log.find("my comment")) << log;
    repository.Svn({"log", "-l1", repository.Url() + "/Docs/top.txt"}, &log);
    EXPECT_NE(std::string::npos, log.find("my comment")) << log;
    // The new files are versioned in the working copy now.
    std::string local_status;
    // svn status prints nothing for a versioned file without changes and a line with a question
    // mark for an unversioned one, so the empty output below rules out both a missing add and a
    // leftover edit.
    ASSERT_EQ(0, repository.Svn({"status", local + "/top.txt", local + "/sub/inner.txt"}, &local_status));
    EXPECT_EQ("", local_status);
}

// Jobs that fail are logged and handed over as failures, all of them; the queue goes on with the
// next job, which gets a fresh worker.
TEST_F(SvnOperationsTest, FailedJobIsReportedAndTheNextOneStillRuns)
{
    CSvnServeRepository repository;
    MakeDocs(repository);
    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 0, repository.User(), repository.Password()));

    // Every failure is handed over, each on a line of its own.
    for (const char* folder : {"/NoSuchFolder", "/NoSuchOther"})
        ASSERT_TRUE(util.AddJob(Checkout, m_work.File("missing"), repository.Url() + folder, "None", "None",
                                CSvnRevision::Head(), kSvnDepthInfinity));
    ASSERT_TRUE(WaitUntilIdle(util));
    int number = 0;
    std::string text;
    // The two failed jobs are collected into one text with one error number, so a single call must
    // name both folders, and the second call further down must find nothing left.
    ASSERT_TRUE(util.TakeFailure(number, text));
    EXPECT_NE(0, number);
    const size_t first = text.find("NoSuchFolder"), second = text.find("NoSuchOther");
    ASSERT_NE(std::string::npos, first) << text;
    ASSERT_NE(std::string::npos, second) << text;
    EXPECT_NE(std::string::npos, text.find('\n', first)) << text;
    EXPECT_FALSE(util.TakeFailure(number, text)); // handed over once

    // Queued after the failures were taken. It must make the object busy again, succeed, and leave
    // no failure behind, which shows that the earlier errors do not stick to later jobs.
    ASSERT_TRUE(util.AddJob(Checkout, m_work.File("Docs"), repository.Url() + "/Docs", "None", "None",
                            CSvnRevision::Head(), kSvnDepthInfinity));
    std::string status;
    EXPECT_TRUE(util.IsBusy(status));
    ASSERT_TRUE(WaitUntilIdle(util));
    EXPECT_FALSE(util.TakeFailure(number, text)) << text;
    EXPECT_EQ("first\n", CTempFolder::Read(m_work.File("Docs/a.txt")));
}

TEST_F(SvnOperationsTest, HistoryGivesTheNewest31WithTheirUtcDates)
{
    CSvnServeRepository repository; // only its folder and file:// address are used here
    ASSERT_TRUE(repository.Running()) << repository.Error();
    // svnmucc commits straight to the address without a working copy. Each round makes one commit,
    // so revisions 1 to 40 arise and the number in the message equals the revision.
    for (int i = 1; i <= 40; ++i) {
        const std::string content = m_work.Write("f.txt", "version " + std::to_string(i) + "\n");
        ASSERT_EQ(0, RunCommand({"svnmucc", "--config-dir", m_work.Path(), "-m", "change " + std::to_string(i), "put",
                                 content, repository.FileUrl() + "/f.txt"}));
    }
    // The date of revision 40 is replaced by a fixed one so that the text can be compared exactly.
    // Its fraction of .987654 would round up to second 31; the expected 30 shows that it is cut.
    const std::string date = m_work.Write("date", "2025-09-10T10:03:30.987654Z");
    ASSERT_EQ(0, RunCommand({"svnadmin", "setrevprop", repository.RepositoryPath(), "-r", "40", "svn:date", date}));

    CSVNUtil util;
    ASSERT_TRUE(util.Init("", 0, "", ""));
    std::map<uint16_t, LogEntry> entries;
    int number = 0;
    std::string text;
    // The address ends in a slash on purpose: Subversion's own functions want addresses without
    // one, so the call has to cope with it. The newest entry has key 0 and 31 are returned, so the
    // last key is 30 and holds revision 40 - 30 = 10.
    ASSERT_EQ(31, util.SVN_FileInfo(repository.FileUrl() + "/f.txt/", entries, number, text)) << text;
    ASSERT_EQ(31u, entries.size());
    EXPECT_EQ(40, entries[0].revision);
    EXPECT_EQ("change 40", entries[0].message);
    EXPECT_EQ("2025-Sep-10 10:03:30", entries[0].date);
    EXPECT_FALSE(entries[0].author.empty());
    EXPECT_EQ(10, entries[30].revision);
    EXPECT_EQ("change 10", entries[30].message);
}

// An older revision comes back as it was, also for a file that asks for native line endings.
TEST_F(SvnOperationsTest, ExportOfAnOlderRevision)
{
    CSvnServeRepository repository;
    MakeDocs(repository);
    const std::string wc = m_work.File("wc");
    ASSERT_EQ(0, repository.Svn({"checkout", repository.Url() + "/Docs", wc}));
    m_work.Write("wc/native.txt", "one\ntwo\n");
    ASSERT_EQ(0, repository.Svn({"add", wc + "/native.txt"}));
    ASSERT_EQ(0, repository.Svn({"propset", "svn:eol-style", "native", wc + "/native.txt"}));
    ASSERT_EQ(0, repository.Svn({"commit", "-m", "r2", wc}));
    // Revision 1 is the import, revision 2 added native.txt, and this edit of both files becomes
    // revision 3. Exports of revision 2 must therefore give the texts from before this point.
    m_work.Write("wc/native.txt", "three\n");
    m_work.Write("wc/a.txt", "later\n");
    ASSERT_EQ(0, repository.Svn({"commit", "-m", "r3", wc}));

    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 0, repository.User(), repository.Password()));
    fs::create_directories(m_work.File("versions/2"));
    // versions/2 exists already, so the exported file is expected inside it under its own name.
    // The folder export below names a target that does not exist yet, and there the content of
    // Docs lies directly in the target.
    ASSERT_TRUE(util.SVN_File_Export(repository.Url() + "/Docs/native.txt", m_work.File("versions/2"),
                                     CSvnRevision::Number(2), kSvnDepthUnknown));
    EXPECT_EQ("one\ntwo\n", CTempFolder::Read(m_work.File("versions/2/native.txt")));
    ASSERT_TRUE(util.SVN_File_Export(repository.Url() + "/Docs", m_work.File("versions/folder"),
                                     CSvnRevision::Number(2), kSvnDepthUnknown));
    EXPECT_EQ("first\n", CTempFolder::Read(m_work.File("versions/folder/a.txt")));
    EXPECT_EQ("one\ntwo\n", CTempFolder::Read(m_work.File("versions/folder/native.txt")));

    // The newest revision is 3, so 9 does not exist. SVN_File_Export has no error outputs of its
    // own; the reason is fetched afterwards with TakeFailure.
    EXPECT_FALSE(util.SVN_File_Export(repository.Url() + "/Docs/native.txt", m_work.File("versions/9"),
                                      CSvnRevision::Number(9), kSvnDepthUnknown));
    int number = 0;
    std::string text;
    EXPECT_TRUE(util.TakeFailure(number, text));
    EXPECT_NE(0, number);
}

// A server whose certificate the system does not trust is refused, not asked about.
TEST_F(SvnOperationsTest, UntrustedServerCertificateIsRefused)
{
    CTempFolder tls;
    // The certificate is requested for the very address the client connects to, so a wrong host
    // name is not what the refusal rests on.
    ASSERT_TRUE(MakeTestCertificate(tls.Path(), "IP:127.0.0.1"));
    const int port = FreeLoopbackPort();
    const int pid = SpawnProcess({"openssl", "s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert",
                                  tls.File("cert.pem"), "-key", tls.File("key.pem")},
                                 tls.File("out"), tls.File("err"));
    ASSERT_GT(pid, 0);
    CSVNUtil util;
    ASSERT_TRUE(util.Init("", 0, "alice", "secret"));
    int number = 0;
    std::string text;
    bool checkedOut = true;
    // Until the server accepts connections, the checkout fails with some other error, and the word
    // "certificate" marks the first attempt that got as far as the handshake. With 50 ms between
    // them, 100 attempts wait for at least 5 seconds in total.
    for (int attempt = 0; attempt < 100; ++attempt) { // until s_server listens
        number = 0;
        checkedOut = util.CheckOutFolder("https://127.0.0.1:" + std::to_string(port) + "/repo", m_work.File("tls"),
                                         number, text, CSvnRevision::Head(), kSvnDepthInfinity);
        if (text.find("certificate") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The server is stopped before the results are judged, and waitpid collects its exit status so
    // that no zombie process remains.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(checkedOut);
    EXPECT_EQ(230001, number) << text; // server certificate not trusted
    EXPECT_NE(std::string::npos, text.find("certificate")) << text;
}

// Enciphering a folder in place touches only files that are not enciphered yet and never a hidden
// folder; deciphering copies the tree (hidden folders left out) with the plain bytes.
TEST_F(SvnOperationsTest, CopyTreeEnciphersOnceAndDeciphersIntoTheWorkingCopy)
{
    const std::string folder = m_work.File("Private");
    fs::create_directories(folder + "/sub folder");
    fs::create_directories(folder + "/.svn");
    // The sizes are 10, 1000 and 1 bytes. They cover a file shorter than one cipher block, a name
    // without an extension and a folder name with a space.
    const std::map<std::string, std::string> plain = {
        {"a.txt", "some text\n"}, {"sub folder/b.bin", std::string(1000, '\x7f')}, {"one", "x"}};
    for (const auto& [name, content] : plain)
        m_work.Write("Private/" + name, content);
    m_work.Write("Private/.svn/pristine", "must stay plain");

    CSVNUtil util;
    ASSERT_TRUE(util.SetPassPhrase("Granite_FF"));
    uint64_t total = 0;
    // Source and target are the same folder, which enciphers in place. The total adds up the plain
    // sizes, 10 + 1000 + 1 = 1011, so the file below .svn is not counted either.
    util.CopyTree(folder, folder, 0, total, true);
    EXPECT_EQ(10u + 1000u + 1u, total);
    std::map<std::string, std::string> enciphered;
    for (const auto& [name, content] : plain) {
        EXPECT_TRUE(util.IsEnciphered(folder + "/" + name)) << name;
        enciphered[name] = CTempFolder::Read(folder + "/" + name);
    }
    EXPECT_EQ("must stay plain", CTempFolder::Read(folder + "/.svn/pristine"));

    // The second pass must leave the bytes as the first one wrote them. Enciphering them again
    // would change them, and one deciphering would then no longer give back the plain text.
    util.CopyTree(folder, folder, 0, total, true);
    for (const auto& [name, content] : plain)
        EXPECT_EQ(enciphered[name], CTempFolder::Read(folder + "/" + name)) << name << " enciphered twice";

    fs::create_directories(folder + "_Working");
    // The last argument false deciphers. The target folder was made beforehand, but its "sub
    // folder" was not, so the copy has to make the folders below the target itself.
    util.CopyTree(folder, folder + "_Working", 0, total, false);
    for (const auto& [name, content] : plain)
        EXPECT_EQ(content, CTempFolder::Read(folder + "_Working/" + name)) << name;
    EXPECT_FALSE(fs::exists(folder + "_Working/.svn"));
    int number = 0;
    std::string text;
    EXPECT_FALSE(util.TakeFailure(number, text)) << text;
}

// A protected folder through a real repository: enciphered in place, committed, checked out
// elsewhere and deciphered into its "_Working" copy. The repository holds the header and the
// RC2-CBC ciphertext that the openssl command line deciphers with the MD5 of the pass phrase.
TEST_F(SvnOperationsTest, ProtectedFolderRoundTripThroughARepository)
{
    CSvnServeRepository repository;
    ASSERT_TRUE(repository.Running()) << repository.Error();
    ASSERT_EQ(0, repository.Svn({"mkdir", "-m", "protected", repository.Url() + "/Private"}));
    CSVNUtil util;
    ASSERT_TRUE(util.Init(repository.Url(), 0, repository.User(), repository.Password()));
    int number = 0;
    std::string text;
    const std::string local = m_work.File("Server_Repo/Private");
    ASSERT_TRUE(util.CheckOutFolder(repository.Url() + "/Private", local, number, text, CSvnRevision::Head(),
                                    kSvnDepthInfinity));
    // 131 is odd, so the first 256 bytes take every value once, zero included, and then the
    // pattern repeats. 5000 is a multiple of the 8-byte RC2 block, whereas the 29 bytes of the
    // letter are not, so both cases of padding occur.
    std::string binary;
    for (int i = 0; i < 5000; ++i)
        binary += static_cast<char>((i * 131) % 256);
    const std::map<std::string, std::string> plain = {{"letter.txt", "Dear bank,\nplease keep this.\n"},
                                                      {"scan.bin", binary}};
    for (const auto& [name, content] : plain)
        m_work.Write("Server_Repo/Private/" + name, content);

    const std::string passPhrase = "Granite_7";
    ASSERT_TRUE(util.SetPassPhrase(passPhrase));
    uint64_t total = 0;
    // Enciphering has to come before the commit, because the commit sends the files as they lie on
    // the disk. Neither call returns a result, so errors of both are looked for with TakeFailure.
    util.CopyTree(local, local, 0, total, true);
    util.CommitDirectoryContents(local, local, repository.Url() + "/Private", 0, total, "protect");
    ASSERT_FALSE(util.TakeFailure(number, text)) << text;

    const std::string other = m_work.File("elsewhere/Private");
    ASSERT_TRUE(util.CheckOutFolder(repository.Url() + "/Private", other, number, text, CSvnRevision::Head(),
                                    kSvnDepthInfinity));
    fs::create_directories(other + "_Working");
    util.CopyTree(other, other + "_Working", 0, total, false);
    for (const auto& [name, content] : plain)
        EXPECT_EQ(content, CTempFolder::Read(other + "_Working/" + name)) << name;

    std::string stored;
    ASSERT_EQ(0, repository.Svn({"cat", repository.Url() + "/Private/letter.txt"}, &stored));
    ASSERT_GT(stored.size(), 16u);
    // A stored file has a 16-byte header followed by the ciphertext. The checksum covers the
    // ciphertext alone and stands in the first 8 bytes.
    const uint64_t checksum = CWin32Crypto::HeaderChecksum(stored.data() + 16, stored.size() - 16);
    uint64_t header = 0;
    // Puts the number together from the last byte to the first, so stored[0] is the lowest: bytes
    // 01 02 followed by zeros give 0x0201. The cast keeps a byte of 0x80 or more from being
    // sign-extended over the bits already gathered.
    for (int i = 7; i >= 0; --i)
        header = (header << 8) | static_cast<unsigned char>(stored[i]);
    EXPECT_EQ(checksum, header);
    const std::string cipherFile = m_work.Write("cipher.bin", stored.substr(16));
    std::string deciphered;
    // RC2 lives in OpenSSL's legacy provider. Once a provider is named, the default one is no
    // longer loaded by itself, so both are listed. The command removes the standard padding, which
    // brings the 32 bytes of ciphertext back to the 29 of the letter.
    ASSERT_EQ(0, RunCommand({"openssl", "enc", "-d", "-rc2-cbc", "-provider", "legacy", "-provider", "default", "-K",
                             Md5Hex(passPhrase), "-iv", "0000000000000000", "-in", cipherFile},
                            &deciphered))
        << deciphered;
    EXPECT_EQ(plain.at("letter.txt"), deciphered);
}
