// A small undoable state and a hand-pumped main queue for the store tests.
#pragma once

#include <atomic>

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo::testing {

struct Counter {
    std::int64_t number = 0;
    int value = 0;
    std::map<std::string, std::string> participantState;
    int afterUndoCalls = 0;

    static Counter emptyState() { return {}; }
    std::optional<std::string> momento() const { return std::nullopt; }
    void incrementUndoNumber() { ++number; }
    void undo_afterUndoBeforeStateUpdated() { ++afterUndoCalls; }
    std::string description() const {
        return "Counter(number: " + std::to_string(number) + ", value: " + std::to_string(value) + ")";
    }
    // How many times a counter was coded, by any thread.
    static inline std::atomic<int> codings{0};
    nlohmann::ordered_json toJSON() const {
        ++codings;
        return {{"number", number}, {"value", value}};
    }
    static Counter fromJSON(const nlohmann::ordered_json& j) {
        Counter c;
        c.number = j.at("number").get<std::int64_t>();
        c.value = j.at("value").get<int>();
        return c;
    }
    friend bool operator==(const Counter& a, const Counter& b) {
        return a.number == b.number && a.value == b.value && a.participantState == b.participantState;
    }
};

struct Add final : ActionOf<Add>, UndoableAction {
    int amount = 0;
    explicit Add(int a) : amount(a) {}
    std::string description() const override { return "Add(" + std::to_string(amount) + ")"; }
};
struct Note final : ActionOf<Note> {
    std::string text;
    explicit Note(std::string t) : text(std::move(t)) {}
    std::string description() const override { return "Note(" + text + ")"; }
};

inline Counter countReducer(const Action& action, const Counter& state) {
    Counter next = state;
    if (auto* add = actionAs<Add>(action)) next.value += add->amount;
    return next;
}

// Installs a TestMainQueue for the test's life; onMain() runs work as a main-queue job.
class MainQueueScope {
public:
    MainQueueScope() : main_(std::make_shared<qtr::TestMainQueue>()) { qtr::setMainQueue(main_); }
    ~MainQueueScope() {
        main_->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }
    template <class F>
    void onMain(F f) {
        main_->post(std::move(f));
        main_->runUntilIdle();
    }
    qtr::TestMainQueue& queue() { return *main_; }

private:
    std::shared_ptr<qtr::TestMainQueue> main_;
};

}  // namespace dovovo::testing
