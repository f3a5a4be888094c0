#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo::storelog {
qtr::LoggerPtr state() { return qtr::Logging::loggerWithID("state"); }
qtr::LoggerPtr undo() { return qtr::Logging::loggerWithID("undo"); }
qtr::LoggerPtr ui() { return qtr::Logging::loggerWithID("ui"); }
qtr::LoggerPtr app() { return qtr::Logging::loggerWithID("app"); }
qtr::LoggerPtr layers() { return qtr::Logging::loggerWithID("layers"); }
qtr::LoggerPtr discovery() { return qtr::Logging::loggerWithID("discovery"); }
qtr::LoggerPtr pendingLayerActions() { return qtr::Logging::loggerWithID("pendingLayerActions"); }
}  // namespace dovovo::storelog
