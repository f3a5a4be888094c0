// Destinations that write composed lines to the platform: OSLogDestination to the system
// log (journald or syslog) under the application id with its identifier as category;
// NSLogDestination to the plain process log on standard error.
#pragma once

#include <string>

#include "QTRShared2/LoggingBridge/Logger.h"
#include "QTRShared2/QTRShared2Export.h"
#include "platform/log/SystemLog.h"

namespace qtr {

class QTR_SHARED2_EXPORT OSLogDestination final : public log::Destination {
public:
    explicit OSLogDestination(std::string identifier);
    ~OSLogDestination() override;

    // The system log's entry type of a line's level.
    static platform::LogType logType(log::Level level);
    // The subsystem every entry carries: the application id.
    static const char* subsystem();

protected:
    void write(const log::LogDetails& details, std::string_view message) override;
    ShowOptions constrain(ShowOptions options) const override {
        options.date = true;
        return options;
    }
};

class QTR_SHARED2_EXPORT NSLogDestination final : public log::Destination {
public:
    explicit NSLogDestination(std::string identifier);

protected:
    void write(const log::LogDetails& details, std::string_view message) override;
    ShowOptions constrain(ShowOptions options) const override {
        options.date = false;  // the process log stamps its own date
        return options;
    }
};

}  // namespace qtr
