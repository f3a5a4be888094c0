#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace qtr::layout::logs {
LoggerPtr transforms() {
    static const LoggerPtr logger = Logging::loggerWithID("transforms");
    return logger;
}
LoggerPtr layers() {
    static const LoggerPtr logger = Logging::loggerWithID("layers");
    return logger;
}
LoggerPtr rendering() {
    static const LoggerPtr logger = Logging::loggerWithID("rendering");
    return logger;
}
LoggerPtr ui() {
    static const LoggerPtr logger = Logging::loggerWithID("ui");
    return logger;
}
LoggerPtr undo() {
    static const LoggerPtr logger = Logging::loggerWithID("undo");
    return logger;
}
}  // namespace qtr::layout::logs
