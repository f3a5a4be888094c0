// The video library's category loggers used by capture and picking.
#pragma once

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::V2Logging {
LoggerPtr capture();     // "capture"
LoggerPtr avfCapture();  // "avfSessionCapture"
LoggerPtr monitoring();  // "monitoring"
LoggerPtr picking();     // "picking"
LoggerPtr ui();          // "ui"
}  // namespace qtr::V2Logging
