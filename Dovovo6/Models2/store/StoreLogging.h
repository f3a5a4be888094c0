// The category loggers of the stores.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo::storelog {
DOVOVO6_EXPORT qtr::LoggerPtr state();  // "state": dispatch traces and impossible addresses
DOVOVO6_EXPORT qtr::LoggerPtr undo();   // "undo": tokens, steps, participants
DOVOVO6_EXPORT qtr::LoggerPtr ui();     // "ui"
DOVOVO6_EXPORT qtr::LoggerPtr app();    // "app"
qtr::LoggerPtr layers();
qtr::LoggerPtr discovery();
qtr::LoggerPtr pendingLayerActions();
}  // namespace dovovo::storelog
