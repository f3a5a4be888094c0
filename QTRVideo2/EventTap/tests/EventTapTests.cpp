#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/EventTap/EventTap.h"

namespace qtr {
namespace {

using platform::InputEventType;

struct FakeSource final : platform::InputEventSource {
    bool available() override { return canStart; }
    bool start(std::uint64_t mask, std::string& error) override {
        ++starts;
        if (!canStart) {
            error = "refused";
            return false;
        }
        isRunning = true;
        startedMask = mask;
        return true;
    }
    void stop() override {
        if (isRunning) ++stops;
        isRunning = false;
    }
    bool running() const override { return isRunning; }
    std::uint64_t currentModifierFlags() override { return 0; }
    void emit(InputEventType type) {
        platform::InputEvent e;
        e.type = type;
        if (onEvent) onEvent(e);
    }
    bool canStart = true, isRunning = false;
    int starts = 0, stops = 0;
    std::uint64_t startedMask = 0;
};

class EventTapLifecycle : public ::testing::Test {
protected:
    void SetUp() override { setMainQueue(main); }
    void TearDown() override {
        bag.cancelAll();
        tap.reset();
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    void make() {
        tap = EventTap::make(source, [this] { return trusted; }, grants.publisher());
        tap->errorPublisher().sink([this](const EventTap::Errors& e) { errors.push_back(e); }).store(bag);
        main->runUntilIdle();
    }
    void subscribe() {
        tap->taps().sink([this](const EventTap::Event& e) { types.push_back(e.type); }).store(bag);
        main->runUntilIdle();
    }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    rx::CurrentValueSubject<bool> grants{true};
    bool trusted = true;
    std::shared_ptr<EventTap> tap;
    std::vector<EventTap::Errors> errors;
    std::vector<std::uint32_t> types;
    rx::CancellableSet bag;
};

TEST_F(EventTapLifecycle, TrustedTapReadsInputOnlyWhileSomebodyListens) {
    make();
    EXPECT_TRUE(tap->enabled());
    EXPECT_FALSE(source->running()) << "no subscriber: no display selection";
    subscribe();
    EXPECT_TRUE(source->running());
    EXPECT_EQ(source->startedMask, EventTap::normalVideoAppEvents);
    source->emit(InputEventType::keyDown);
    source->emit(InputEventType::leftMouseUp);
    EXPECT_EQ(types, (std::vector<std::uint32_t>{10, 2}));
    bag.cancelAll();
    main->runUntilIdle();
    EXPECT_FALSE(source->running()) << "last subscriber gone: selection dropped";
    EXPECT_TRUE(errors.empty());
}

TEST_F(EventTapLifecycle, UntrustedStartSendsThePermissionErrorOnce) {
    trusted = false;
    grants.send(false);
    make();
    EXPECT_FALSE(tap->enabled());
    EXPECT_EQ(errors, std::vector<EventTap::Errors>{EventTap::Errors::doNotHaveAccessibilityPermission});
    EXPECT_THROW(tap->startListeningToEvents(EventTap::normalVideoAppEvents), EventTapError);
}

TEST_F(EventTapLifecycle, FollowsWithdrawalAndNewGrantWithTheNormalMask) {
    make();
    subscribe();
    tap->stopListeningToEvents();
    tap->startListeningToEvents(CGEventTypeSet::keyDown.mask());
    main->runUntilIdle();
    EXPECT_EQ(source->startedMask, CGEventTypeSet::keyDown.mask());
    trusted = false;
    grants.send(false);
    EXPECT_FALSE(tap->enabled());
    EXPECT_FALSE(source->running());
    trusted = true;
    grants.send(true);
    EXPECT_TRUE(tap->enabled());
    EXPECT_TRUE(source->running());
    EXPECT_EQ(source->startedMask, EventTap::normalVideoAppEvents);
}

TEST_F(EventTapLifecycle, DisabledTapAndUnmaskedTypesPublishNothing) {
    make();
    subscribe();
    tap->setEnabled(false);
    source->emit(InputEventType::keyDown);
    EXPECT_TRUE(types.empty());
    tap->setEnabled(true);
    source->emit(InputEventType::scrollWheel);  // not in the normal mask
    source->emit(InputEventType::flagsChanged);
    EXPECT_EQ(types, std::vector<std::uint32_t>{12});
}

TEST_F(EventTapLifecycle, SourceThatCannotStartReportsCouldNotCreate) {
    source->canStart = false;
    make();
    EXPECT_FALSE(tap->enabled());
    // The grant's start and the direct start at creation each fail and say so.
    EXPECT_EQ(errors, std::vector<EventTap::Errors>(2, EventTap::Errors::couldNotCreateEventTap));
}

TEST_F(EventTapLifecycle, LostDisplayIsOneErrorOnThePublisher) {
    make();
    subscribe();
    source->onConnectionLost("gone");
    source->onConnectionLost("still gone");  // a reconnection that failed
    EXPECT_EQ(errors, std::vector<EventTap::Errors>{EventTap::Errors::connectionLost});
    // Input from the reconnected display, then a new loss: said again.
    source->emit(InputEventType::keyDown);
    source->onConnectionLost("gone again");
    EXPECT_EQ(errors, std::vector<EventTap::Errors>(2, EventTap::Errors::connectionLost));
}

TEST(EventConversion, CompactValueCarriesFlagsAndGlobalPosition) {
    auto e = std::make_shared<platform::InputEvent>();
    e->type = InputEventType::rightMouseDown;
    e->flags = platform::ModifierFlag::shift;
    e->x = 300;
    e->y = 200;
    const auto compact = EventTap::Event(e, 3).asEventTapEvent(1080);
    EXPECT_TRUE(compact.isClick());
    EXPECT_EQ(compact.modifierFlags, EventTapEvent::shift);
    EXPECT_EQ(compact.location, Point(300, 880));
}

TEST(CGEventTypeSetTest, MasksAndAlgebra) {
    EXPECT_TRUE(CGEventTypeSet::ofType(64).isEmpty());
    EXPECT_TRUE(CGEventTypeSet::ofType(kCGEventTapDisabledByTimeout).isEmpty());
    const CGEventTypeSet keys{CGEventTypeSet::keyDown, CGEventTypeSet::keyUp};
    EXPECT_EQ(keys.mask(), 3072u);
    EXPECT_FALSE(keys.bitwiseAnd(CGEventTypeSet::leftMouseDown));
    EXPECT_TRUE(keys.bitwiseAnd(CGEventTypeSet::keyUp));
    const CGEventTypeSet normal{CGEventTypeSet::keyDown, CGEventTypeSet::keyUp, CGEventTypeSet::flagsChanged,
                                CGEventTypeSet::leftMouseDown, CGEventTypeSet::leftMouseUp,
                                CGEventTypeSet::rightMouseDown, CGEventTypeSet::rightMouseUp,
                                CGEventTypeSet::otherMouseDown, CGEventTypeSet::otherMouseUp};
    EXPECT_EQ(normal.mask(), 0x6001C1Eu);
    CGEventTypeSet s;
    EXPECT_TRUE(s.insert(CGEventTypeSet::keyDown));
    EXPECT_FALSE(s.insert(CGEventTypeSet::keyDown));
    EXPECT_EQ(s.remove(CGEventTypeSet::keyUp), std::nullopt);
    EXPECT_EQ(s.remove(CGEventTypeSet::keyDown), CGEventTypeSet::keyDown);
    EXPECT_TRUE(keys.isSuperset(CGEventTypeSet::keyUp));
    EXPECT_EQ(keys.subtracting(CGEventTypeSet::keyUp), CGEventTypeSet::keyDown);
    EXPECT_EQ(keys.symmetricDifference(CGEventTypeSet{CGEventTypeSet::keyUp, CGEventTypeSet::flagsChanged}).mask(),
              1024u | 4096u);
}

TEST(EventPredicates, ReadTheEventTypeAndTheGlobalModifiers) {
    std::uint64_t held = 0;
    auto saved = EventTap::globalModifierFlags;
    EventTap::globalModifierFlags = [&] { return held; };
    auto ev = [](InputEventType t) {
        auto e = std::make_shared<platform::InputEvent>();
        e->type = t;
        return EventTap::Event(e, 0);  // the stored type is not what the predicates read
    };
    struct Case {
        InputEventType type;
        std::uint64_t held;
        bool click, left, flags, key, control, zoom;
    };
    for (const Case& c : {
             Case{InputEventType::leftMouseDown, 0, true, true, false, false, false, false},
             Case{InputEventType::rightMouseDown, 0, true, false, false, false, false, false},
             Case{InputEventType::leftMouseUp, 0, false, false, false, false, false, false},
             Case{InputEventType::keyDown, platform::ModifierFlag::option | platform::ModifierFlag::control, false,
                  false, false, true, false, false},
             Case{InputEventType::flagsChanged, platform::ModifierFlag::option, false, false, true, true, false, true},
             Case{InputEventType::flagsChanged, platform::ModifierFlag::option | platform::ModifierFlag::control,
                  false, false, true, true, true, true},
         }) {
        held = c.held;
        const auto e = ev(c.type);
        EXPECT_EQ(e.isClick(), c.click);
        EXPECT_EQ(e.isLeftClick(), c.left);
        EXPECT_EQ(e.isFlagsChange(), c.flags);
        EXPECT_EQ(e.isKeyEvent(), c.key);
        EXPECT_EQ(e.isControlKeyHeldDown(), c.control);
        EXPECT_EQ(e.isZoomHeldDown(), c.zoom);
    }
    EventTap::globalModifierFlags = saved;
}

}  // namespace
}  // namespace qtr
