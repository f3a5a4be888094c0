#include "QTRShared2/LoggingBridge/Logging.h"

#include <spdlog/sinks/stdout_color_sinks.h>

#include "QTRShared2/LoggingBridge/LoggerSlot.h"
#include "QTRShared2/LoggingBridge/OSLogDestination.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Utils/DispatchLock.h"
#include "platform/log/SystemLog.h"

// Exported for the other libraries, the tools and the tests (the C-style names of Logging.h,
// marked where they are defined).
extern QTR_SHARED2_EXPORT const char* const kLoggingAudio;
extern QTR_SHARED2_EXPORT const char* const kLoggingAudioProperties;
extern QTR_SHARED2_EXPORT const char* const kLoggingDebug;
extern QTR_SHARED2_EXPORT const char* const kLoggingAppAudioCapture;
extern QTR_SHARED2_EXPORT const char* const kLoggingDeallocDebugging;
const char* const kLoggingAudio = "audio";
const char* const kLoggingAudioProperties = "audioProperties";
const char* const kLoggingDebug = "debug";
const char* const kLoggingAppAudioCapture = "audioCapture";
const char* const kLoggingDeallocDebugging = "";

namespace qtr {
namespace {

std::atomic<bool> gEnabled{true};
std::atomic<bool> gShowThreadNames{true};

// The default logger's console: spdlog's colour-aware stderr sink, fed composed lines.
class ConsoleDestination final : public log::Destination {
public:
    explicit ConsoleDestination(std::string identifier)
        : log::Destination(std::move(identifier)), sink_(std::make_shared<spdlog::sinks::stderr_color_sink_mt>()) {
        sink_->set_pattern("%v");
    }

protected:
    void write(const log::LogDetails& details, std::string_view message) override {
        const std::string line = composeLine(details, message);
        spdlog::details::log_msg msg(spdlog::source_loc{}, "", spdlogLevel(details.level),
                                     spdlog::string_view_t(line.data(), line.size()));
        sink_->log(msg);
    }

private:
    static spdlog::level::level_enum spdlogLevel(log::Level level) {
        using log::Level;
        switch (level) {
            case Level::verbose: return spdlog::level::trace;
            case Level::debug: return spdlog::level::debug;
            case Level::info:
            case Level::notice: return spdlog::level::info;
            case Level::warning: return spdlog::level::warn;
            case Level::error: return spdlog::level::err;
            default: return spdlog::level::critical;
        }
    }
    std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink_;
};

// The bridge's lock and cache, created once and never destroyed (loggers outlive
// static destruction).
struct BridgeState {
    DispatchLock lock{"Logging Bridge"};
    std::map<std::string, std::shared_ptr<LoggingBridge>> cache;
};
BridgeState& bridge() {
    static BridgeState* state = [] {
        Logging::shared();  // the registry exists before its cache
        return new BridgeState;
    }();
    return *state;
}

struct PublisherRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<rx::PassthroughSubject<LogRecord>>> publishers;
};
PublisherRegistry& publishers() {
    static auto* registry = new PublisherRegistry;
    return *registry;
}

}  // namespace

// ---- Logging ----

Logging& Logging::shared() {
    static Logging* instance = [] {
        auto* logging = new Logging;
        setupLogger(defaultLogger(), log::Level::debug);
        return logging;
    }();
    return *instance;
}

LoggerPtr Logging::defaultLogger() {
    // Lives until the process ends: never released, also not by static destruction.
    static const LoggerPtr* logger = [] {
        auto l = std::make_shared<log::Logger>("default", log::Level::debug);
        l->addDestination(std::make_shared<ConsoleDestination>("console"));
        return new LoggerPtr(std::move(l));
    }();
    return *logger;
}

bool Logging::enabled() { return gEnabled.load(std::memory_order_relaxed); }
void Logging::setEnabled(bool on) { gEnabled.store(on, std::memory_order_relaxed); }
bool Logging::showThreadNames() { return gShowThreadNames.load(std::memory_order_relaxed); }
void Logging::setShowThreadNames(bool on) { gShowThreadNames.store(on, std::memory_order_relaxed); }

void Logging::setupLogger(const LoggerPtr& logger, log::Level outputLevel) {
    if (!logger) return;
    logger->setOutputLevel(outputLevel);
    auto destination = std::make_shared<OSLogDestination>(logger->identifier());
    log::Destination::ShowOptions show;
    show.loggerIdentifier = false;
    show.functionName = true;
    show.threadName = showThreadNames();
    show.level = true;
    show.fileName = true;
    show.lineNumber = true;
    show.date = true;
    destination->setShowOptions(show);
    destination->setOutputLevel(outputLevel);
    logger->addDestination(destination);
}

