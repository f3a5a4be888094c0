// Error objects and platform exceptions of the shared library. An error has a domain, a
// code and user information holding the description and, when an exception caused it, the
// exception's stack trace. A platform exception has a name and a reason; it is raised
// only for misuse (a missing out argument, a missing time stamp).
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

inline const std::string kNSErrorAdditionsUnderlyingExceptionStackTrace = "kNSErrorAdditionsUnderlyingExceptionStackTrace";
inline const std::string kLocalizedDescriptionKey = "NSLocalizedDescription";

class QTR_SHARED2_EXPORT QTRException : public std::exception {
public:
    QTRException(std::string name, std::string reason, std::map<std::string, std::string> userInfo = {});
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    const std::map<std::string, std::string>& userInfo() const { return userInfo_; }
    const char* what() const noexcept override { return what_.c_str(); }
    // The symbolised call stack where the exception was made, one string per frame.
    const std::vector<std::string>& backtraceSymbols() const { return backtrace_; }
    // Every frame followed by a line break; empty when there are none.
    std::string stackTraceForException() const;

private:
    std::string name_, reason_, what_;
    std::map<std::string, std::string> userInfo_;
    std::vector<std::string> backtrace_;
};

struct QTR_SHARED2_EXPORT QTRError {
    std::string domain;
    long code = 0;
    std::map<std::string, std::string> userInfo;

    std::string localizedDescription() const;

    // Stores a new "QTR" error with the text as its description (used as it stands, never
    // formatted again) and, with an exception, its stack trace; answers true.
    static bool create(QTRError* out, const std::string& text, const QTRException* causedBy = nullptr);
    static QTRError errorWithMessage(const std::string& message);
    static QTRError make(const std::string& domain, long code, const std::string& description);
};

// Runs `work`; a QTRException it raises becomes an error whose domain is the exception's
// name (stored when `error` is given) and the answer false; otherwise true.
struct QTR_SHARED2_EXPORT ExceptionPropagation {
    static bool catchException(const std::function<void()>& work, QTRError* error);
};

}  // namespace qtr
