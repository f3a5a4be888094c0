// Exported logging functions for code that names its logger by text and states levels
// as small integers (1 error, 2 warning, 3 info, 4 verbose, 5 debug; anything else
// writes nothing). The format must be the caller's literal: the compiler checks it and
// its arguments like printf's; outside text goes in as an argument ("%s"), never as the
// format.
//
//   if (qtr::LoggingBridge::isLoggingEnabled(4, kLoggingAudio))
//       __AppLogWith(kLoggingAudio, 4, "received %u frames", __func__, __FILE__, __LINE__, n);
//   __AppLog(1, "unit failed: %d", __func__, __FILE__, __LINE__, status);   // logger "app"
#pragma once

#include <cstdint>

#include "QTRShared2/LoggingBridge/Logging.h"

extern "C" {
void __AppLogWith(const char* name, std::int64_t level, const char* format, const char* function, const char* file,
                  std::int32_t line, ...) __attribute__((format(printf, 3, 7)));
void __AppLog(std::int64_t level, const char* format, const char* function, const char* file, std::int32_t line,
              ...) __attribute__((format(printf, 2, 6)));
}
