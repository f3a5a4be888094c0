// The video library's category loggers that layout, composition and the rendered-stream
// layer write to.
#pragma once

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::layout::logs {
LoggerPtr transforms();
LoggerPtr layers();
LoggerPtr rendering();
LoggerPtr ui();
LoggerPtr undo();
}  // namespace qtr::layout::logs
