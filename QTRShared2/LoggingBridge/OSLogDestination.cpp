#include "QTRShared2/LoggingBridge/OSLogDestination.h"

#include <cstdio>

#include "AppInfoGenerated.h"

namespace qtr {

OSLogDestination::OSLogDestination(std::string identifier) : log::Destination(std::move(identifier)) {
    setShowOptions(showOptions());
}

OSLogDestination::~OSLogDestination() {
    const std::string line = "Deinit OSLogDestination for " + identifier() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

const char* OSLogDestination::subsystem() { return QTR_APP_ID; }

platform::LogType OSLogDestination::logType(log::Level level) {
    using log::Level;
    switch (level) {
        case Level::verbose:
        case Level::debug: return platform::LogType::debug;
        case Level::info: return platform::LogType::info;
        case Level::warning:
        case Level::error: return platform::LogType::error;
        case Level::notice:
        case Level::severe:
        case Level::alert:
        case Level::emergency:
        case Level::none: return platform::LogType::defaultType;
    }
    return platform::LogType::defaultType;
}

void OSLogDestination::write(const log::LogDetails& details, std::string_view message) {
    auto sink = platform::systemLog();
    const auto type = logType(details.level);
    if (!sink || !sink->isEnabled(type)) return;  // nothing composed for a type not kept
    sink->write(subsystem(), identifier(), type, composeLine(details, message));
}

NSLogDestination::NSLogDestination(std::string identifier) : log::Destination(std::move(identifier)) {
    setShowOptions(showOptions());
}

void NSLogDestination::write(const log::LogDetails& details, std::string_view message) {
    platform::nsLog(composeLine(details, message));
}

}  // namespace qtr
