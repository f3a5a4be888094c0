// What the rendering owner reports when setting up or stopping rendering fails: the error
// (a platform error object or any other error, exactly one of them) and the call stack of
// the thread that reported it.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"

namespace dovovo {

struct DOVOVO6_EXPORT RendererError {
    std::optional<qtr::QTRError> platformError;
    std::exception_ptr nativeError;
    std::vector<std::string> symbols;

    // The error's own text, for logs and the interface.
    std::string description() const;
    // A report of `error` with the caller's call stack.
    static RendererError fromNativeError(std::exception_ptr error);
};

}  // namespace dovovo
