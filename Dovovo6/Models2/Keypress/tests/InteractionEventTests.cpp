// Records made from tapped events: which kinds give one, which fields each kind fills, the
// time and pointer read when the record is made, and the classic modifier mask.
#include <gtest/gtest.h>

#include "Dovovo6/Models2/Keypress/InteractionEvent.h"
#include "platform/input/InputEventSource.h"

namespace dovovo {
namespace {

using qtr::platform::InputEvent;
using qtr::platform::InputEventType;
namespace Flag = qtr::platform::ModifierFlag;

// A tapped event with every field set, so a record that copies too much shows it.
InputEvent tapped(std::uint32_t type) {
    InputEvent e;
    e.type = static_cast<InputEventType>(type);
    e.xKeycode = 38;
    e.keyCode = 0;
    e.keyName = "A";
    e.characters = "A";
    e.charactersIgnoringModifiers = "a";
    e.flags = Flag::shift;
    e.isRepeat = true;
    e.button = 1;
    e.clickCount = 2;
    e.x = 10;
    e.y = 20;
    e.timestamp = 1.0;
    return e;
}

const InteractionEvent::Readings kReadings{[] { return 500.25; }, [] { return qtr::Point{300, 700}; }};

TEST(InteractionEvent, OnlyKindsOneToTwentySevenGiveARecord) {
    for (std::uint32_t type : {0u, 28u, 29u, 30u, 31u, 32u, 34u, 37u, 38u, 63u})
        EXPECT_FALSE(InteractionEvent::from(tapped(type), kReadings)) << type;
    for (std::uint32_t type = 1; type <= 27; ++type) EXPECT_TRUE(InteractionEvent::from(tapped(type), kReadings)) << type;
}

TEST(InteractionEvent, EachKindFillsItsOwnFields) {
    struct Case {
        std::uint32_t type;
        std::uint16_t keyCode;
        int button, clicks;
        std::string characters;
        bool repeat;
    };
    const std::vector<Case> cases = {
        {10, 0, 0, 0, "a", true},   // key down: key fields only
        {11, 0, 0, 0, "a", true},   // key up
        {12, 0, 0, 0, "", false},   // modifier change: neither key nor button fields
        {5, 0, 0, 0, "", false},    // pointer moved
        {22, 0, 0, 0, "", false},   // scroll wheel
        {1, 0, 0, 2, "", false},    // left button down, X button 1 = button 0
        {2, 0, 0, 2, "", false},
        {6, 0, 0, 2, "", false},    // dragged
        {27, 0, 0, 2, "", false},
    };
    for (const auto& c : cases) {
        auto r = InteractionEvent::from(tapped(c.type), kReadings);
        ASSERT_TRUE(r) << c.type;
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->keyCode, c.keyCode) << c.type;
        EXPECT_EQ(r->buttonNumber, c.button) << c.type;
        EXPECT_EQ(r->clickCount, c.clicks) << c.type;
        EXPECT_EQ(r->charactersIgnoringModifiers, c.characters) << c.type;
        EXPECT_EQ(r->isARepeat, c.repeat) << c.type;
        // Every record: the modifiers, and the time and pointer of its making (not the event's).
        EXPECT_EQ(r->modifierFlags, Flag::shift) << c.type;
        EXPECT_EQ(r->timestamp, 500.25) << c.type;
        EXPECT_EQ(r->locationInGlobal.x, 300) << c.type;
        EXPECT_EQ(r->locationInGlobal.y, 700) << c.type;
    }
    // A modifier change keeps key code 0 even when the tap names the modifier's key.
    auto shift = tapped(12);
    shift.keyCode = 56;
    EXPECT_EQ(InteractionEvent::from(shift, kReadings)->keyCode, 0);
}

TEST(InteractionEvent, ButtonNumbersCountFromTheLeftButton) {
    // X buttons: 1 left, 2 middle, 3 right, 8 and 9 the side buttons.
    const std::vector<std::pair<int, int>> buttons = {{1, 0}, {3, 1}, {2, 2}, {8, 3}, {9, 4}};
    for (auto [x, number] : buttons) {
        auto e = tapped(x == 1 ? 1 : x == 3 ? 3 : 25);
        e.button = x;
        EXPECT_EQ(InteractionEvent::from(e, kReadings)->buttonNumber, number) << x;
    }
}

TEST(InteractionEvent, ClassicModifierMask) {
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> cases = {
        {0, 0},
        {Flag::capsLock, 0},
        {Flag::numericPad | InteractionEvent::functionMask, 0},
        {Flag::command, 256},
        {Flag::shift, 512},
        {Flag::option, 2048},
        {Flag::control, 4096},
        {Flag::control | Flag::option, 6144},
        {Flag::command | Flag::shift | Flag::option | Flag::control | Flag::capsLock, 6912},
    };
    for (auto [flags, mask] : cases) EXPECT_EQ(carbonModifierFlags(flags), mask) << flags;
}

TEST(ClickCounter, PressesCloseInTimeAndPlaceMakeASeries) {
    qtr::platform::ClickCounter clicks;
    EXPECT_EQ(clicks.press(1, 10.0, 100, 100), 1);
    EXPECT_EQ(clicks.release(1), 1);
    EXPECT_EQ(clicks.press(1, 10.2, 102, 99), 2);
    EXPECT_EQ(clicks.release(1), 2);
    EXPECT_EQ(clicks.press(1, 10.5, 102, 99), 3);
    EXPECT_EQ(clicks.press(1, 11.0, 102, 99), 1);   // too late
    EXPECT_EQ(clicks.press(1, 11.1, 120, 99), 1);   // too far
    EXPECT_EQ(clicks.press(3, 11.2, 120, 99), 1);   // another button
    EXPECT_EQ(clicks.release(1), 1);                // not the last pressed button
    EXPECT_EQ(clicks.press(3, 11.3, 120, 99), 2);
    EXPECT_EQ(clicks.press(3, 11.0, 120, 99), 1);   // the clock went back: a new series
}

}  // namespace
}  // namespace dovovo
