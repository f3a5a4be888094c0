// What the recording's files share: their loggers and the text of a caught failure.
#pragma once

#include <exception>
#include <string>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo::recording {

inline qtr::LoggerPtr videoLog() { return qtr::Logging::loggerWithID("video"); }
inline qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }
inline qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }

// The failure's what(), "unknown error" for anything else or nothing.
inline std::string errorText(const std::exception_ptr& error) {
    return error ? qtr::describeException(error) : "unknown error";
}

}  // namespace dovovo::recording
