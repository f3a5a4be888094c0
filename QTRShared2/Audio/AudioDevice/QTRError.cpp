#include "QTRShared2/Audio/AudioDevice/QTRError.h"

#include <execinfo.h>

#include <cstdlib>

namespace qtr {

namespace {
std::vector<std::string> captureBacktrace() {
    void* frames[64];
    int n = backtrace(frames, 64);
    std::vector<std::string> out;
    if (n <= 0) return out;
    char** symbols = backtrace_symbols(frames, n);
    if (!symbols) return out;
    for (int i = 0; i < n; ++i) out.emplace_back(symbols[i] ? symbols[i] : "?");
    std::free(symbols);
    return out;
}
}  // namespace

QTRException::QTRException(std::string name, std::string reason, std::map<std::string, std::string> userInfo)
    : name_(std::move(name)),
      reason_(std::move(reason)),
      what_(name_ + ": " + reason_),
      userInfo_(std::move(userInfo)),
      backtrace_(captureBacktrace()) {}

std::string QTRException::stackTraceForException() const {
    std::string out;
    for (const auto& frame : backtrace_) out += frame + "\n";
    return out;
}

std::string QTRError::localizedDescription() const {
    auto it = userInfo.find(kLocalizedDescriptionKey);
    return it == userInfo.end() ? std::string() : it->second;
}

QTRError QTRError::make(const std::string& domain, long code, const std::string& description) {
    QTRError e;
    e.domain = domain;
    e.code = code;
    e.userInfo[kLocalizedDescriptionKey] = description;
    return e;
}

bool QTRError::create(QTRError* out, const std::string& text, const QTRException* causedBy) {
    if (out) {
        *out = make("QTR", 0, text);
        if (causedBy) out->userInfo[kNSErrorAdditionsUnderlyingExceptionStackTrace] = causedBy->stackTraceForException();
    }
    return true;
}

QTRError QTRError::errorWithMessage(const std::string& message) { return make("QTR", 0, message); }

bool ExceptionPropagation::catchException(const std::function<void()>& work, QTRError* error) {
    try {
        work();
        return true;
    } catch (const QTRException& e) {
        if (error) {
            error->domain = e.name();
            error->code = 0;
            error->userInfo = e.userInfo();
        }
        return false;
    }
}

}  // namespace qtr
