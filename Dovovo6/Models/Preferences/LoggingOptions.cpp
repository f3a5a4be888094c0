#include "Dovovo6/Models/Preferences/LoggingOptions.h"

#include <cctype>
#include <regex>

namespace dovovo {

const std::vector<LoggingOptionLevel>& allLoggingOptionLevels() {
    static const std::vector<LoggingOptionLevel> all{LoggingOptionLevel::error, LoggingOptionLevel::warning,
                                                     LoggingOptionLevel::info, LoggingOptionLevel::debug,
                                                     LoggingOptionLevel::verbose};
    return all;
}

std::optional<LoggingOptionLevel> loggingOptionLevelFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<LoggingOptionLevel>(raw);
}

std::string displayName(LoggingOptionLevel level) {
    switch (level) {
    case LoggingOptionLevel::error: return "Error";
    case LoggingOptionLevel::warning: return "Warning";
    case LoggingOptionLevel::info: return "Info";
    case LoggingOptionLevel::debug: return "Debug";
    case LoggingOptionLevel::verbose: return "Verbose";
    }
    return "Info";
}

qtr::log::Level loggerLevel(LoggingOptionLevel level) {
    switch (level) {
    case LoggingOptionLevel::error: return qtr::log::Level::error;
    case LoggingOptionLevel::warning: return qtr::log::Level::warning;
    case LoggingOptionLevel::info: return qtr::log::Level::info;
    case LoggingOptionLevel::debug: return qtr::log::Level::debug;
    case LoggingOptionLevel::verbose: return qtr::log::Level::verbose;
    }
    return qtr::log::Level::info;
}

LoggingOption LoggingOption::defaultFor(const std::string& loggerName) {
    return LoggingOption{loggerName, false, LoggingOptionLevel::info};
}

nlohmann::json LoggingOption::toJSON() const {
    return nlohmann::json{{"loggerName", loggerName}, {"enabled", enabled}, {"level", static_cast<int>(level)}};
}

std::optional<LoggingOption> LoggingOption::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto name = value.find("loggerName");
    auto enabled = value.find("enabled");
    auto level = value.find("level");
    if (name == value.end() || enabled == value.end() || level == value.end()) return std::nullopt;
    if (!name->is_string() || !enabled->is_boolean() || !level->is_number_integer()) return std::nullopt;
    auto l = loggingOptionLevelFromRaw(level->get<std::int64_t>());
    if (!l) return std::nullopt;
    return LoggingOption{name->get<std::string>(), enabled->get<bool>(), *l};
}

LoggingOption loadLoggingOption(const std::string& loggerName, qtr::UserDefaults& store) {
    auto saved = store.object(loggerName);
    if (!saved || !saved->is_string()) return LoggingOption::defaultFor(loggerName);
    auto json = nlohmann::json::parse(saved->get<std::string>(), nullptr, false);
    if (json.is_discarded()) return LoggingOption::defaultFor(loggerName);
    auto option = LoggingOption::fromJSON(json);
    return option ? *option : LoggingOption::defaultFor(loggerName);
}

void saveLoggingOption(const LoggingOption& option, qtr::UserDefaults& store) {
    store.set(option.loggerName, option.toJSON().dump());
}

std::string loggerDisplayName(const std::string& loggerName) {
    std::string spaced = loggerName;
    try {
        static const std::regex camel("([a-z])([A-Z])");
        spaced = std::regex_replace(loggerName, camel, "$1 $2");
    } catch (const std::regex_error&) {
        spaced = loggerName;
    }
    bool startOfWord = true;
    for (auto& c : spaced) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isspace(u)) {
            startOfWord = true;
            continue;
        }
        c = static_cast<char>(startOfWord ? std::toupper(u) : std::tolower(u));
        startOfWord = false;
    }
    return spaced;
}

// ---------------------------------------------------------------- one option

LoggingOptionObservable::LoggingOptionObservable(LoggingOption state, qtr::UserDefaults& store, QObject* parent)
    : QObject(parent), state_(std::move(state)), store_(store) {}

bool LoggingOptionObservable::isEnabled() const { return qtr::Logging::shared().isLoggingEnabled(state_.loggerName); }

void LoggingOptionObservable::setEnabled(bool enabled) {
    state_.enabled = enabled;
    applyEnabled();
    emit changed();
    save();
}

void LoggingOptionObservable::setLevel(LoggingOptionLevel level) {
    state_.level = level;
    applyLevel();
    emit changed();
    save();
}

void LoggingOptionObservable::applyEnabled() const {
    qtr::Logging::shared().setLoggingEnabled(state_.loggerName, state_.enabled);
}

void LoggingOptionObservable::applyLevel() const {
    if (auto bridge = qtr::LoggingBridge::cachedLoggerForID(state_.loggerName, true))
        if (bridge->logger()) bridge->logger()->setOutputLevel(loggerLevel(state_.level));
}

// ---------------------------------------------------------------- a group

LoggingOptionGroup::LoggingOptionGroup(const std::vector<qtr::LoggerPtr>& loggers, qtr::UserDefaults& store,
                                       QObject* parent)
    : QObject(parent) {
    for (const auto& logger : loggers) {
        if (!logger) continue;
        auto* option = new LoggingOptionObservable(loadLoggingOption(logger->identifier(), store), store, this);
        connect(option, &LoggingOptionObservable::changed, this, &LoggingOptionGroup::changed);
        options_.push_back(option);
    }
}

void LoggingOptionGroup::applyToLoggers() const {
    for (auto* option : options_) {
        option->applyEnabled();
        option->applyLevel();
    }
}

namespace {

std::vector<qtr::LoggerPtr> loggersNamed(std::initializer_list<const char*> names) {
    std::vector<qtr::LoggerPtr> loggers;
    for (const char* name : names) loggers.push_back(qtr::Logging::loggerWithID(name));
    return loggers;
}

}  // namespace

const std::vector<qtr::LoggerPtr>& applicationLoggers() {
    static const auto list = loggersNamed({"app", "preset", "state", "transforms", "discovery", "audio", "bookmarks",
                                           "pendingLayerActions", "itemHighlighting", "permissions", "keypresses",
                                           "captions", "http"});
    return list;
}

const std::vector<qtr::LoggerPtr>& syncLoggers() {
    static const auto list = loggersNamed({"layers", "layerSync", "simple", "audioMonitoring", "processes"});
    return list;
}

const std::vector<qtr::LoggerPtr>& renderingLoggers() {
    static const auto list = loggersNamed({"rendering", "capture", "capturePreview", "video", "movieWriting", "masking"});
    return list;
}

const std::vector<qtr::LoggerPtr>& uiLoggers() {
    static const auto list = loggersNamed({"picking", "ui", "undo"});
    return list;
}

void setupLoggingAtLaunch(bool loggingEnabled, qtr::UserDefaults& store) {
    qtr::LoggingBridge::setupKnownLoggers(true);
    qtr::Logging::setEnabled(loggingEnabled);
    for (const auto* list : {&applicationLoggers(), &syncLoggers(), &renderingLoggers(), &uiLoggers()}) {
        LoggingOptionGroup group(*list, store);
        group.applyToLoggers();
    }
}

}  // namespace dovovo
