/*
 * Checks the file logger by the exact bytes it leaves in a temporary folder. Directories under
 * Orrindale_Log act as switches for the levels, so a test makes them first and constructs the
 * logger after. A clock shared by test and logger fixes the stamps, and with them the name of the
 * day file that is read back. Two tests use threads, to check that records stay whole and that one
 * instance is made.
 */
#include "log/CFileLogMsg.h"
#include "support/TempFolder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

// A clock that the test moves by hand.
class CManualClock : public ILogClock {
public:
    LocalTime Now() const override { return now; }
    LocalTime now{2025, 9, 10, 10, 11, 12, 345};
};

class LogTest : public ::testing::Test {
protected:
    // mkdir creates just the last part of a path and its result is not looked at, so MakeLogFolder
    // has to run first; otherwise the switch is silently absent.
    void Switch(const std::string& name) { mkdir(folder.File("Orrindale_Log/" + name).c_str(), 0755); }
    void MakeLogFolder() { mkdir(folder.File("Orrindale_Log").c_str(), 0755); }
    std::string DayFile(const char* date) const
    {
        return CTempFolder::Read(folder.File(std::string("Orrindale_Log/Orrindale_Log_") + date + ".txt"));
    }

    CTempFolder folder;
    std::shared_ptr<CManualClock> clock = std::make_shared<CManualClock>();
};

} // namespace

TEST_F(LogTest, NoLogFolderWritesNothing)
{
    CFileLogMsg log(folder.Path(), clock);
    log.LogMessage(LOG_ERROR, "lost %d", 1);
    log.LogMessage(LOG_BANNER, "lost");
    EXPECT_FALSE(log.IsActive());
    EXPECT_FALSE(boost::filesystem::exists(folder.File("Orrindale_Log")));
}

TEST_F(LogTest, OnlyErrorFolderKeepsErrorsDefaultsAndBanner)
{
    MakeLogFolder();
    Switch("ERROR");
    CFileLogMsg log(folder.Path(), clock);
    EXPECT_EQ(log.EnabledLevels(), static_cast<unsigned>(LOG_ERROR));
    log.LogMessage(LOG_INFO, "info dropped");
    log.LogMessage(LOG_ERROR, "CCurl_Util::HttpPutGet::%s", "failed");
    log.LogMessage(LOG_BANNER, "banner %s", "kept");
    log.LogMessage(3, "three");
    log.LogMessage(0, "zero");
    // A null format is dropped like other text when its level is off, and replaced by a fixed
    // sentence when the record is written.
    const char* nullFormat = nullptr;
    log.LogMessage(LOG_NOTICE, nullFormat); // NOTICE is off
    log.LogMessage(5, nullFormat);
    EXPECT_EQ(DayFile("2025_09_10"),
              "\r\nERROR 2025-09-10:,10:11:12:345  \t ,CCurl_Util::HttpPutGet::failed\r\n"
              "\r\nDefault 2025-09-10:,10:11:12:345  \t ,banner kept\r\n"
              "\r\nDefault 2025-09-10:,10:11:12:345  \t ,three\r\n"
              "\r\nDefault 2025-09-10:,10:11:12:345  \t ,zero\r\n"
              "\r\nDefault 2025-09-10:,10:11:12:345  \t ,A NULL message is sent for logging.\r\n");
}

TEST_F(LogTest, EverySwitchFolderEnablesItsLevel)
{
    MakeLogFolder();
    for (const char* name : {"DEBUG", "INFO", "NOTICE", "WARNING", "ERROR", "SEVERE", "FATAL", "NONE"})
        Switch(name);
    CFileLogMsg log(folder.Path(), clock);
    EXPECT_EQ(log.EnabledLevels(), 0xFFu);
    // The start record is written at INFO.
    EXPECT_EQ(DayFile("2025_09_10"), "\r\nINFO 2025-09-10:,10:11:12:345  \t ,Orrindale_Log Data\r\n");
}

TEST_F(LogTest, DayChangesOnFirstMessageAfterMidnightAndFilesAreAppended)
{
    MakeLogFolder();
    Switch("INFO");
    // The text has no line break at its end: the expected content shows that a record brings its
    // own leading one, and that the new day gets no second start record.
    folder.Write("Orrindale_Log/Orrindale_Log_2025_09_11.txt", "earlier");
    clock->now = {2025, 9, 10, 23, 59, 59, 999};
    CFileLogMsg log(folder.Path(), clock);
    log.LogMessage(LOG_INFO, "before");
    clock->now = {2025, 9, 11, 0, 0, 0, 1};
    log.LogMessage(LOG_INFO, "after");
    EXPECT_EQ(DayFile("2025_09_10"), "\r\nINFO 2025-09-10:,23:59:59:999  \t ,Orrindale_Log Data\r\n"
                                     "\r\nINFO 2025-09-10:,23:59:59:999  \t ,before\r\n");
    EXPECT_EQ(DayFile("2025_09_11"), "earlier\r\nINFO 2025-09-11:,00:00:00:001  \t ,after\r\n");
}

TEST_F(LogTest, LongMessagesAreCutToTheRecordBuffer)
{
    MakeLogFolder();
    Switch("INFO");
    CFileLogMsg log(folder.Path(), clock);
    const std::string huge(CFileLogMsg::kRecordBufferSize + 5000, 'm');
    log.LogMessage(LOG_INFO, "%s", huge.c_str());
    const std::string content = DayFile("2025_09_10");
    const std::string start = "\r\nINFO 2025-09-10:,10:11:12:345  \t ,Orrindale_Log Data\r\n";
    ASSERT_GT(content.size(), start.size());
    const std::string record = content.substr(start.size());
    // One place of the buffer goes to the terminating zero, and two characters come on top for a
    // line break. The next check shows that the cut takes message text and leaves the closing
    // break whole.
    EXPECT_EQ(record.size(), CFileLogMsg::kRecordBufferSize - 1 + 2);
    EXPECT_EQ(record.substr(record.size() - 3), "m\r\n");
}

TEST_F(LogTest, ConcurrentWritersKeepRecordsWhole)
{
    MakeLogFolder();
    Switch("INFO");
    CFileLogMsg log(folder.Path(), std::make_shared<CSystemLogClock>());
    auto writer = [&log](char mark) {
        for (int i = 0; i < 200; ++i)
            log.LogMessage(LOG_INFO, "%s", std::string(300, mark).c_str());
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    // Every record line is one level name, one stamp and 300 equal marks.
    std::string content;
    // The system clock may pass midnight during the run, so the records of all day files are
    // gathered. The regular-file test skips the INFO switch folder.
    for (auto& entry : boost::filesystem::directory_iterator(folder.File("Orrindale_Log")))
        if (boost::filesystem::is_regular_file(entry))
            content += CTempFolder::Read(entry.path().string());
    // A record broken into by the other thread has no unbroken run of 300 equal marks and is not
    // counted, nor is the start record. Two writers with 200 records each give 400.
    std::regex record("INFO [0-9-]+:,[0-9:]+  \t ,(a{300}|b{300})");
    size_t count = 0;
    for (std::sregex_iterator it(content.begin(), content.end(), record), end; it != end; ++it)
        ++count;
    EXPECT_EQ(count, 400u);
}

TEST(LogInstance, FirstUseFromTwoThreadsGivesOneInstance)
{
    CFileLogMsg* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = CFileLogMsg::GetInstance(); });
    std::thread b([&] { seen[1] = CFileLogMsg::GetInstance(); });
    // Both joins come before seen is read, so the two writes are finished and visible.
    a.join();
    b.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
}
