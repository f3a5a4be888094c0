// The categories layout, composition and the rendered-stream layer write to: the video
// library's loggers under the names these callers use.
#pragma once

#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr::layout::logs {
inline LoggerPtr transforms() { return V2Logging::transforms(); }
inline LoggerPtr layers() { return V2Logging::layers(); }
inline LoggerPtr rendering() { return V2Logging::rendering(); }
inline LoggerPtr ui() { return V2Logging::ui(); }
inline LoggerPtr undo() { return V2Logging::undo(); }
}  // namespace qtr::layout::logs
