// Whether this machine has a GPU the compositor can run on.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/gpu/PlatformGpuExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_GPU_EXPORT MetalCapabilities {
    // True when one of the machine's EGL devices, not a software rasteriser, makes the
    // desktop OpenGL 3.3 core context the compositor draws with. False without EGL or
    // without such a device. Any thread; it makes no context current.
    static bool canRunMetal();
    // Asks `supports` about devices 0 to count - 1 in turn; the first yes is the answer
    // and no later device is asked.
    static bool anyDeviceSupports(std::size_t count, const std::function<bool(std::size_t)>& supports);
};

}  // namespace qtr::platform
