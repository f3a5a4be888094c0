// A named log category's logger, made on first read: the categories of a library are each a
// function returning their logger and a setter that replaces it (tests route one to a capture).
//   QTR_DEFINE_LOGGER(audio, setAudio, "audio")   // LoggerPtr audio(); void setAudio(LoggerPtr)
#pragma once

#include <mutex>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

// Never destroyed (see QTR_DEFINE_LOGGER): threads still logging while the process exits
// find it as it was. A plain lock: the race checker cannot follow the lock bit that the
// library's atomic shared pointer keeps inside the pointer.
class LoggerSlot {
public:
    explicit LoggerSlot(const char* identifier) : identifier_(identifier) {}
    LoggerPtr get() {
        std::lock_guard lock(mutex_);
        if (!logger_) logger_ = Logging::loggerWithID(identifier_, true);
        return logger_;
    }
    void set(LoggerPtr logger) {
        std::lock_guard lock(mutex_);
        logger_ = std::move(logger);
    }

private:
    const char* identifier_;
    std::mutex mutex_;
    LoggerPtr logger_;
};

}  // namespace qtr

// Defines `LoggerPtr fn()` and `void setter(LoggerPtr)` in the enclosing namespace over one
// slot of category `id`.
#define QTR_DEFINE_LOGGER(fn, setter, id)                                    \
    namespace {                                                              \
    ::qtr::LoggerSlot& fn##Slot() {                                          \
        static auto* slot = new ::qtr::LoggerSlot(id);                       \
        return *slot;                                                        \
    }                                                                        \
    }                                                                        \
    ::qtr::LoggerPtr fn() { return fn##Slot().get(); }                       \
    void setter(::qtr::LoggerPtr logger) { fn##Slot().set(std::move(logger)); }
