// The compositor: draws a layer snapshot into a BGRA frame. Two backends sit behind this
// one interface (OpenGL through EGL, and a CPU backend on pixman); both execute the same
// draw list (DrawList.h), so they agree to within rounding.
//
// Output contract of every backend: premultiplied BGRA8, rows top first, the target's
// own stride, complete when render() returns (flush() waits for anything still queued).
// The recording's road may take its frames one frame late instead (renderLate): the
// OpenGL backend then reads each frame back through a ring of pixel-pack buffers while the
// next one is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gpu/FrameChange.h"
#include "platform/gpu/PlatformGpuExport.h"
#include "platform/layertree/LayerSnapshot.h"
#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

enum class CompositorBackend { automatic, gl, cpu };

QTR_PLATFORM_GPU_EXPORT std::string_view compositorBackendName(CompositorBackend backend);
QTR_PLATFORM_GPU_EXPORT std::optional<CompositorBackend> parseCompositorBackend(std::string_view text);  // "gl", "cpu", "auto"

struct QTR_PLATFORM_GPU_EXPORT CompositorOptions {
    int width = 0;
    int height = 0;
    // automatic: OpenGL on a hardware GPU, the CPU backend on software GL or without EGL.
    // The environment variable QTR_COMPOSITOR ("gl" or "cpu") overrides automatic.
    CompositorBackend backend = CompositorBackend::automatic;
    // Rasteriser threads of a software GL driver (LP_NUM_THREADS), set before EGL starts
    // unless the environment already names a count.
    int softwareGLThreads = 1;
    // Behave as if there were no EGL library (for tests of the missing-driver paths).
    bool pretendEGLMissing = false;
    // The OpenGL backend's late read-back (renderLate) through pixel-pack buffers: on a
    // hardware GPU only by default, where it spares the render the wait for the GPU; a
    // software rasteriser pays an extra copy for it and reads back at once. `always` uses
    // the ring there too (tests of the ring).
    enum class LateReadBack { hardwareOnly, always };
    LateReadBack lateReadBack = LateReadBack::hardwareOnly;
};

enum class CompositorError { invalidSize, eglUnavailable, glContextFailed, glSetupFailed };
QTR_PLATFORM_GPU_EXPORT std::string_view compositorErrorText(CompositorError error);

struct QTR_PLATFORM_GPU_EXPORT CompositorStats {
    std::uint64_t frames = 0;
    std::uint64_t uploads = 0;        // contents copied into backend resources
    std::uint64_t passThroughs = 0;   // frames handed on as the bottom layer's own buffer
    std::uint64_t inPlaceCopies = 0;  // frames that started from a copy of the bottom layer
    std::uint64_t partialRedraws = 0; // frames drawn only where they differ from what their target held
};

// A frame drawn: its pixels (none when it could not be drawn) and where it may differ from
// the frame this compositor was asked for just before (FrameChange.h).
struct QTR_PLATFORM_GPU_EXPORT RenderedFrame {
    PixelBufferRef pixels;
    FrameChange change;
};

// A frame of the late read-back: its pixels (none when it could not be drawn), the target
// it was begun in, the tag it was begun with and where it may differ from the frame begun
// before it.
struct QTR_PLATFORM_GPU_EXPORT LateFrame {
    PixelBufferRef pixels;
    PixelBufferRef target;
    std::uint64_t tag = 0;
    FrameChange change;
};

class QTR_PLATFORM_GPU_EXPORT Compositor {
public:
    virtual ~Compositor() = default;

    virtual CompositorBackend backend() const = 0;
    virtual std::string description() const = 0;
    int width() const { return width_; }
    int height() const { return height_; }

    // Callable from any thread; frames are drawn one at a time.
    // Draws `scene` (canvas space: 1 point = 1 pixel, y up) onto opaque black in `target`
    // (BGRA, width x height). Returns the frame: `target`, or the bottom layer's own
    // buffer when that alone is the picture. nullptr when the target does not fit or the
    // backend cannot draw (logged once).
    PixelBufferRef render(const LayerSnapshot& scene, const PixelBufferRef& target) {
        return renderFrame(scene, target).pixels;
    }
    // As render(), with where the frame may differ from the frame asked for just before
    // (by either call or renderLate); unknown when the target does not fit.
    virtual RenderedFrame renderFrame(const LayerSnapshot& scene, const PixelBufferRef& target) = 0;
    // Blocks until every frame handed out is complete.
    virtual void flush() = 0;
    // Begins `scene` in `target` (as render() draws it) and returns the earliest frame
    // begun and not yet returned once it is complete: with a late read-back the frame
    // begun by the previous call, else this one. None when every frame begun is still on
    // its way (the first frame of a late read-back). Frames come out in the order they
    // were begun, each once; a frame that could not be drawn comes out without pixels.
    // The target stays the frame's until it comes out.
    virtual std::optional<LateFrame> renderLate(const LayerSnapshot& scene, const PixelBufferRef& target,
                                                std::uint64_t tag);
    // The frame still on its way, completed (blocks); none when there is none.
    virtual std::optional<LateFrame> finishLate() { return std::nullopt; }
    // Whether renderLate returns frames one frame late.
    virtual bool readsBackLate() const { return false; }
    virtual CompositorStats stats() const = 0;

protected:
    Compositor(int width, int height) : width_(width), height_(height) {}
    bool targetFits(const PixelBufferRef& target) const;

private:
    int width_, height_;
};

struct QTR_PLATFORM_GPU_EXPORT CompositorCreation {
    std::unique_ptr<Compositor> compositor;
    std::optional<CompositorError> error;
    std::string detail;
};

// Picks and makes a backend. The choice of `automatic` is logged once per process.
QTR_PLATFORM_GPU_EXPORT CompositorCreation makeCompositor(const CompositorOptions& options);

// Which backend `automatic` picks on this machine (probes EGL once per process).
CompositorBackend automaticCompositorBackend(bool pretendEGLMissing = false);

}  // namespace qtr::platform
