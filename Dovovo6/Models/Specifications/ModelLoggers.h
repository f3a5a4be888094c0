// The named loggers the layer model writes to.
#pragma once

#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo::loggers {

inline qtr::LoggerPtr layers() { return qtr::Logging::loggerWithID("layers"); }
inline qtr::LoggerPtr preset() { return qtr::Logging::loggerWithID("preset"); }
inline qtr::LoggerPtr ui() { return qtr::Logging::loggerWithID("ui"); }
inline qtr::LoggerPtr discovery() { return qtr::Logging::loggerWithID("discovery"); }
inline qtr::LoggerPtr app() { return qtr::Logging::loggerWithID("app"); }

}  // namespace dovovo::loggers
