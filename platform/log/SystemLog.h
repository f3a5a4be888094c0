// The system log: where category loggers' lines leave the process. Journald (through
// libsystemd) where it runs, else the syslog datagram socket; an in-memory log for
// tests. Messages are always data: nothing here treats a line as a format.
//
// Threads: every operation may be called from any thread. systemLog() and setSystemLog()
// share one process-wide lock; each log object guards its own state with its mutex_
// (the socket and failure count of SyslogSocketLog, the entries of MemorySystemLog);
// nsLog() writes one line at a time under a lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <vector>

#include "platform/log/PlatformLogExport.h"

namespace qtr::platform {

// The system log's entry types, ascending in importance.
enum class LogType { debug, info, defaultType, error, fault };
// syslog priority of a type: debug 7, info 6, default 5 (notice), error 3, fault 2.
int syslogPriority(LogType type);

class QTR_PLATFORM_LOG_EXPORT SystemLog {
public:
    virtual ~SystemLog() = default;
    // False when the log would not keep entries of this type (callers then compose
    // nothing).
    virtual bool isEnabled(LogType type) const = 0;
    virtual void write(std::string_view subsystem, std::string_view category, LogType type, std::string_view line) = 0;
};

// The process-wide system log: journald when its socket exists, else /dev/log.
QTR_PLATFORM_LOG_EXPORT std::shared_ptr<SystemLog> systemLog();
// Replaces it (tests); nullptr restores the automatic choice.
QTR_PLATFORM_LOG_EXPORT void setSystemLog(std::shared_ptr<SystemLog> log);

// Journald entry fields for one line: MESSAGE (the line verbatim), PRIORITY,
// SYSLOG_IDENTIFIER (the subsystem, i.e. the application id) and QTR_CATEGORY.
std::vector<std::string> journalFields(std::string_view subsystem, std::string_view category, LogType type,
                                       std::string_view line);

class QTR_PLATFORM_LOG_EXPORT JournalSystemLog final : public SystemLog {
public:
    using Sender = std::function<int(const struct iovec*, int)>;
    // `sender` defaults to sd_journal_sendv.
    explicit JournalSystemLog(Sender sender = {});
    bool isEnabled(LogType) const override { return true; }
    void write(std::string_view subsystem, std::string_view category, LogType type, std::string_view line) override;

private:
    Sender sender_;
};

// RFC 5424 datagrams to a syslog socket; the category travels as structured data
// [qtr@32473 category="..."].
class QTR_PLATFORM_LOG_EXPORT SyslogSocketLog final : public SystemLog {
public:
    explicit SyslogSocketLog(std::string socketPath = "/dev/log");
    ~SyslogSocketLog() override;
    bool isEnabled(LogType) const override { return true; }
    void write(std::string_view subsystem, std::string_view category, LogType type, std::string_view line) override;
    // The datagram for one line (without sending it).
    static std::string composeDatagram(std::string_view subsystem, std::string_view category, LogType type,
                                       std::string_view line);
    std::uint64_t failures() const;

private:
    std::string path_;
    mutable std::mutex mutex_;  // guards fd_ and failures_
    int fd_ = -1;
    std::uint64_t failures_ = 0;
};

// Keeps entries in memory; types below `minimum` are reported as not enabled.
class QTR_PLATFORM_LOG_EXPORT MemorySystemLog final : public SystemLog {
public:
    struct Entry {
        std::string subsystem, category;
        LogType type;
        std::string line;
    };
    explicit MemorySystemLog(LogType minimum = LogType::debug) : minimum_(minimum) {}
    bool isEnabled(LogType type) const override { return type >= minimum_; }
    void write(std::string_view subsystem, std::string_view category, LogType type, std::string_view line) override;
    std::vector<Entry> entries() const;
    std::vector<Entry> entriesFor(std::string_view category) const;
    void clear();

private:
    LogType minimum_;
    mutable std::mutex mutex_;  // guards entries_
    std::vector<Entry> entries_;
};

// The platform's plain process log (stand-in for NSLog): "<date> <app>[pid:tid] text"
// on standard error, the text always as data.
QTR_PLATFORM_LOG_EXPORT void nsLog(std::string_view text);
// Tests: where nsLog writes (nullptr restores standard error).
QTR_PLATFORM_LOG_EXPORT void setNSLogSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace qtr::platform
