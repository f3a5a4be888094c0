#include <gtest/gtest.h>

#include <thread>

#include "Dovovo6/Models2/store/UndoableStore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;
using CounterUndoStore = UndoableStore<Counter>;

namespace {

struct Renderer final : UndoStateParticipant {
    std::string id = "rfp-A";
    std::string layout = "L0";
    std::string participantID() const override { return id; }
    ParticipantStateMap participantUndoState() const override { return {{"layout", layout}}; }
    void restoreParticipantUndoState(const ParticipantStateMap& s) override {
        if (auto it = s.find("layout"); it != s.end()) layout = it->second;
    }
};

class UndoableStoreTest : public ::testing::Test {
protected:
    MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    // Notes are not undoable; additions are.
    CounterUndoStore store{[](const Action& a) { return actionAs<UndoableAction>(a) != nullptr; }, countReducer,
                           Counter{}};
    void SetUp() override { store.setUndoManager(undo); }
};

}  // namespace

TEST_F(UndoableStoreTest, OneStepChangeUndoesAndRedoesIndefinitely) {
    std::vector<std::pair<bool, bool>> flags;
    auto sub = store.stateChangedWithUndo.sink([&](const auto& s) { flags.emplace_back(s.isUndo, s.isRedo); });
    int performed = 0;
    auto sub2 = store.undoRedoPerformed().sink([&](const Counter&) { ++performed; });
    main.onMain([&] {
        auto token = store.createUndoToken();
        Add add(5);
        store.performUndoableDispatch(&add, "Add Five", token);
        EXPECT_EQ(store.getState().value, 5);
        EXPECT_EQ(store.getState().number, 2);  // one for the token, one for the action
        const Counter after = store.getState();
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Add Five"});
        for (int round = 0; round < 3; ++round) {
            undo->undo();
            EXPECT_EQ(store.getState().value, 0);
            EXPECT_EQ(store.getState().number, token.state.number);
            EXPECT_EQ(undo->redoActionName(), "Add Five");
            EXPECT_FALSE(undo->canUndo());
            undo->redo();
            EXPECT_EQ(store.getState().value, after.value);
            EXPECT_EQ(store.getState().number, after.number);
            EXPECT_EQ(undo->undoActionName(), "Add Five");
            EXPECT_FALSE(undo->canRedo());
        }
    });
    EXPECT_EQ(performed, 6);
    ASSERT_EQ(flags.size(), 7u);
    EXPECT_EQ(flags[0], std::make_pair(false, false));
    EXPECT_EQ(flags[1], std::make_pair(true, false));
    EXPECT_EQ(flags[2], std::make_pair(true, true));
}

TEST_F(UndoableStoreTest, GestureIsOneStepAndItsUndoReturnsNonUndoableChangesToo) {
    main.onMain([&] {
        const auto before = store.stateCount();
        auto token = store.dispatchBeginUndoGroup();
        EXPECT_EQ(store.stateCount(), before + 1);  // the token is published
        store.dispatch(Add(1));
        store.dispatch(Note("discovered"));
        store.dispatch(Add(2));
        EXPECT_FALSE(undo->canUndo());
        store.dispatchEndUndoGroup("Drag", token);
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Drag"});
        undo->undo();
        EXPECT_EQ(store.getState(), token.state);
        undo->redo();
        EXPECT_EQ(store.getState().value, 3);
    });
}

TEST_F(UndoableStoreTest, RejectedActionIsDispatchedWithoutAStep) {
    main.onMain([&] {
        auto token = store.createUndoToken();
        Note note("x");
        store.performUndoableDispatch(&note, "Note", token);
        EXPECT_FALSE(undo->canUndo());
    });
}

TEST_F(UndoableStoreTest, TokenNotIssuedByThisStoreSinceTheLastClearIsRefused) {
    qtr::testing::LogCapture log(storelog::undo(), qtr::log::Level::warning);
    main.onMain([&] {
        // A token as read back from an older file: a state this store never handed out.
        auto foreign = CounterUndoStore::UndoToken::fromJSON(
            nlohmann::ordered_json::parse(R"({"state":{"number":40,"value":-7},"userPayload":""})"));
        store.dispatch(Add(9));
        store.dispatchEndUndoGroup("Old Step", foreign);
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(store.getState().value, 9);

        // A token of this run, once the history is cleared, is refused as well.
        auto mine = store.createUndoToken();
        store.clearUndoHistory();
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Stale", mine);
        EXPECT_FALSE(undo->canUndo());

        // A token of this run that went through its coded form is accepted.
        auto fresh = store.createUndoToken();
        auto back = CounterUndoStore::UndoToken::fromJSON(fresh.toJSON());
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Fresh", back);
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Fresh"});
    });
    EXPECT_EQ(log.count(qtr::log::Level::warning), 2u);
}

