// Levelled loggers with destinations and filters. A category logger (see Logging.h) is
// one of these with a single system-log destination and an enable filter.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::log {

// Ascending order: a logger or destination at level L writes lines at L and above.
enum class Level : int { verbose = 0, debug, info, notice, warning, error, severe, alert, emergency, none };

QTR_SHARED2_EXPORT std::string_view levelName(Level level);

// Where a line came from and when it was made.
struct QTR_SHARED2_EXPORT LogDetails {
    Level level = Level::info;
    std::string_view loggerID;
    std::string_view function;
    std::string_view file;
    int line = 0;
    std::string_view threadName;
    std::int64_t wallTimeNanoseconds = 0;
};

class QTR_SHARED2_EXPORT Filter {
public:
    virtual ~Filter() = default;
    // True when the line must not be written.
    virtual bool shouldExclude(const LogDetails& details, std::string_view message) const = 0;
    virtual std::string debugDescription() const = 0;
};

class QTR_SHARED2_EXPORT Destination {
public:
    explicit Destination(std::string identifier) : identifier_(std::move(identifier)) {}
    virtual ~Destination() = default;

    const std::string& identifier() const { return identifier_; }
    Level outputLevel() const { return outputLevel_.load(std::memory_order_relaxed); }
    void setOutputLevel(Level level) { outputLevel_.store(level, std::memory_order_relaxed); }

    void addFilter(std::shared_ptr<const Filter> filter);
    std::vector<std::shared_ptr<const Filter>> filters() const;

    // Show options used when composing a line.
    struct ShowOptions {
        bool loggerIdentifier = true, functionName = true, threadName = true, level = true,
             fileName = true, lineNumber = true, date = true;
    };
    ShowOptions showOptions() const;
    // Options a destination fixes (the system log always shows the date) stay as it
    // says, whatever is assigned.
    void setShowOptions(const ShowOptions& options);

    bool wouldWrite(Level level) const { return level >= outputLevel() && level != Level::none; }
    // Runs the filters and, when the line passes, writes it.
    void process(const LogDetails& details, std::string_view message);

protected:
    // The level travels with each line in `details`, so concurrent lines through one
    // destination never swap levels.
    virtual void write(const LogDetails& details, std::string_view message) = 0;
    virtual ShowOptions constrain(ShowOptions options) const { return options; }
    std::string composeLine(const LogDetails& details, std::string_view message) const;

private:
    std::string identifier_;
    std::atomic<Level> outputLevel_{Level::debug};
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const Filter>> filters_;
    ShowOptions show_;
};

class QTR_SHARED2_EXPORT Logger {
public:
    explicit Logger(std::string identifier, Level outputLevel = Level::debug);

    const std::string& identifier() const { return identifier_; }
    Level outputLevel() const { return outputLevel_.load(std::memory_order_relaxed); }
    void setOutputLevel(Level level) { outputLevel_.store(level, std::memory_order_relaxed); }

    void addDestination(std::shared_ptr<Destination> destination);
    std::shared_ptr<Destination> destination(std::string_view identifier) const;
    std::vector<std::shared_ptr<Destination>> destinations() const;
    void addFilter(std::shared_ptr<const Filter> filter);
    std::vector<std::shared_ptr<const Filter>> filters() const;

    // Cheap test callers make before building a message.
    bool isEnabledFor(Level level) const;

    // The message is built only when some destination would write it.
    void logln(Level level, std::string_view function, std::string_view file, int line,
               const std::function<std::string()>& message);

private:
    std::string identifier_;
    std::atomic<Level> outputLevel_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Destination>> destinations_;
    std::vector<std::shared_ptr<const Filter>> filters_;
};

}  // namespace qtr::log

// Logging macros: arguments are evaluated only when the line will be written. The format
// string is checked at compile time by fmt; messages are always data, never a format.
#define QTR_LOG_AT(loggerExpr, lvl, ...)                                                         \
    do {                                                                                         \
        auto&& qtr_log_logger_ = (loggerExpr);                                                   \
        if (qtr_log_logger_ && qtr_log_logger_->isEnabledFor(lvl)) {                             \
            qtr_log_logger_->logln((lvl), __func__, __FILE__, __LINE__,                          \
                                   [&]() { return fmt::format(__VA_ARGS__); });                  \
        }                                                                                        \
    } while (0)

#define QTR_LOG_VERBOSE(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::verbose, __VA_ARGS__)
#define QTR_LOG_DEBUG(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::debug, __VA_ARGS__)
#define QTR_LOG_INFO(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::info, __VA_ARGS__)
#define QTR_LOG_NOTICE(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::notice, __VA_ARGS__)
#define QTR_LOG_WARNING(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::warning, __VA_ARGS__)
#define QTR_LOG_ERROR(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::error, __VA_ARGS__)
#define QTR_LOG_SEVERE(logger, ...) QTR_LOG_AT(logger, ::qtr::log::Level::severe, __VA_ARGS__)
