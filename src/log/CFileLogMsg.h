#pragma once

#include <boost/thread/recursive_mutex.hpp>
#include <memory>
#include <string>

// Severities of log messages; any other value is written as "Default" and is always active.
enum LogLevel : int {
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_NOTICE = 4,
    LOG_WARNING = 8,
    LOG_ERROR = 16,
    LOG_SEVERE = 32,
    LOG_FATAL = 64,
    LOG_NONE = 128,
    LOG_BANNER = 0xFFFF
};

// Local wall-clock time as the log writes it.
struct LocalTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Source of the local time; tests inject their own to cross midnight.
class ILogClock {
public:
    virtual ~ILogClock() = default;
    virtual LocalTime Now() const = 0;
};

// The system clock in the local time zone.
class CSystemLogClock : public ILogClock {
public:
    LocalTime Now() const override;
};

// The daily diagnostic log. Logging is active only when the folder "Orrindale_Log" exists in the
// program folder; each severity only when a sub-folder of its name exists there. The log makes that
// folder owner-only (0700) and its day files too (0600).
class CFileLogMsg {
public:
    // Builds a log over the given program folder; the clock must outlive the log.
    CFileLogMsg(const std::string& programFolder, std::shared_ptr<const ILogClock> clock);
    ~CFileLogMsg();
    CFileLogMsg(const CFileLogMsg&) = delete;
    CFileLogMsg& operator=(const CFileLogMsg&) = delete;

    // The process-wide log over the program folder, created (and its banner written) on first use.
    static CFileLogMsg* GetInstance();

    void LogMessage(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    bool IsActive() const { return m_active; }
    unsigned EnabledLevels() const { return m_enabledLevels; }
    // Whether a message of this severity would be written (callers skip building costly texts).
    bool Logs(LogLevel level) const { return m_active && (m_enabledLevels & level) != 0; }
    // Path of the file that the given date's records go to.
    std::string DayFilePath(const LocalTime& date) const;

    // Largest record (prefix and message) written; longer messages are cut.
    static constexpr size_t kRecordBufferSize = 819200;

private:
    void OpenDayFile(const LocalTime& now);
    void WriteBanner();
    friend CFileLogMsg* MakeProcessLog();

    std::shared_ptr<const ILogClock> m_clock;
    std::string m_prefix;
    unsigned m_enabledLevels = 0;
    bool m_active = false;
    int m_year = 0, m_month = 0, m_day = 0;
    int m_fd = -1;
    boost::recursive_mutex m_lock;
};
