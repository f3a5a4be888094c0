#include "Dovovo6/Rendering/RendererError.h"

namespace dovovo {

std::string RendererError::description() const {
    if (platformError) return platformError->localizedDescription();
    if (!nativeError) return "unknown error";
    try {
        std::rethrow_exception(nativeError);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

RendererError RendererError::fromNativeError(std::exception_ptr error) {
    // The exception type of the shared library records the stack where it is made.
    return RendererError{std::nullopt, std::move(error), qtr::QTRException("RendererError", "").backtraceSymbols()};
}

}  // namespace dovovo
