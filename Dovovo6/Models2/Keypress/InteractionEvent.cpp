#include "Dovovo6/Models2/Keypress/InteractionEvent.h"

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Timing/HostTime.h"
#include "platform/input/InputEventSource.h"

namespace dovovo {

bool InteractionEvent::isMouseButtonType(std::uint32_t type) {
    switch (type) {
        case 1: case 2: case 3: case 4: case 6: case 7: case 25: case 26: case 27: return true;
        default: return false;
    }
}

namespace {
// X buttons 1 left, 2 middle, 3 right, 4-7 wheel, 8 and up extra buttons; numbered here
// 0 left, 1 right, 2 middle, then 3, 4, ... for the extra buttons.
int buttonNumberOf(int xButton) {
    switch (xButton) {
        case 1: return 0;
        case 2: return 2;
        case 3: return 1;
        default: return xButton >= 8 ? xButton - 5 : 0;
    }
}
}  // namespace

InteractionEvent::Readings InteractionEvent::Readings::live() {
    return {[] { return qtr::QTRTimeUtils::qtr_host_time_in_seconds(); },
            [] {
                double x = 0, y = 0;
                if (!qtr::platform::displayPointerLocation(x, y)) return qtr::Point{};
                return qtr::toQuad1(qtr::Rect{qtr::Point{x, y}, qtr::Size{0, 0}}).origin;
            }};
}

std::optional<InteractionEvent> InteractionEvent::from(const qtr::platform::InputEvent& event) {
    return from(event, Readings::live());
}

std::optional<InteractionEvent> InteractionEvent::from(const qtr::platform::InputEvent& event,
                                                       const Readings& readings) {
    const auto type = static_cast<std::uint32_t>(event.type);
    if (type < 1 || type > 27) return std::nullopt;
    InteractionEvent e;
    if (isMouseButtonType(type)) {
        e.clickCount = event.clickCount;
        e.buttonNumber = buttonNumberOf(event.button);
    }
    if (type == keyDown || type == keyUp) {
        e.keyCode = event.keyCode;
        e.charactersIgnoringModifiers = event.charactersIgnoringModifiers;
        e.isARepeat = event.isRepeat;
    }
    e.type = type;
    e.modifierFlags = event.flags & deviceIndependentMask;
    e.timestamp = readings.hostSeconds ? readings.hostSeconds() : 0;
    e.locationInGlobal = readings.mouseLocation ? readings.mouseLocation() : qtr::Point{};
    return e;
}

std::uint32_t carbonModifierFlags(std::uint64_t flags) {
    std::uint32_t m = 0;
    if (flags & InteractionEvent::commandMask) m |= 256;
    if (flags & InteractionEvent::shiftMask) m |= 512;
    if (flags & InteractionEvent::optionMask) m |= 2048;
    if (flags & InteractionEvent::controlMask) m |= 4096;
    return m;
}

}  // namespace dovovo
