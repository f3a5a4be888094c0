// The one identity of a RandR monitor, shared by the screen list, the capture session and
// everything that stores a display. A monitor with an output is its first output's id (what
// stored presets hold); one without (a wide screen split by hand, a virtual server) is its
// name atom, tagged so that it never equals an output id: both are 29-bit values of the
// server, and a monitor named after an output shares that output's low numbers.
#pragma once

#include <cstdint>

namespace qtr::platform::x11 {

inline constexpr std::uint32_t outputlessMonitorTag = 0x40000000u;

// `outputCount` and `firstOutput` as the monitor lists them; `nameAtom` its name.
constexpr std::uint32_t monitorDisplayID(int outputCount, std::uint32_t firstOutput, std::uint32_t nameAtom) {
    return outputCount > 0 ? firstOutput : (outputlessMonitorTag | nameAtom);
}

}  // namespace qtr::platform::x11
