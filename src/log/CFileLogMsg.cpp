#include "log/CFileLogMsg.h"

#include "platform/ProgramFolder.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

struct LevelRow {
    int value;
    const char* name;
};

// Switch folders in the order they are tested.
const LevelRow kSwitchOrder[] = {
    {LOG_DEBUG, "DEBUG"},   {LOG_INFO, "INFO"},   {LOG_NOTICE, "NOTICE"}, {LOG_WARNING, "WARNING"},
    {LOG_SEVERE, "SEVERE"}, {LOG_FATAL, "FATAL"}, {LOG_NONE, "NONE"},     {LOG_ERROR, "ERROR"},
};

const char* LevelName(int level)
{
    for (const LevelRow& row : kSwitchOrder)
        if (row.value == level)
            return row.name;
    return nullptr;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;

} // namespace

LocalTime CSystemLogClock::Now() const
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm parts;
    localtime_r(&tv.tv_sec, &parts);
    LocalTime now;
    now.year = parts.tm_year + 1900;
    now.month = parts.tm_mon + 1;
    now.day = parts.tm_mday;
    now.hour = parts.tm_hour;
    now.minute = parts.tm_min;
    now.second = parts.tm_sec;
    now.millisecond = static_cast<int>(tv.tv_usec / 1000);
    return now;
}

CFileLogMsg::CFileLogMsg(const std::string& programFolder, std::shared_ptr<const ILogClock> clock)
    : m_clock(std::move(clock))
{
    const std::string logFolder = programFolder + "/Orrindale_Log";
    if (!IsFolder(logFolder))
        return;
    // The records may name accounts and servers: only the owner reads them (a failure, say on a
    // folder of another user, leaves the folder as it is).
    (void)chmod(logFolder.c_str(), 0700);
    for (const LevelRow& row : kSwitchOrder)
        if (IsFolder(logFolder + "/" + row.name))
            m_enabledLevels |= static_cast<unsigned>(row.value);
    m_prefix = logFolder + "/Orrindale_Log_";
    m_active = true;
    OpenDayFile(m_clock->Now());
    LogMessage(LOG_INFO, "Orrindale_Log Data");
}

CFileLogMsg::~CFileLogMsg()
{
    if (m_fd >= 0)
        close(m_fd);
}

std::string CFileLogMsg::DayFilePath(const LocalTime& date) const
{
    char name[64];
    snprintf(name, sizeof(name), "%d_%02d_%02d.txt", date.year, date.month, date.day);
    return m_prefix + name;
}

void CFileLogMsg::OpenDayFile(const LocalTime& now)
{
    if (m_fd >= 0)
        close(m_fd);
    m_year = now.year;
    m_month = now.month;
    m_day = now.day;
    // A failure leaves no file: records are then lost, the program carries on. A day file is
    // owner-only, one left readable by an earlier version included.
    m_fd = open(DayFilePath(now).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        (void)fchmod(m_fd, 0600);
}

CFileLogMsg* MakeProcessLog()
{
    auto* log = new CFileLogMsg(platform::ProgramFolder(), std::make_shared<CSystemLogClock>());
    log->WriteBanner();
    return log;
}

void CFileLogMsg::WriteBanner()
{
    LogMessage(LOG_BANNER, "CFileLogMsg::GetInstance:(Build Date:%s, Build Time:%s) Fw Version <%s>", kBuildDate,
               kBuildTime, "1.0.0.0");
}

CFileLogMsg* CFileLogMsg::GetInstance()
{
    // Initialisation of a local static is thread-safe; the log lives until the process ends.
    static CFileLogMsg* instance = MakeProcessLog();
    return instance;
}

// Appends one record to the day's file when the log is active and the level is enabled. A null
// format writes a fixed notice; a record longer than the record buffer is cut.
void CFileLogMsg::LogMessage(int level, const char* format, ...)
{
    if (!m_active)
        return;
    std::lock_guard<boost::recursive_mutex> guard(m_lock);

    LocalTime now = m_clock->Now();
    if (now.year != m_year || now.month != m_month || now.day != m_day)
        OpenDayFile(now);

    const char* name = LevelName(level);
    if (name && !(m_enabledLevels & static_cast<unsigned>(level)))
        return;
    if (!name)
        name = "Default";

    char clockText[64];
    snprintf(clockText, sizeof(clockText), "%02d:%02d:%02d:%03d  ", now.hour, now.minute, now.second,
             now.millisecond);
    char stamp[128];
    snprintf(stamp, sizeof(stamp), "%d-%02d-%02d:,%s", now.year, now.month, now.day, clockText);

    char prefix[256];
    snprintf(prefix, sizeof(prefix), "%s %s\t ,", name, stamp);

    std::string record = "\r\n";
    record += prefix;
    if (!format) {
        record += "A NULL message is sent for logging.";
    } else {
        va_list args;
        va_start(args, format);
        va_list again;
        va_copy(again, args);
        char small[1024];
        int wanted = vsnprintf(small, sizeof(small), format, args);
        va_end(args);
        if (wanted >= 0 && static_cast<size_t>(wanted) < sizeof(small)) {
            record.append(small, static_cast<size_t>(wanted));
        } else if (wanted > 0) {
            std::string message(static_cast<size_t>(wanted) + 1, '\0');
            vsnprintf(&message[0], message.size(), format, again);
            message.pop_back();
            record += message;
        }
        va_end(again);
    }
    // The record without its final line break must fit the record buffer with its terminator.
    if (record.size() > kRecordBufferSize - 1)
        record.resize(kRecordBufferSize - 1);
    record += "\r\n";
    if (m_fd >= 0) {
        ssize_t ignored = write(m_fd, record.data(), record.size());
        (void)ignored;
    }
}