LoggerPtr Logging::loggerWithID(const std::string& identifier, bool /*includeDefaultDestinations*/) {
    if (auto wrapper = LoggingBridge::cachedLoggerForID(identifier, false)) return wrapper->logger();
    // Build the logger completely, then publish it only if no other thread did first:
    // racing first users all get the one logger that won.
    auto candidate = std::make_shared<log::Logger>(identifier, log::Level::error);
    candidate->addFilter(std::make_shared<LogFilter>(identifier));
    shared();
    setupLogger(candidate, log::Level::error);
    auto& b = bridge();
    LoggerPtr winner = b.lock.syncWrite([&] {
        auto [it, inserted] = b.cache.try_emplace(identifier, nullptr);
        if (inserted) it->second = std::make_shared<LoggingBridge>(identifier, candidate);
        return it->second->logger();
    });
    if (winner == candidate) LoggingBridge::setupBridgedLoggerDestination(candidate, log::Level::debug);
    return winner;
}

bool Logging::LogFilter::shouldExclude(const log::LogDetails&, std::string_view) const {
    if (!Logging::enabled()) return true;
    return !Logging::shared().entry(log_);
}

bool Logging::entry(const std::string& identifier) const {
    return stateLock_.read([&] {
        auto it = loggingEnabled_.find(identifier);
        return it != loggingEnabled_.end() && it->second;
    });
}

bool Logging::isLoggingEnabled(const std::string& identifier) const { return enabled() && entry(identifier); }

void Logging::setLoggingEnabled(const std::string& identifier, bool flag) {
    stateLock_.write([&] { loggingEnabled_[identifier] = flag; });
}

void Logging::setLoggingEnabled(const LoggerPtr& logger, bool flag) {
    if (logger) setLoggingEnabled(logger->identifier(), flag);
}

std::map<std::string, bool> Logging::enableTable() const {
    return stateLock_.read([&] { return loggingEnabled_; });
}

void Logging::iterateLoggers(const std::function<void(const LoggerPtr&, bool)>& visitor) {
    stateLock_.write([&] {
        for (const auto& id : LoggingBridge::loggerKeys()) {
            auto wrapper = LoggingBridge::cachedLoggerForID(id, false);
            if (!wrapper) {
                platform::nsLog("No cached logger with id: " + id);
                continue;
            }
            auto it = loggingEnabled_.find(id);
            const bool on = it != loggingEnabled_.end() && it->second;
            try {
                visitor(wrapper->logger(), on);
            } catch (const std::exception& e) {
                platform::nsLog(std::string("Error iterating loggers: ") + e.what());
            } catch (...) {
                platform::nsLog("Error iterating loggers: unknown error");
            }
        }
    });
}

void Logging::disableAllLoggers() {
    iterateLoggers([](const LoggerPtr& logger, bool) { Logging::shared().setLoggingEnabled(logger, false); });
}

std::shared_ptr<rx::PassthroughSubject<LogRecord>> Logging::publisher(const std::string& name) {
    auto& r = publishers();
    std::lock_guard lock(r.mutex);
    auto& subject = r.publishers[name];
    if (!subject) subject = std::make_shared<rx::PassthroughSubject<LogRecord>>();
    return subject;
}

void Logging::sendLog(const std::string& name, std::string_view message, std::string_view function,
                      std::string_view file, int line) {
    LogRecord record;
    record.message = name;
    record.message += ':';
    record.message += message;
    record.function = function;
    record.file = file;
    record.line = line;
    publisher(name)->send(record);
}

rx::Cancellable Logging::receiveThrottled(const std::string& name, Nanoseconds interval,
                                          std::function<void(const LogRecord&)> receiver) {
    return publisher(name)
        ->publisher()
        .throttle(interval, rx::executorScheduler(mainQueue()), true)
        .sink(std::move(receiver));
}

void Logging::receiveThrottledFrom(const std::string& name, Nanoseconds interval, LoggerPtr logger, log::Level level) {
    auto subscription = receiveThrottled(name, interval, [logger, level](const LogRecord& r) {
        if (!logger) return;
        logger->logln(level, r.function, r.file, r.line, [&] { return r.message; });
    });
    shared().subscriptions_.insert(std::move(subscription));
}

// ---- LoggingBridge ----

std::string LoggingBridge::name() const {
    std::lock_guard lock(nameMutex_);
    return name_;
}

void LoggingBridge::setName(std::string name) {
    std::lock_guard lock(nameMutex_);
    name_ = std::move(name);
}

std::shared_ptr<LoggingBridge> LoggingBridge::cachedLoggerForID(const std::string& id, bool create) {
    auto& b = bridge();
    auto found = b.lock.read([&]() -> std::shared_ptr<LoggingBridge> {
        auto it = b.cache.find(id);
        return it == b.cache.end() ? nullptr : it->second;
    });
    if (found || !create) return found;
    auto logger = Logging::loggerWithID(id, true);
    auto wrapper = std::make_shared<LoggingBridge>(id, logger);
    b.lock.asyncWrite([&b, id, wrapper] {
        b.cache[id] = wrapper;
        setupBridgedLoggerDestination(wrapper->logger(), log::Level::debug);
    });
    return wrapper;
}

