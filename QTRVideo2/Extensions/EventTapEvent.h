// One global input event as the event tap delivers it: its event type number (1 left mouse
// down, 3 right mouse down, 10 key down, 11 key up, 12 modifier flags changed, ...), the
// modifier flags held (shift 0x20000, control 0x40000, option 0x80000, command 0x100000)
// and the pointer position in global points (origin bottom left of the main display).
#pragma once

#include <cstdint>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT EventTapEvent {
    enum Type : std::uint32_t { leftMouseDown = 1, rightMouseDown = 3, keyDown = 10, keyUp = 11, flagsChanged = 12 };
    enum Flags : std::uint64_t { shift = 0x20000, control = 0x40000, option = 0x80000, command = 0x100000 };

    std::uint32_t type = 0;
    std::uint64_t modifierFlags = 0;
    Point location{0, 0};

    bool isClick() const { return type == leftMouseDown || type == rightMouseDown; }
    bool isLeftClick() const { return type == leftMouseDown; }
    bool isFlagsChange() const { return type == flagsChanged; }
    bool isControlKeyHeldDown() const { return isFlagsChange() && (modifierFlags & control); }
    // The option key is the zoom key.
    bool isZoomHeldDown() const { return isFlagsChange() && (modifierFlags & option); }
    // Whether the type is in the 64-bit event-type mask.
    bool isIn(std::uint64_t typeMask) const { return type < 64 && (typeMask & (std::uint64_t{1} << type)); }
    static constexpr std::uint64_t mask(Type t) { return std::uint64_t{1} << t; }
};

}  // namespace qtr
