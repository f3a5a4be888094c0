// One keyboard or pointer event as the keypress pipeline reads it, made from a tapped event
// of types 1 to 27 (others give none): the event-type number (1/2 left button down/up, 3/4
// right, 25/26 other, 6/7/27 dragged, 10 key down, 11 key up, 12 modifier change, 22 scroll
// wheel, ...), and per kind:
//   key down/up:     the virtual key code, the key's unmodified text, the repeat flag;
//   button events:   the button number (0 left, 1 right, 2 middle, ...) and click count;
//   every record:    the modifier mask, the host time and the pointer position, both read
//                    when the record is made (not the event's own).
// Other fields keep their zero values (a modifier change has key code 0 and no text).
// Modifier bits: Shift 1<<17, Control 1<<18, Option (Alt) 1<<19, Command (Super) 1<<20,
// Function 1<<23.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace qtr::platform {
struct InputEvent;
}

namespace dovovo {

struct DOVOVO6_EXPORT InteractionEvent {
    static constexpr std::uint32_t keyDown = 10, keyUp = 11, flagsChanged = 12;
    static constexpr std::uint64_t shiftMask = 1ull << 17, controlMask = 1ull << 18, optionMask = 1ull << 19,
                                   commandMask = 1ull << 20, functionMask = 1ull << 23;
    static constexpr std::uint64_t deviceIndependentMask = shiftMask | controlMask | optionMask | commandMask | functionMask;

    std::uint32_t type = 0;
    std::uint16_t keyCode = 0;
    double timestamp = 0;
    std::string charactersIgnoringModifiers;
    std::uint64_t modifierFlags = 0;
    bool isARepeat = false;
    int buttonNumber = 0;
    int clickCount = 0;
    // Global points: origin at the bottom left of the main display, y up.
    qtr::Point locationInGlobal;

    bool isKeyEvent() const { return type == keyDown || type == keyUp || type == flagsChanged; }
    static bool isMouseButtonType(std::uint32_t type);

    // What a record reads when it is made. Default: the host clock and the pointer now.
    struct Readings {
        std::function<double()> hostSeconds;
        std::function<qtr::Point()> mouseLocation;
        static Readings live();
    };
    // From a tapped event; nothing for types outside 1…27.
    static std::optional<InteractionEvent> from(const qtr::platform::InputEvent& event);
    static std::optional<InteractionEvent> from(const qtr::platform::InputEvent& event, const Readings& readings);
};

// The classic modifier mask of modifier bits: Command 256, Shift 512, Option 2048, Control
// 4096; caps lock, function and the numeric pad add nothing.
DOVOVO6_EXPORT std::uint32_t carbonModifierFlags(std::uint64_t modifierFlags);

}  // namespace dovovo
