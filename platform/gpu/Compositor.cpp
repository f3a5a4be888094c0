#include "platform/gpu/Compositor.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/gpu/CompositorBackends.h"

namespace qtr::platform {

namespace {
LoggerPtr logger() { return Logging::loggerWithID("rendering"); }
constexpr int kMaxCanvasSide = 16384;
}  // namespace

std::string_view compositorBackendName(CompositorBackend backend) {
    switch (backend) {
    case CompositorBackend::automatic: return "auto";
    case CompositorBackend::gl: return "gl";
    case CompositorBackend::cpu: return "cpu";
    }
    return "auto";
}

std::optional<CompositorBackend> parseCompositorBackend(std::string_view text) {
    if (text == "auto") return CompositorBackend::automatic;
    if (text == "gl") return CompositorBackend::gl;
    if (text == "cpu") return CompositorBackend::cpu;
    return std::nullopt;
}

std::string_view compositorErrorText(CompositorError error) {
    switch (error) {
    case CompositorError::invalidSize: return "invalid render size";
    case CompositorError::eglUnavailable: return "EGL is not available";
    case CompositorError::glContextFailed: return "no OpenGL 3.3 core context";
    case CompositorError::glSetupFailed: return "OpenGL set-up failed";
    }
    return "unknown";
}

bool Compositor::targetFits(const PixelBufferRef& target) const {
    return target && target->format() == PixelFormat::bgra8 && target->width() == width_ && target->height() == height_;
}

std::optional<LateFrame> Compositor::renderLate(const LayerSnapshot& scene, const PixelBufferRef& target,
                                               std::uint64_t tag) {
    RenderedFrame frame = renderFrame(scene, target);
    return LateFrame{std::move(frame.pixels), target, tag, std::move(frame.change)};
}

// Exported where it is defined (its tests call it).
QTR_PLATFORM_GPU_EXPORT CompositorBackend automaticCompositorBackend(bool pretendEGLMissing) {
    if (pretendEGLMissing) return CompositorBackend::cpu;
    const EGLProbe& probe = probeEGL();
    return probe.available && probe.hardware ? CompositorBackend::gl : CompositorBackend::cpu;
}

CompositorCreation makeCompositor(const CompositorOptions& requested) {
    CompositorOptions options = requested;
    if (!(options.width > 0 && options.height > 0 && options.width <= kMaxCanvasSide && options.height <= kMaxCanvasSide)) {
        return {nullptr, CompositorError::invalidSize, fmt::format("{}x{}", options.width, options.height)};
    }
    if (options.backend == CompositorBackend::automatic) {
        if (const char* forced = std::getenv("QTR_COMPOSITOR"))
            if (auto parsed = parseCompositorBackend(forced)) options.backend = *parsed;
    }
    if (options.backend == CompositorBackend::automatic) {
        options.backend = automaticCompositorBackend(options.pretendEGLMissing);
        static std::once_flag logged;
        std::call_once(logged, [&] {
            const EGLProbe& probe = options.pretendEGLMissing ? EGLProbe{} : probeEGL();
            QTR_LOG_INFO(logger(), "Compositor: {} ({})",
                         options.backend == CompositorBackend::gl ? "OpenGL on a hardware GPU" : "CPU (pixman)",
                         probe.available ? probe.detail : std::string("no usable EGL"));
        });
    }
    if (options.backend == CompositorBackend::cpu) return {makePixmanCompositor(options.width, options.height), {}, {}};
    return makeGLCompositor(options);
}

}  // namespace qtr::platform
