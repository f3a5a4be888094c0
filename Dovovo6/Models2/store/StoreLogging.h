// The category loggers of the stores.
#pragma once

#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo::storelog {
qtr::LoggerPtr state();  // "state": dispatch traces and impossible addresses
qtr::LoggerPtr undo();   // "undo": tokens, steps, participants
qtr::LoggerPtr ui();     // "ui"
qtr::LoggerPtr app();    // "app"
qtr::LoggerPtr layers();
qtr::LoggerPtr discovery();
qtr::LoggerPtr pendingLayerActions();
}  // namespace dovovo::storelog
