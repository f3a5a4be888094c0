// Displays as the screen source reports them, for tests of what reads its list.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screens/ScreenSource.h"

namespace qtr::platform::testing {

// Display `id` (output "OUT-<id>") at `bounds`, whose monitor reports `serial` and `name`
// with the one model and vendor number.
inline DisplayRecord displayRecord(std::uint32_t id, X11Rect bounds, std::uint32_t serial, bool primary,
                                   std::string name = {}) {
    DisplayRecord r;
    r.displayID = id;
    r.outputName = "OUT-" + std::to_string(id);
    r.bounds = bounds;
    r.primary = primary;
    r.edid.serialNumber = serial;
    r.edid.modelNumber = 0x1234;
    r.edid.vendorNumber = 0x10AC;
    r.edid.name = std::move(name);
    return r;
}

}  // namespace qtr::platform::testing
