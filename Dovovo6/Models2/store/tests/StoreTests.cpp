#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Dovovo6/Extensions/ArrayExtensions.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;
using CounterStore = Store<Counter>;

namespace {

// A middleware that writes its name, then passes the action on.
CounterStore::Middleware tracing(std::string name, std::vector<std::string>& trail) {
    return [name, &trail](DispatchFunction, CounterStore::GetState) {
        return [name, &trail](DispatchFunction next) -> DispatchFunction {
            return [name, &trail, next](const Action& action) {
                trail.push_back(name + ":" + action.description());
                next(action);
            };
        };
    };
}

Counter tracingReducer(std::vector<std::string>& trail, const Action& a, const Counter& s) {
    trail.push_back("reduce:" + a.description());
    return countReducer(a, s);
}

}  // namespace

TEST(Store, MiddlewaresRunInOrderBeforeTheReducer) {
    std::vector<std::string> trail;
    CounterStore store([&](const Action& a, const Counter& s) { return tracingReducer(trail, a, s); }, Counter{},
                       {tracing("A", trail), tracing("B", trail), tracing("C", trail)});
    std::vector<int> seen;
    auto sub = store.stateChanged.sink([&](const Counter& c) { seen.push_back(c.value); });
    store.dispatch(Add(2));
    EXPECT_EQ(trail, (std::vector<std::string>{"A:Add(2)", "B:Add(2)", "C:Add(2)", "reduce:Add(2)"}));
    EXPECT_EQ(seen, std::vector<int>{2});
    EXPECT_EQ(store.stateCount(), 1);
}

TEST(Store, MiddlewareThatDropsStopsTheActionAndOneThatDispatchesReentersFromTheFirst) {
    std::vector<std::string> trail;
    CounterStore::Middleware dropNotes = [&](DispatchFunction dispatch, CounterStore::GetState) {
        return [&, dispatch](DispatchFunction next) -> DispatchFunction {
            return [&, dispatch, next](const Action& action) {
                if (auto* note = actionAs<Note>(action)) {
                    if (note->text == "bump") dispatch(Add(10));
                    return;  // notes never reach the reducer
                }
                next(action);
            };
        };
    };
    CounterStore store([&](const Action& a, const Counter& s) { return tracingReducer(trail, a, s); }, Counter{},
                       {tracing("A", trail), dropNotes});
    store.dispatch(Note("quiet"));
    EXPECT_EQ(store.stateCount(), 0);
    EXPECT_EQ(store.getState().value, 0);
    store.dispatch(Note("bump"));
    EXPECT_EQ(trail, (std::vector<std::string>{"A:Note(quiet)", "A:Note(bump)", "A:Add(10)", "reduce:Add(10)"}));
    EXPECT_EQ(store.getState().value, 10);

    // A new list applies to the very next dispatch.
    trail.clear();
    store.setMiddleware({tracing("Z", trail)});
    store.dispatch(Note("quiet"));
    EXPECT_EQ(trail, (std::vector<std::string>{"Z:Note(quiet)", "reduce:Note(quiet)"}));
}

TEST(Store, DispatchFromInsideAReductionIsRefusedAndTheStateStaysAsTheOuterReductionMakesIt) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    CounterStore* self = nullptr;
    CounterStore store(
        [&](const Action& a, const Counter& s) {
            if (actionAs<Add>(a) && self) self->dispatch(Add(100));  // refused
            return countReducer(a, s);
        },
        Counter{});
    self = &store;
    store.dispatch(Add(1));
    EXPECT_EQ(store.getState().value, 1);
    EXPECT_EQ(store.stateCount(), 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Redux:ConcurrentMutationError- Action has been dispatched while a previous action "
                                  "is being processed."),
              std::string::npos);
    EXPECT_NE(log.lines()[0].find("Action: Add(100)"), std::string::npos);
    // The guard is released: the next dispatch goes through.
    self = nullptr;
    store.dispatch(Add(1));
    EXPECT_EQ(store.getState().value, 2);
}

TEST(Store, SubscriberMayDispatchAndTheInnerStateIsPublishedFirst) {
    CounterStore store(countReducer, Counter{});
    std::vector<std::string> events;
    auto s1 = store.stateChanged.sink([&](const Counter& c) {
        events.push_back("state " + std::to_string(c.value));
        if (c.value == 1) store.dispatch(Add(1));
    });
    auto s2 = store.stateChangeCount.sink([&](std::int64_t n) { events.push_back("count " + std::to_string(n)); });
    store.dispatch(Add(1));
    EXPECT_EQ(events, (std::vector<std::string>{"state 1", "state 2", "count 1", "count 2"}));
    EXPECT_EQ(store.getState().value, 2);
}

TEST(Store, ChainClosuresDoNothingOnceTheStoreIsGone) {
    DispatchFunction kept;
    CounterStore::GetState keptGet;
    {
        CounterStore store(countReducer, Counter{},
                           {[&](DispatchFunction d, CounterStore::GetState g) {
                               kept = d;
                               keptGet = g;
                               return [](DispatchFunction next) { return next; };
                           }});
        store.dispatch(Add(3));
        ASSERT_TRUE(keptGet().has_value());
        EXPECT_EQ(keptGet()->value, 3);
    }
    kept(Add(1));  // no crash, nothing happens
    EXPECT_FALSE(keptGet().has_value());
}

