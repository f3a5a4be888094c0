// One keyboard or pointer event as the keypress pipeline reads it: the platform's event-type
// number (10 key down, 11 key up, 12 modifier change, others pointer events), the virtual
// key code, the host time in seconds, the key's unmodified text, the modifier mask and the
// repeat flag. Modifier bits: Shift 1<<17, Control 1<<18, Option (Alt) 1<<19, Command
// (Super) 1<<20, Function 1<<23.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qtr::platform {
struct InputEvent;
}

namespace dovovo {

struct InteractionEvent {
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

    bool isKeyEvent() const { return type == keyDown || type == keyUp || type == flagsChanged; }

    // From a tapped event; nothing for types outside 1…27. The timestamp is the tap's.
    static std::optional<InteractionEvent> from(const qtr::platform::InputEvent& event);
};

}  // namespace dovovo