void LoggingBridge::setCacheLoggerSync(const std::string& id, const LoggerPtr& logger) {
    auto& b = bridge();
    auto wrapper = std::make_shared<LoggingBridge>(id, logger);
    b.lock.syncWrite([&] { b.cache[id] = wrapper; });
    setupBridgedLoggerDestination(logger, log::Level::debug);
}

void LoggingBridge::setupBridgedLoggerDestination(const LoggerPtr& logger, log::Level level) {
    if (!logger) return;
    auto destination = std::dynamic_pointer_cast<OSLogDestination>(logger->destination(logger->identifier()));
    if (!destination) return;
    log::Destination::ShowOptions show;  // everything on
    destination->setShowOptions(show);
    destination->setOutputLevel(level);
}

void LoggingBridge::setupKnownLoggers(bool setToInfo) {
    const log::Level level = setToInfo ? log::Level::info : log::Level::error;
    for (const char* id : {kLoggingAudio, kLoggingAudioProperties, kLoggingDebug, kLoggingAppAudioCapture,
                           kLoggingDeallocDebugging}) {
        auto wrapper = cachedLoggerForID(id, true);
        bridge().lock.asyncWrite([wrapper, level] { wrapper->logger()->setOutputLevel(level); });
    }
}

std::vector<std::string> LoggingBridge::loggerKeys() {
    auto& b = bridge();
    return b.lock.read([&] {
        std::vector<std::string> keys;
        keys.reserve(b.cache.size());
        for (const auto& [key, _] : b.cache) keys.push_back(key);
        return keys;
    });
}

void LoggingBridge::setLogLevel(const std::string& name, log::Level level) {
    cachedLoggerForID(name, true)->logger()->setOutputLevel(level);
}

std::shared_ptr<LoggingBridge> LoggingBridge::audio() { return cachedLoggerForID(kLoggingAudio, true); }

std::optional<log::Level> LoggingBridge::levelForBridged(std::int64_t bridged) {
    switch (bridged) {
        case 1: return log::Level::error;
        case 2: return log::Level::warning;
        case 3: return log::Level::info;
        case 4: return log::Level::verbose;
        case 5: return log::Level::debug;
        default: return std::nullopt;
    }
}

bool LoggingBridge::isLoggingEnabled(std::int64_t level, const std::string& loggerName) {
    const auto mapped = levelForBridged(level);
    if (!mapped) return false;
    auto wrapper = cachedLoggerForID(loggerName, true);
    return wrapper && *mapped >= wrapper->logger()->outputLevel();
}

void LoggingBridge::__old_log(std::int64_t level, const std::string& loggerName, std::string_view msg,
                              std::string_view file, std::int64_t line, std::string_view function) {
    const auto mapped = levelForBridged(level);
    if (!mapped) return;
    auto wrapper = cachedLoggerForID(loggerName, true);
    if (!wrapper) return;
    wrapper->logger()->logln(*mapped, function, file, static_cast<int>(line), [&] { return std::string(msg); });
}

// ---- Shared2 ----

namespace Shared2 {
QTR_DEFINE_LOGGER(app, setApp, "app")
QTR_DEFINE_LOGGER(audio, setAudio, "audio")
QTR_DEFINE_LOGGER(appAudio, setAppAudio, "appAudio")
QTR_DEFINE_LOGGER(audioDaemon, setAudioDaemon, "audioDaemon")
QTR_DEFINE_LOGGER(audioSwitching, setAudioSwitching, "audioSwitching")
QTR_DEFINE_LOGGER(audioProperties, setAudioProperties, "audioProperties")
QTR_DEFINE_LOGGER(audioCapture, setAudioCapture, "audioCapture")
QTR_DEFINE_LOGGER(deallocing, setDeallocing, "dealloc")
QTR_DEFINE_LOGGER(general, setGeneral, "general")
QTR_DEFINE_LOGGER(geometry, setGeometry, "geometry")
QTR_DEFINE_LOGGER(bookmarks, setBookmarks, "bookmarks")
QTR_DEFINE_LOGGER(analytics, setAnalytics, "analytics")
QTR_DEFINE_LOGGER(http, setHttp, "http")
QTR_DEFINE_LOGGER(timing, setTiming, "timing")
QTR_DEFINE_LOGGER(rendering, setRendering, "rendering")
QTR_DEFINE_LOGGER(permissions, setPermissions, "permissions")

void accessAllLoggers() {
    for (auto* fn : {&app, &audio, &appAudio, &audioDaemon, &audioSwitching, &audioProperties, &audioCapture,
                     &deallocing, &general, &geometry, &bookmarks, &analytics, &http, &timing, &rendering,
                     &permissions}) {
        fn();
    }
}
}  // namespace Shared2

}  // namespace qtr