TEST(Store, StoreWithoutStateRefusesReductionsInsteadOfCrashing) {
    CounterStore store(countReducer, std::nullopt);
    EXPECT_FALSE(store.hasState());
    store.dispatch(Add(1));
    EXPECT_FALSE(store.hasState());
    EXPECT_EQ(store.stateCount(), 0);
}

struct Item {
    int id;
    std::string tag;
};

TEST(ListRemoval, SelectionFollowsTheRemovedElement) {
    auto text = [](const Item& i) { return std::to_string(i.id) + i.tag; };
    struct Case {
        std::vector<int> list;
        int item;
        std::optional<int> selected;
        std::vector<int> after;
        std::optional<int> newItem;
        bool removed;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, 2, 2, {1, 3}, 3, true},   {{1, 2, 3}, 3, 3, {1, 2}, 2, true},
        {{1}, 1, 1, {}, std::nullopt, true},   {{1, 2, 3}, 1, 3, {2, 3}, 3, true},
        {{1, 2}, 1, std::nullopt, {2}, std::nullopt, true}, {{1, 2}, 9, 2, {1, 2}, 2, false},
        {{1, 2, 1}, 1, 2, {2, 1}, 2, true},
    };
    for (const auto& c : cases) {
        std::vector<Item> list;
        for (int i : c.list) list.push_back({i, "listed"});
        std::optional<Item> sel;
        if (c.selected) sel = Item{*c.selected, "other"};
        int callbacks = 0;
        auto r = removeItemAndAdjustSelection<Item>(list, Item{c.item, "differs"}, sel, text,
                                                    [&](const Item& removed) {
                                                        ++callbacks;
                                                        EXPECT_EQ(removed.tag, "listed");
                                                    });
        std::vector<int> ids;
        for (auto& i : list) ids.push_back(i.id);
        EXPECT_EQ(ids, c.after);
        EXPECT_EQ(r.newItem.has_value(), c.newItem.has_value());
        if (r.newItem && c.newItem) {
            EXPECT_EQ(r.newItem->id, *c.newItem);
        }
        EXPECT_EQ(r.removedItem.has_value(), c.removed);
        if (r.removedItem) {
            EXPECT_EQ(r.removedItem->tag, "listed");
        }
        EXPECT_EQ(callbacks, c.removed ? 1 : 0);
    }
}

TEST(ListRemoval, LastElementLogsTheEmptyLine) {
    qtr::testing::LogCapture log(qtr::Logging::loggerWithID("app"), qtr::log::Level::info);
    std::vector<Item> list{{1, ""}};
    auto r = removeItemAndAdjustSelection<Item>(list, Item{1, ""}, Item{1, ""}, [](const Item& i) {
        return std::to_string(i.id);
    });
    EXPECT_FALSE(r.newItem);
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0], "removed item: 1 from position: 0 in array: [] (adjustSelection: true)");
    EXPECT_EQ(log.lines()[1], "Available count is now zero. Returning nil");
}

TEST(Observation, ObservableUpdatesOnALaterTurnAndDropsDuplicates) {
    MainQueueScope main;
    CounterStore store(countReducer, Counter{.value = 5});
    auto plain = StoreSubscriptionBuilder<Counter>(store).map([](const Counter& c) { return c.value; }).observable();
    auto deduped = StoreSubscriptionBuilder<Counter>(store)
                       .map([](const Counter& c) { return c.value / 10; })
                       .removeDuplicates()
                       .observable();
    EXPECT_EQ(plain->current(), 5);
    std::vector<std::pair<int, int>> changes;
    int dedupedChanges = 0;
    auto s1 = plain->objectDidChange.sink([&](const auto& ch) { changes.emplace_back(ch.old, ch.now); });
    auto s2 = deduped->objectDidChange.sink([&](const auto&) { ++dedupedChanges; });
    main.onMain([&] {
        store.dispatch(Add(1));
        store.dispatch(Add(0));
        EXPECT_EQ(plain->current(), 5);  // not yet: a later turn
    });
    EXPECT_EQ(plain->current(), 6);
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{5, 6}, {6, 6}}));
    EXPECT_EQ(dedupedChanges, 0);  // 0 twice more: equal to the value shown first

    // A released observable is not touched by posted updates.
    main.onMain([&] {
        store.dispatch(Add(1));
        plain.reset();
    });
    EXPECT_EQ(changes.size(), 2u);
}

TEST(Observation, DuplicateRemovalStartsFromTheValueShownFirstAndTakesAnEquality) {
    MainQueueScope main;
    CounterStore store(countReducer, Counter{.value = 4});
    // Parity as the equality: 4, 6, 8 are "the same".
    auto parity = StoreSubscriptionBuilder<Counter>(store)
                      .map([](const Counter& c) { return c.value; })
                      .removeDuplicates([](int a, int b) { return a % 2 == b % 2; })
                      .observable();
    std::vector<int> shown;
    auto sub = parity->objectDidChange.sink([&](const auto& ch) { shown.push_back(ch.now); });
    main.onMain([&] {
        store.dispatch(Note("nothing changes"));
        store.dispatch(Add(2));
        store.dispatch(Add(1));
        store.dispatch(Add(2));
        store.dispatch(Add(1));
    });
    EXPECT_EQ(shown, (std::vector<int>{7, 10}));
    EXPECT_EQ(parity->current(), 10);
}
