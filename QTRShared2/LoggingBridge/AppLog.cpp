#include "QTRShared2/LoggingBridge/AppLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Utils/TextEncoding.h"

namespace {

std::string textOrEmpty(const char* s) {
    if (!s) return {};
    std::string_view view(s);
    return qtr::isValidUTF8(view) ? std::string(view) : std::string();
}

// The message is composed from the caller's literal format before any level test, as
// the exported contract says; the result is data from here on.
std::string compose(const char* format, va_list args) {
    if (!format) return {};
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (needed < 0) return {};
    if (static_cast<std::size_t>(needed) < sizeof small) return std::string(small, static_cast<std::size_t>(needed));
    std::string big(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(needed));
    return big;
}

void logComposed(const char* name, std::int64_t level, const char* format, const char* function, const char* file,
                 std::int32_t line, va_list args) {
    if (!qtr::LoggingBridge::levelForBridged(level)) return;  // outside the table: nothing
    const std::string message = compose(format, args);
    qtr::LoggingBridge::__old_log(level, name ? name : "", message, textOrEmpty(file), line, textOrEmpty(function));
}

}  // namespace

// Both exported (marked here, where they are defined): every library's C-style logging calls them.
extern "C" QTR_SHARED2_EXPORT void __AppLogWith(const char* name, std::int64_t level, const char* format,
                                                const char* function, const char* file, std::int32_t line, ...) {
    va_list args;
    va_start(args, line);
    logComposed(name, level, format, function, file, line, args);
    va_end(args);
}

extern "C" QTR_SHARED2_EXPORT void __AppLog(std::int64_t level, const char* format, const char* function,
                                            const char* file, std::int32_t line, ...) {
    va_list args;
    va_start(args, line);
    logComposed("app", level, format, function, file, line, args);
    va_end(args);
}
