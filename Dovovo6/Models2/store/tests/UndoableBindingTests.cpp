#include <gtest/gtest.h>

#include "Dovovo6/Models2/store/UndoableBinding.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Capture2/V2Logging.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

struct SetTo final : ActionOf<SetTo>, UndoableAction {
    int value = 0;
    explicit SetTo(int v) : value(v) {}
    std::string description() const override { return "SetTo(" + std::to_string(value) + ")"; }
};

Counter reduce(const Action& action, const Counter& state) {
    Counter next = countReducer(action, state);
    if (auto* set = actionAs<SetTo>(action)) next.value = set->value;
    return next;
}

// The binding's own lines (the undo logger also carries the store's).
std::vector<std::string> lifecycleLines(const qtr::testing::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
        if (line.starts_with("onLifecycle") || line.starts_with("Begin undo group") || line.starts_with("End undo group"))
            out.push_back(line);
    return out;
}

class BindingTest : public ::testing::Test {
protected:
    MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    UndoableStore<Counter> store{reduce, Counter{}};
    int dispatched = 0;
    qtr::rx::Cancellable counting;

    void SetUp() override {
        store.setUndoManager(undo);
        counting = store.stateChanged.publisher().sink([this](const Counter&) { ++dispatched; });
    }
    MappingWithAction<Counter, int> valueMapping() {
        return {[](const Counter& c) { return c.value; },
                [](const int& v) -> std::unique_ptr<Action> { return std::make_unique<SetTo>(v); }};
    }
    // Runs `f` as a main-queue job and then everything it queued.
    template <class F>
    void onMain(F f) { main.onMain(std::move(f)); }
};

}  // namespace

TEST_F(BindingTest, ValueStartsFromTheStoreAndFollowsItOnALaterTurn) {
    onMain([&] { store.dispatch(SetTo(7)); });
    UndoableBinding<Counter, int> binding(store, "Change Value", valueMapping());
    EXPECT_EQ(binding.value(), 7);
    std::vector<int> seen;
    auto sub = binding.valuePublisher().sink([&](const int& v) { seen.push_back(v); });
    onMain([&] {
        binding.valueChanged(9);
        EXPECT_EQ(binding.value(), 7);  // not during the dispatch
    });
    EXPECT_EQ(binding.value(), 9);
    onMain([&] { store.dispatch(Note("unrelated")); });  // maps to the value shown: no assignment
    EXPECT_EQ(seen, (std::vector<int>{7, 9}));
    EXPECT_FALSE(undo->canUndo());  // valueChanged alone records no step
}

TEST_F(BindingTest, ADragOfFiftyTicksIsOneStepThatUndoesToTheStart) {
    onMain([&] { store.dispatch(SetTo(20)); });
    UndoableBinding<Counter, int> binding(store, "Change Value", valueMapping());
    onMain([&] {
        dispatched = 0;
        binding.editingChanged(true);
        for (int i = 1; i <= 50; ++i) binding.valueChanged(20 + i);
        binding.editingChanged(false);
    });
    EXPECT_EQ(store.getState().value, 70);
    EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Change Value"});
    EXPECT_EQ(binding.value(), 70);
    onMain([&] { undo->undo(); });
    EXPECT_EQ(store.getState().value, 20);
    EXPECT_EQ(binding.value(), 20);
}

TEST_F(BindingTest, ASecondStartKeepsTheFirstTokenAndAnEndWithoutStartOnlyLogs) {
    UndoableBinding<Counter, int> binding(store, "Change Value", valueMapping());
    qtr::testing::LogCapture log(qtr::V2Logging::undo());
    onMain([&] {
        binding.editingChanged(false);  // idle: its first line only
        EXPECT_EQ(lifecycleLines(log), std::vector<std::string>{"onLifecycle - isStarting: false"});
        binding.editingChanged(true);
        binding.valueChanged(3);
        binding.editingChanged(true);
        binding.valueChanged(5);
        binding.editingChanged(false);
    });
    EXPECT_EQ(lifecycleLines(log), (std::vector<std::string>{"onLifecycle - isStarting: false", "onLifecycle - isStarting: true",
                                                     "Begin undo group for action: Change Value",
                                                     "onLifecycle - isStarting: true", "onLifecycle - isStarting: false",
                                                     "End undo group for action: Change Value"}));
    EXPECT_EQ(undo->undoNames().size(), 1u);
    onMain([&] { undo->undo(); });
    EXPECT_EQ(store.getState().value, 0);
}

