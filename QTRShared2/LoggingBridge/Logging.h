// The registry of category loggers: one logger per identifier, shared by every caller.
// A category logger writes only while Logging::enabled() is on and its own entry in the
// enable table is true; new category loggers start at level error.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "QTRShared2/LoggingBridge/Logger.h"

namespace qtr {

using LoggerPtr = std::shared_ptr<log::Logger>;

class Logging {
public:
    static Logging& shared();
    // The process-wide default logger: not a category logger, so neither the enable
    // table nor the global switch silences it. For errors no category owns.
    static LoggerPtr defaultLogger();

    static bool enabled();
    static void setEnabled(bool on);

    // The category logger of the identifier, created on first request.
    static LoggerPtr loggerWithID(const std::string& identifier, bool includeDefaultDestinations = true);

    bool isLoggingEnabled(const std::string& identifier) const;
    void setLoggingEnabled(const std::string& identifier, bool flag);
    std::map<std::string, bool> enableTable() const;

private:
    Logging() = default;
    mutable std::recursive_mutex stateLock_;
    std::map<std::string, bool> loggingEnabled_;
};

// The shared library's category loggers.
namespace Shared2 {
LoggerPtr app();
LoggerPtr audio();
LoggerPtr appAudio();
LoggerPtr audioDaemon();
LoggerPtr audioSwitching();
LoggerPtr audioProperties();
LoggerPtr audioCapture();
LoggerPtr deallocing();
LoggerPtr general();
LoggerPtr geometry();
LoggerPtr bookmarks();
LoggerPtr analytics();
LoggerPtr http();
LoggerPtr timing();
LoggerPtr rendering();
LoggerPtr permissions();
}  // namespace Shared2

}  // namespace qtr
