#include "QTRShared2/LoggingBridge/Logger.h"

#include <chrono>
#include <ctime>

#include "QTRShared2/Runtime/Executor.h"

namespace qtr::log {

std::string_view levelName(Level level) {
    switch (level) {
        case Level::verbose: return "VERBOSE";
        case Level::debug: return "DEBUG";
        case Level::info: return "INFO";
        case Level::notice: return "NOTICE";
        case Level::warning: return "WARNING";
        case Level::error: return "ERROR";
        case Level::severe: return "SEVERE";
        case Level::alert: return "ALERT";
        case Level::emergency: return "EMERGENCY";
        case Level::none: return "NONE";
    }
    return "NONE";
}

void Destination::addFilter(std::shared_ptr<const Filter> filter) {
    std::lock_guard lock(mutex_);
    filters_.push_back(std::move(filter));
}

std::vector<std::shared_ptr<const Filter>> Destination::filters() const {
    std::lock_guard lock(mutex_);
    return filters_;
}

Destination::ShowOptions Destination::showOptions() const {
    std::lock_guard lock(mutex_);
    return show_;
}

void Destination::setShowOptions(const ShowOptions& options) {
    const ShowOptions constrained = constrain(options);
    std::lock_guard lock(mutex_);
    show_ = constrained;
}

void Destination::process(const LogDetails& details, std::string_view message) {
    if (!wouldWrite(details.level)) return;
    for (const auto& filter : filters()) {
        if (filter && filter->shouldExclude(details, message)) return;
    }
    write(details, message);
}

std::string Destination::composeLine(const LogDetails& details, std::string_view message) const {
    const ShowOptions show = showOptions();
    std::string line;
    if (show.date) {
        const std::time_t seconds = static_cast<std::time_t>(details.wallTimeNanoseconds / 1'000'000'000);
        std::tm tm{};
        localtime_r(&seconds, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        line += fmt::format("{}.{:03d} ", buf, static_cast<int>((details.wallTimeNanoseconds / 1'000'000) % 1000));
    }
    if (show.level) line += fmt::format("[{}] ", levelName(details.level));
    if (show.loggerIdentifier && !details.loggerID.empty()) line += fmt::format("[{}] ", details.loggerID);
    if (show.threadName && !details.threadName.empty()) line += fmt::format("[{}] ", details.threadName);
    if (show.fileName && !details.file.empty()) {
        auto file = details.file;
        if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
        line += file;
        if (show.lineNumber) line += fmt::format(":{}", details.line);
        line += ' ';
    }
    if (show.functionName && !details.function.empty()) line += fmt::format("{} > ", details.function);
    line += message;
    return line;
}

Logger::Logger(std::string identifier, Level outputLevel)
    : identifier_(std::move(identifier)), outputLevel_(outputLevel) {}

void Logger::addDestination(std::shared_ptr<Destination> destination) {
    std::lock_guard lock(mutex_);
    destinations_.push_back(std::move(destination));
}

std::shared_ptr<Destination> Logger::destination(std::string_view identifier) const {
    std::lock_guard lock(mutex_);
    for (const auto& d : destinations_) {
        if (d->identifier() == identifier) return d;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Destination>> Logger::destinations() const {
    std::lock_guard lock(mutex_);
    return destinations_;
}

void Logger::addFilter(std::shared_ptr<const Filter> filter) {
    std::lock_guard lock(mutex_);
    filters_.push_back(std::move(filter));
}

std::vector<std::shared_ptr<const Filter>> Logger::filters() const {
    std::lock_guard lock(mutex_);
    return filters_;
}

bool Logger::isEnabledFor(Level level) const {
    if (level == Level::none || level < outputLevel()) return false;
    std::lock_guard lock(mutex_);
    for (const auto& d : destinations_) {
        if (d->wouldWrite(level)) return true;
    }
    return false;
}

void Logger::logln(Level level, std::string_view function, std::string_view file, int line,
                   const std::function<std::string()>& message) {
    if (!isEnabledFor(level)) return;
    LogDetails details;
    details.level = level;
    details.loggerID = identifier_;
    details.function = function;
    details.file = file;
    details.line = line;
    details.wallTimeNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
    // Logger-level filters (the enable filter of a category logger) decide before the
    // message is built, so a disabled logger evaluates nothing.
    for (const auto& filter : filters()) {
        if (filter && filter->shouldExclude(details, {})) return;
    }
    const std::string threadName = currentThreadName();  // only for lines that are written
    details.threadName = threadName;
    const std::string text = message ? message() : std::string();
    for (const auto& d : destinations()) d->process(details, text);
}

}  // namespace qtr::log