TEST_F(BindingTest, SetValueOfTheValueShownDoesNothingAndADifferentOneIsOneStep) {
    UndoableBinding<Counter, int> binding(store, "Change Value", valueMapping());
    auto discrete = binding.discreteBinding();
    onMain([&] {
        dispatched = 0;
        discrete.set(0);
        binding.setValue(0);
    });
    EXPECT_EQ(dispatched, 0);
    EXPECT_FALSE(undo->canUndo());
    onMain([&] { discrete.set(4); });
    EXPECT_EQ(discrete.get(), 4);
    EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Change Value"});
}

TEST_F(BindingTest, ADiscreteWriteDuringADragClosesTheDragsStep) {
    onMain([&] { store.dispatch(SetTo(1)); });
    UndoableBinding<Counter, int> binding(store, "Change Value", valueMapping());
    onMain([&] {
        binding.editingChanged(true);
        binding.valueChanged(2);
        binding.setValue(3);
        EXPECT_FALSE(binding.isEditing());
        binding.editingChanged(false);  // the drag's own end: nothing more
    });
    EXPECT_EQ(undo->undoNames().size(), 1u);
    onMain([&] { undo->undo(); });
    EXPECT_EQ(store.getState().value, 1);
}

TEST_F(BindingTest, ABindingReleasedMidDragRecordsTheStepOfWhatItDispatched) {
    onMain([&] { store.dispatch(SetTo(10)); });
    onMain([&] {
        auto binding = std::make_unique<UndoableBinding<Counter, int>>(store, "Change Value", valueMapping());
        binding->editingChanged(true);
        binding->valueChanged(11);
        binding->valueChanged(12);
        binding.reset();  // the panel is rebuilt while the pointer is down
    });
    EXPECT_EQ(store.getState().value, 12);
    EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Change Value"});
    onMain([&] { undo->undo(); });
    EXPECT_EQ(store.getState().value, 10);
}

TEST_F(BindingTest, AReleasedBindingIgnoresStatesStillQueuedForIt) {
    auto binding = std::make_unique<UndoableBinding<Counter, int>>(store, "Change Value", valueMapping());
    onMain([&] {
        store.dispatch(SetTo(5));  // its delivery is queued
        binding.reset();
    });  // and runs against nothing
    EXPECT_EQ(store.getState().value, 5);
}

TEST_F(BindingTest, AnActionCreatorWithoutActionSendsNothing) {
    UndoableBinding<Counter, int> binding(store, "Change Value",
                                          {[](const Counter& c) { return c.value; },
                                           [](const int&) -> std::unique_ptr<Action> { return nullptr; }});
    onMain([&] {
        dispatched = 0;
        binding.valueChanged(3);
    });
    EXPECT_EQ(dispatched, 0);
}

TEST_F(BindingTest, AConstantBindingKeepsItsValueAndTouchesNoStore) {
    auto constant = UndoableBinding<Counter, int>::constant(42);
    onMain([&] {
        dispatched = 0;
        constant->setValue(7);
        constant->editingChanged(true);
        constant->valueChanged(8);
        constant->editingChanged(false);
    });
    EXPECT_EQ(constant->value(), 42);
    EXPECT_TRUE(constant->isConstant());
    EXPECT_EQ(dispatched, 0);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(BindingTest, PlainBindingsDispatchEveryWriteAndStepOnlyWithAName) {
    auto make = [](const int& v) -> std::unique_ptr<Action> { return std::make_unique<SetTo>(v); };
    auto named = undoableBindingFromMappingToAction<Counter, int>(
        store, [](const Counter& c) { return c.value; }, make, std::string("Set Value"));
    auto unnamed = undoableBindingFromMappingToAction<Counter, int>(
        store, [](const Counter& c) { return c.value; }, make);
    onMain([&] {
        dispatched = 0;
        unnamed.set(3);
        EXPECT_FALSE(undo->canUndo());
        named.set(6);
        named.set(6);
    });
    EXPECT_EQ(named.get(), 6);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Set Value", "Set Value"}));
}

TEST_F(BindingTest, APlainBindingWithoutActionWarnsAndChangesNothing) {
    auto none = undoableBindingFromMappingToAction<Counter, int>(
        store, [](const Counter& c) { return c.value; }, [](const int&) -> std::unique_ptr<Action> { return nullptr; },
        std::nullopt, "Counter.value");
    qtr::testing::LogCapture log(qtr::Shared2::app());
    onMain([&] {
        dispatched = 0;
        none.set(1);
    });
    EXPECT_EQ(dispatched, 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"** NO DISPATCH SENT for action (undo name: None). The binding for "
                                                    "mapping: Counter.value did not return an action."});
}
