// Makers of the two backends (used by makeCompositor; tests may call them directly).
#pragma once

#include "platform/gpu/Compositor.h"
#include "platform/gpu/PlatformGpuExport.h"

namespace qtr::platform {

std::unique_ptr<Compositor> makePixmanCompositor(int width, int height);
CompositorCreation makeGLCompositor(const CompositorOptions& options);

// What EGL offers on this machine, probed once per process.
struct QTR_PLATFORM_GPU_EXPORT EGLProbe {
    bool available = false;       // libEGL loads and has a usable device or platform
    bool hardware = false;        // a device that is not a software rasteriser
    std::string detail;           // device or driver name, or why EGL is unusable
};
const EGLProbe& probeEGL();

}  // namespace qtr::platform
