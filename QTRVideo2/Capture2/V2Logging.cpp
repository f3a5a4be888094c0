#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr::V2Logging {
LoggerPtr capture() {
    static LoggerPtr logger = Logging::loggerWithID("capture");
    return logger;
}
LoggerPtr avfCapture() {
    static LoggerPtr logger = Logging::loggerWithID("avfSessionCapture");
    return logger;
}
LoggerPtr monitoring() {
    static LoggerPtr logger = Logging::loggerWithID("monitoring");
    return logger;
}
LoggerPtr picking() {
    static LoggerPtr logger = Logging::loggerWithID("picking");
    return logger;
}
LoggerPtr ui() {
    static LoggerPtr logger = Logging::loggerWithID("ui");
    return logger;
}
}  // namespace qtr::V2Logging
