#include "QTRShared2/LoggingBridge/Logging.h"

#include <atomic>
#include <cstdio>

namespace qtr {
namespace {

std::atomic<bool> gEnabled{true};

// Enable filter: excludes every line while the global switch is off or the identifier's
// entry is off.
class EnableFilter final : public log::Filter {
public:
    explicit EnableFilter(std::string id) : id_(std::move(id)) {}
    bool shouldExclude(const log::LogDetails&, std::string_view) const override {
        return !Logging::enabled() || !Logging::shared().isLoggingEnabled(id_);
    }
    std::string debugDescription() const override { return "Log filter for: " + id_; }

private:
    std::string id_;
};

class StderrDestination final : public log::Destination {
public:
    using log::Destination::Destination;

protected:
    void write(const log::LogDetails& details, std::string_view message) override {
        const std::string line = composeLine(details, message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
};

std::mutex gCacheMutex;
std::map<std::string, LoggerPtr>& cache() {
    static std::map<std::string, LoggerPtr> loggers;
    return loggers;
}

}  // namespace

Logging& Logging::shared() {
    static Logging instance;
    return instance;
}

LoggerPtr Logging::defaultLogger() {
    static const LoggerPtr logger = [] {
        auto l = std::make_shared<log::Logger>("default", log::Level::debug);
        l->addDestination(std::make_shared<StderrDestination>("console"));
        return l;
    }();
    return logger;
}

bool Logging::enabled() { return gEnabled.load(); }
void Logging::setEnabled(bool on) { gEnabled.store(on); }

LoggerPtr Logging::loggerWithID(const std::string& identifier, bool /*includeDefaultDestinations*/) {
    std::lock_guard lock(gCacheMutex);
    auto& loggers = cache();
    if (auto it = loggers.find(identifier); it != loggers.end()) return it->second;
    auto logger = std::make_shared<log::Logger>(identifier, log::Level::error);
    logger->addFilter(std::make_shared<EnableFilter>(identifier));
    logger->addDestination(std::make_shared<StderrDestination>(identifier));
    loggers.emplace(identifier, logger);
    // Until the launch routine loads the user's table, a new category is on.
    if (!shared().enableTable().count(identifier)) shared().setLoggingEnabled(identifier, true);
    return logger;
}

bool Logging::isLoggingEnabled(const std::string& identifier) const {
    std::lock_guard lock(stateLock_);
    auto it = loggingEnabled_.find(identifier);
    return it != loggingEnabled_.end() && it->second;
}

void Logging::setLoggingEnabled(const std::string& identifier, bool flag) {
    std::lock_guard lock(stateLock_);
    loggingEnabled_[identifier] = flag;
}

std::map<std::string, bool> Logging::enableTable() const {
    std::lock_guard lock(stateLock_);
    return loggingEnabled_;
}

namespace Shared2 {
#define QTR_SHARED2_LOGGER(fn, id)                                    \
    LoggerPtr fn() {                                                  \
        static const LoggerPtr logger = Logging::loggerWithID(id, true); \
        return logger;                                                \
    }
QTR_SHARED2_LOGGER(app, "app")
QTR_SHARED2_LOGGER(audio, "audio")
QTR_SHARED2_LOGGER(appAudio, "appAudio")
QTR_SHARED2_LOGGER(audioDaemon, "audioDaemon")
QTR_SHARED2_LOGGER(audioSwitching, "audioSwitching")
QTR_SHARED2_LOGGER(audioProperties, "audioProperties")
QTR_SHARED2_LOGGER(audioCapture, "audioCapture")
QTR_SHARED2_LOGGER(deallocing, "dealloc")
QTR_SHARED2_LOGGER(general, "general")
QTR_SHARED2_LOGGER(geometry, "geometry")
QTR_SHARED2_LOGGER(bookmarks, "bookmarks")
QTR_SHARED2_LOGGER(analytics, "analytics")
QTR_SHARED2_LOGGER(http, "http")
QTR_SHARED2_LOGGER(timing, "timing")
QTR_SHARED2_LOGGER(rendering, "rendering")
QTR_SHARED2_LOGGER(permissions, "permissions")
#undef QTR_SHARED2_LOGGER
}  // namespace Shared2

}  // namespace qtr
