#include "Dovovo6/Models2/Keypress/InteractionEvent.h"

#include "platform/input/InputEventSource.h"

namespace dovovo {

std::optional<InteractionEvent> InteractionEvent::from(const qtr::platform::InputEvent& event) {
    const auto type = static_cast<std::uint32_t>(event.type);
    if (type < 1 || type > 27) return std::nullopt;
    InteractionEvent e;
    e.type = type;
    e.keyCode = event.keyCode;
    e.timestamp = event.timestamp;
    e.charactersIgnoringModifiers = event.charactersIgnoringModifiers;
    e.modifierFlags = event.flags & deviceIndependentMask;
    e.isARepeat = event.isRepeat;
    return e;
}

}  // namespace dovovo
