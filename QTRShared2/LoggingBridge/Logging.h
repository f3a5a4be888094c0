// Category loggers and their registry.
//
//   auto video = qtr::Logging::loggerWithID("video");       // one logger per identifier
//   QTR_LOG_ERROR(video, "Writer failed: {}", reason);       // arguments built only when written
//   qtr::Logging::shared().setLoggingEnabled("video", true); // entries start off
//
// A category logger writes a line only while Logging::enabled() is on, its entry in the
// enable table is true, and the line's level is at or above its output level (error for
// a new logger). Its one destination is the system log (journald) with the identifier as
// category. Named log publishers let a hot path hand messages to a throttled forwarder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logger.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Utils/NormalLock.h"

namespace qtr {

using LoggerPtr = std::shared_ptr<log::Logger>;

// One message handed to a named log publisher.
struct QTR_SHARED2_EXPORT LogRecord {
    std::string message;
    std::string function;
    std::string file;
    int line = 0;
};

class QTR_SHARED2_EXPORT Logging {
public:
    static Logging& shared();
    // The process-wide default logger (console and system log, level debug): not a
    // category logger, so neither the enable table nor the global switch silences it.
    static LoggerPtr defaultLogger();

    static bool enabled();
    static void setEnabled(bool on);
    static bool showThreadNames();
    static void setShowThreadNames(bool on);

    // The category logger of the identifier, created on first request. Identifiers are
    // compared exactly. The flag is kept for callers; a category logger never gets the
    // console destination.
    static LoggerPtr loggerWithID(const std::string& identifier, bool includeDefaultDestinations = true);

    // Sets the level and adds a new system-log destination named after the logger.
    static void setupLogger(const LoggerPtr& logger, log::Level outputLevel);

    // Named log publishers.
    static std::shared_ptr<rx::PassthroughSubject<LogRecord>> publisher(const std::string& name);
    // Sends "name:message" on the named publisher (dropped while nobody subscribes).
    static void sendLog(const std::string& name, std::string_view message, std::string_view function,
                        std::string_view file, int line);
    // The newest record of each interval, delivered on the main queue.
    static rx::Cancellable receiveThrottled(const std::string& name, Nanoseconds interval,
                                            std::function<void(const LogRecord&)> receiver);
    // As receiveThrottled, writing each record to `logger` at `level`; kept for the life
    // of the process.
    static void receiveThrottledFrom(const std::string& name, Nanoseconds interval, LoggerPtr logger,
                                     log::Level level);

    // False while the global switch is off; else the entry, false when missing.
    bool isLoggingEnabled(const std::string& identifier) const;
    void setLoggingEnabled(const std::string& identifier, bool flag);
    void setLoggingEnabled(const LoggerPtr& logger, bool flag);
    std::map<std::string, bool> enableTable() const;
    // Visits every cached category logger with its entry, holding the table's lock (the
    // visitor may change the table). A visitor's exception is reported and the walk goes on.
    void iterateLoggers(const std::function<void(const LoggerPtr&, bool)>& visitor);
    void disableAllLoggers();

    // The enable filter of a category logger.
    class LogFilter final : public log::Filter {
    public:
        explicit LogFilter(std::string log) : log_(std::move(log)) {}
        bool shouldExclude(const log::LogDetails& details, std::string_view message) const override;
        std::string debugDescription() const override { return "Log filter for: " + log_; }
        const std::string& log() const { return log_; }

    private:
        std::string log_;
    };

private:
    Logging() = default;
    bool entry(const std::string& identifier) const;
    mutable NormalLock stateLock_;
    std::map<std::string, bool> loggingEnabled_;
    rx::CancellableSet subscriptions_;
};

// The registry's cache entries, and the entry points of code that names loggers by text.
class QTR_SHARED2_EXPORT LoggingBridge {
public:
    LoggingBridge(std::string name, LoggerPtr logger) : name_(std::move(name)), logger_(std::move(logger)) {}

    std::string name() const;
    void setName(std::string name);  // changes nothing in the cache
    const LoggerPtr& logger() const { return logger_; }

    static std::shared_ptr<LoggingBridge> cachedLoggerForID(const std::string& id, bool create);
    static void setCacheLoggerSync(const std::string& id, const LoggerPtr& logger);
    // Creates the five known loggers and sets them to info (true) or error (false).
    static void setupKnownLoggers(bool setToInfo);
    static std::vector<std::string> loggerKeys();
    static void setLogLevel(const std::string& name, log::Level level);
    static std::shared_ptr<LoggingBridge> audio();

    // Bridged levels: 1 error, 2 warning, 3 info, 4 verbose, 5 debug; anything else
    // writes nothing.
    static std::optional<log::Level> levelForBridged(std::int64_t bridged);
    // Whether a line at the bridged level passes the logger's output level (the enable
    // table is not consulted). False for a level outside the table.
    static bool isLoggingEnabled(std::int64_t level, const std::string& loggerName);
    static void __old_log(std::int64_t level, const std::string& loggerName, std::string_view msg,
                          std::string_view file, std::int64_t line, std::string_view function);

private:
    friend class Logging;
    static void setupBridgedLoggerDestination(const LoggerPtr& logger, log::Level level);
    mutable std::mutex nameMutex_;
    std::string name_;
    const LoggerPtr logger_;
};

// The shared library's category loggers; each created once on first use, replaceable.
namespace Shared2 {
#define QTR_SHARED2_LOGGER_DECL(fn, setter) \
    QTR_SHARED2_EXPORT LoggerPtr fn();    \
    QTR_SHARED2_EXPORT void setter(LoggerPtr logger);
QTR_SHARED2_LOGGER_DECL(app, setApp)
QTR_SHARED2_LOGGER_DECL(audio, setAudio)
QTR_SHARED2_LOGGER_DECL(appAudio, setAppAudio)
QTR_SHARED2_LOGGER_DECL(audioDaemon, setAudioDaemon)
QTR_SHARED2_LOGGER_DECL(audioSwitching, setAudioSwitching)
QTR_SHARED2_LOGGER_DECL(audioProperties, setAudioProperties)
QTR_SHARED2_LOGGER_DECL(audioCapture, setAudioCapture)
QTR_SHARED2_LOGGER_DECL(deallocing, setDeallocing)
QTR_SHARED2_LOGGER_DECL(general, setGeneral)
QTR_SHARED2_LOGGER_DECL(geometry, setGeometry)
QTR_SHARED2_LOGGER_DECL(bookmarks, setBookmarks)
QTR_SHARED2_LOGGER_DECL(analytics, setAnalytics)
QTR_SHARED2_LOGGER_DECL(http, setHttp)
QTR_SHARED2_LOGGER_DECL(timing, setTiming)
QTR_SHARED2_LOGGER_DECL(rendering, setRendering)
QTR_SHARED2_LOGGER_DECL(permissions, setPermissions)
#undef QTR_SHARED2_LOGGER_DECL
// Creates all sixteen, in declaration order.
QTR_SHARED2_EXPORT void accessAllLoggers();
}  // namespace Shared2

}  // namespace qtr

// The identifiers exported to code that names loggers by text.
extern "C" {
extern const char* const kLoggingAudio;             // "audio"
extern const char* const kLoggingAudioProperties;   // "audioProperties"
extern const char* const kLoggingDebug;             // "debug"
extern const char* const kLoggingAppAudioCapture;   // "audioCapture"
extern const char* const kLoggingDeallocDebugging;  // "" (not "dealloc")
}