// The store remembers a bounded number of tokens, the newest: one handed out thousands of
// tokens ago is refused, the newest is taken.
TEST_F(UndoableStoreTest, OnlyTheNewestTokensAreRemembered) {
    main.onMain([&] {
        auto oldest = store.createUndoToken();
        for (int i = 0; i < 5000; ++i) store.createUndoToken();
        auto newest = store.createUndoToken();
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Newest", newest);
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Newest"});
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Oldest", oldest);
        EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Newest"}) << "forgotten after thousands of newer ones";
    });
}

// A token handed out and given back in memory is known without coding the state again; its
// copy is known too, another store's token is not.
TEST_F(UndoableStoreTest, ATokenOfThisStoreIsCheckedWithoutCodingItsState) {
    main.onMain([&] {
        auto token = store.createUndoToken();
        const auto copy = token;
        const int before = Counter::codings.load();
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Add", token);
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Again", copy);
        EXPECT_EQ(Counter::codings.load(), before);
        EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Add", "Again"}));

        CounterUndoStore other{countReducer, Counter{}};
        auto theirs = other.createUndoToken();
        store.dispatch(Add(1));
        store.dispatchEndUndoGroup("Theirs", theirs);
        EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Add", "Again"}));
    });
}

TEST_F(UndoableStoreTest, DispatchOffTheMainThreadIsRefused) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    std::thread([&] { store.dispatch(Add(1)); }).join();
    EXPECT_EQ(store.getState().value, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("you MUST call state change from them main thread! "), std::string::npos);
    EXPECT_NE(log.lines()[0].find("UndoableStoreTests.cpp:"), std::string::npos);
}

TEST_F(UndoableStoreTest, ParticipantsAreSavedWithTokensAndRestoredOnUndo) {
    auto renderer = std::make_shared<Renderer>();
    main.onMain([&] {
        store.registerForUndoStateStorage(renderer);
        store.registerForUndoStateStorage(renderer);
        EXPECT_EQ(store.participantCount(), 1u);
        auto token = store.createUndoToken();
        renderer->layout = "L1";
        Add add(1);
        store.performUndoableDispatch(&add, "Move", token);
        undo->undo();
        EXPECT_EQ(renderer->layout, "L0");
        // An entry for a participant no longer registered is skipped.
        store.deregisterUndoParticipantHavingID("rfp-A");
        renderer->layout = "L2";
        undo->redo();
        EXPECT_EQ(renderer->layout, "L2");
    });
}

TEST_F(UndoableStoreTest, NoUndoManagerRegistersNothingAndWarnsOnNaming) {
    qtr::testing::LogCapture log(storelog::undo(), qtr::log::Level::warning);
    main.onMain([&] {
        store.setUndoManager(nullptr);
        auto token = store.createUndoToken();
        Add add(1);
        store.performUndoableDispatch(&add, "Add", token);
        EXPECT_EQ(log.lines().size(), 0u);
        store.setUndoActionName("Name");
    });
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Tried to set undo name: Name but no undoManager");
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(UndoableStoreTest, UndoRunOffTheMainThreadLandsOnALaterMainTurn) {
    main.onMain([&] {
        auto token = store.createUndoToken();
        Add add(4);
        store.performUndoableDispatch(&add, "Add", token);
    });
    std::thread([&] { undo->undo(); }).join();
    EXPECT_EQ(store.getState().value, 4);
    main.queue().runUntilIdle();
    EXPECT_EQ(store.getState().value, 0);
}

TEST(UndoManagerTest, GroupsCollectRegistrationsAndNewWorkClearsRedo) {
    UndoManager m;
    std::vector<std::string> ran;
    m.beginUndoGrouping();
    m.registerUndo(nullptr, [&] { ran.push_back("a"); });
    m.registerUndo(nullptr, [&] { ran.push_back("b"); });
    m.setActionName("Both");
    m.endUndoGrouping();
    m.registerUndo(nullptr, [&] { ran.push_back("c"); });
    m.setActionName("Single");
    EXPECT_EQ(m.undoNames(), (std::vector<std::string>{"Both", "Single"}));
    m.undo();
    m.undo();
    EXPECT_EQ(ran, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(m.canRedo());  // handlers registered no inverse
    m.registerUndo(nullptr, [] {});
    m.removeAllActions();
    EXPECT_FALSE(m.canUndo());
}
