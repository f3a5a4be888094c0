#include <gtest/gtest.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Store/ObservableModel.h"
#include "QTRVideo2/Store/UndoManagerReduxStore.h"

namespace qtr {
namespace {

struct Doc {
    double opacity = 1;
    int x = 0;
    friend bool operator==(const Doc&, const Doc&) = default;
    std::string description() const { return fmt::format("Doc(opacity: {}, x: {})", opacity, x); }
};

struct SetOpacity final : store::ActionOf<SetOpacity> {
    explicit SetOpacity(double v) : value(v) {}
    double value;
    std::string description() const override { return "SetOpacity"; }
};
struct MoveTo final : store::ActionOf<MoveTo> {
    explicit MoveTo(int v) : value(v) {}
    int value;
    std::string description() const override { return "MoveTo"; }
};

Doc reduce(const store::Action& a, const Doc& d) {
    Doc out = d;
    if (auto* o = store::actionAs<SetOpacity>(a)) out.opacity = o->value;
    if (auto* m = store::actionAs<MoveTo>(a)) out.x = m->value;
    return out;
}

class UndoStore : public ::testing::Test {
protected:
    void SetUp() override {
        setMainQueue(main);
        undoPosts = NotificationCenter::defaultCenter().addObserver(
            UndoManagerReduxNames::undoNotificationName, nullptr, [this](const Notification&) { ++posted; });
    }
    void TearDown() override {
        undoPosts.cancel();
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<UndoManagerReduxStore<Doc>> store = std::make_shared<UndoManagerReduxStore<Doc>>(reduce, Doc{});
    store::UndoManager um;
    rx::Cancellable undoPosts;
    int posted = 0;
};

TEST_F(UndoStore, NamedDispatchIsOneStepThatUndoAndRedoReverse) {
    std::vector<double> seen;
    auto sub = store->stateChanged.sink([&](const Doc& d) { seen.push_back(d.opacity); });
    store->dispatch(SetOpacity(0.5), &um, std::string("Change Opacity"));
    ASSERT_EQ(um.undoCount(), 1u);
    EXPECT_EQ(um.undoActionName(), "Change Opacity");
    um.undo();
    EXPECT_EQ(store->getState().opacity, 1.0);
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(posted, 0) << "posted on a later turn of the main queue";
    main->runUntilIdle();
    EXPECT_EQ(posted, 1);
    ASSERT_EQ(um.redoCount(), 1u);
    EXPECT_EQ(um.redoActionName(), "Change Opacity");
    um.redo();
    EXPECT_EQ(store->getState().opacity, 0.5);
    EXPECT_EQ(um.undoCount(), 1u);
}

TEST_F(UndoStore, EmptyNameIsNoStepButMovesTheUndoTarget) {
    testing::LogCapture log("undo", log::Level::debug);
    store->dispatch(MoveTo(5), &um, std::nullopt);
    EXPECT_EQ(um.undoCount(), 0u);
    EXPECT_EQ(log.count("Setting state to"), 0u);
    EXPECT_EQ(store->whereToUndoTo()->x, 5);
    store->dispatch(SetOpacity(0.2), &um, std::string("Fade"));
    um.undo();
    EXPECT_EQ(store->getState(), (Doc{1, 5})) << "the step returns to the state the unnamed change made";
}

TEST_F(UndoStore, ChangesWithoutAManagerAreNoStepsEvenAfterAnUndoableOne) {
    testing::LogCapture log("undo", log::Level::debug);
    store->dispatch(SetOpacity(0.5), &um, std::string("Change Opacity"));
    store->dispatch(MoveTo(3));  // no manager given: not an undo step
    store->dispatch(MoveTo(4));
    EXPECT_EQ(um.undoCount(), 1u);
    EXPECT_EQ(log.count("Setting state to: Doc(opacity: 0.5, x: 4)"), 1u);
    EXPECT_EQ(store->whereToUndoTo()->x, 4);
}

TEST_F(UndoStore, NamingWithoutAManagerWarns) {
    testing::LogCapture log("undo", log::Level::warning);
    store->setUndoActionName("Move");
    EXPECT_EQ(log.count("Tried to set undo name: Move but no undoManager"), 1u);
}

TEST_F(UndoStore, ViewModelSlicesCountsAndTracker) {
    ModelTracker::instance().reset();
    auto model = UndoableObservableViewModel<Doc>::over(store, Doc{}, std::string("Layers"));
    auto opacity = model->slice<double>(
        "Change Opacity", &um, [](const Doc& d) { return d.opacity; },
        [](const double& v) -> std::unique_ptr<store::Action> {
            if (v < 0) return nullptr;  // refused values dispatch nothing
            return std::make_unique<SetOpacity>(v);
        });
    opacity.set(-1);
    EXPECT_EQ(model->dispatchCount(), 0u);
    EXPECT_EQ(um.undoCount(), 0u);
    opacity.set(0.3);
    opacity.set(0.4);
    auto x = model->nonUndoableSlice<int>([](const Doc& d) { return d.x; },
                                          [](const int& v) { return std::make_unique<MoveTo>(v); });
    x.set(9);
    EXPECT_EQ(model->dispatchCount(), 3u);
    EXPECT_EQ(ModelTracker::instance().trackingInfo().at("Layers"), 2);
    EXPECT_EQ(opacity.get(), 0.4);
    EXPECT_EQ(x.get(), 9);
    EXPECT_EQ(um.undoCount(), 2u) << "the non-undoable edit added no step";
    um.undo();
    EXPECT_EQ(model->state(), (Doc{0.3, 0})) << "whole states: the step puts back the state before 0.4";
    store.reset();
    model->setUndoActionName("gone");  // the owner is gone: nothing happens
    x.set(1);
    EXPECT_EQ(model->dispatchCount(), 4u);
}

TEST(ObservableModelTest, EmitWhenDifferentDropsRepeats) {
    rx::PassthroughSubject<int> states;
    ObservableModel<int> model(0, states.publisher());
    int changes = 0;
    auto sub = model.objectWillChange().sink([&](const std::monostate&) { ++changes; });
    states.send(4);
    states.send(4);
    states.send(5);
    EXPECT_EQ(model.state(), 5);
    EXPECT_EQ(changes, 2);
}

TEST(ModelTrackerTest, CountsAndDumpFormat) {
    auto& tracker = ModelTracker::instance();
    tracker.reset();
    EXPECT_EQ(tracker.dumpText(), "");
    tracker.trackNamedDispatch("Layers");
    EXPECT_EQ(tracker.dumpText(), "Layers=0");
    tracker.trackNamedDispatch("Layers");
    tracker.trackNamedDispatch("Layers");
    int object = 0;
    tracker.trackModelDispatch(&object, "Model", 1);
    const auto text = tracker.dumpText();
    EXPECT_NE(text.find("Layers=2\n\rModel@0x"), std::string::npos) << text;
    tracker.reset();
}

}  // namespace
}  // namespace qtr
