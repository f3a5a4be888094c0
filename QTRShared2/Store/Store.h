// The store every state of the application lives in: one state value, changed only by
// running an action through the middlewares (first to last) and then the reducer, and
// published after each reduction.
//
//   Store<int> store(reducer, 0, {logger, filter});
//   auto sub = store.stateChanged.sink([](const int& s) { ... });
//   store.dispatch(Increment{});
//
// A dispatch runs synchronously on the caller's thread. A dispatch that arrives while a
// reduction of the same store is running (a reducer that dispatches, or two threads) is
// refused with an error line and leaves the state as it was; a store that several threads
// dispatch into serialises them (AnyThreadStore.h). The state may be read from any thread:
// the dispatching thread is its one writer and swaps it under a small lock.
#pragma once

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <QUuid>

#include "QTRShared2/Store/Action.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Store/Synchronized.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr::store {

// The "state" category: dispatch traces and impossible addresses.
inline LoggerPtr stateLog() { return Logging::loggerWithID("state"); }

using DispatchFunction = std::function<void(const Action&)>;

inline std::string uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

template <class State>
class Store {
public:
    using Reducer = std::function<State(const Action&, const State&)>;
    using GetState = std::function<std::optional<State>()>;
    using Middleware = std::function<std::function<DispatchFunction(DispatchFunction)>(DispatchFunction, GetState)>;

    Store(Reducer reducer, std::optional<State> state, std::vector<Middleware> middleware = {})
        : id_(QUuid::createUuid()), reducer_(std::move(reducer)), middleware_(std::move(middleware)) {
        if (state) {
            state_ = std::move(state);
        } else {
            dispatch(StoreInit{});
        }
    }
    virtual ~Store() { *alive_ = nullptr; }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const QUuid& id() const { return id_; }
    std::int64_t stateCount() const { return stateCount_.load(); }
    bool hasState() const {
        std::lock_guard lock(stateMutex_);
        return state_.has_value();
    }
    // The current state; a store without one answers a default value and logs.
    State getState() const {
        {
            std::lock_guard lock(stateMutex_);
            if (state_) return *state_;
        }
        QTR_LOG_ERROR(stateLog(), "[{}] State read before the store had one", uuidText(id_));
        return State{};
    }
    // Calls `read` with the current state in place (under the state's lock, so `read` must
    // not dispatch); without a state it is not called and the result is a default value.
    template <class F>
    auto readState(F&& read) const -> decltype(read(std::declval<const State&>())) {
        std::lock_guard lock(stateMutex_);
        if (!state_) return decltype(read(std::declval<const State&>()))();
        return read(*state_);
    }
    std::optional<State> optionalState() const {
        std::lock_guard lock(stateMutex_);
        return state_;
    }

    // The only way into the store.
    virtual void dispatch(const Action& action, std::source_location where = std::source_location::current()) {
        (void)where;
        if (!dispatchFunction_) dispatchFunction_ = createDispatchFunction();
        auto chain = dispatchFunction_;  // a middleware may replace the chain during the call
        chain(action);
    }

    const std::vector<Middleware>& middleware() const { return middleware_; }
    void setMiddleware(std::vector<Middleware> middleware) {
        middleware_ = std::move(middleware);
        dispatchFunction_ = createDispatchFunction();
    }

    bool isDispatching() const { return isDispatching_.value(); }

    rx::PassthroughSubject<State> stateChanged;
    rx::PassthroughSubject<std::int64_t> stateChangeCount;

protected:
    // The innermost link of the chain: reduce and publish.
    virtual void defaultDispatch(const Action& action) {
        if (!beginReduction(action)) return;
        State next = reducer_(action, *state_);
        endReduction();
        publish(std::move(next));
    }

    // The guard around a reduction; false (and an error line) when one is running already
    // or there is no state to reduce.
    bool beginReduction(const Action& action) {
        if (isDispatching_.value()) {
            QTR_LOG_ERROR(stateLog(),
                          "Redux:ConcurrentMutationError- Action has been dispatched while a previous action is being "
                          "processed. A reducer is dispatching an action, or Redux is used in a concurrent context "
                          "(e.g. from multiple threads). Action: {}",
                          action.description());
            return false;
        }
        if (!state_) {
            QTR_LOG_ERROR(stateLog(), "[{}] No state to reduce {}; ignored", uuidText(id_),
                          action.description());
            return false;
        }
        isDispatching_.setValue(true);
        return true;
    }
    void endReduction() { isDispatching_.setValue(false); }

    // Every assignment of the state publishes it, then the new count.
    void publish(State next) {
        State sent = next;
        {
            std::lock_guard lock(stateMutex_);
            state_ = std::move(next);
        }
        stateChanged.send(sent);
        stateChangeCount.send(++stateCount_);
    }

    const Reducer& reducer() const { return reducer_; }

    // Links a store of its own kind keeps innermost, between every middleware its callers
    // set (which neither see nor replace these) and the reduction.
    void setInnermostMiddleware(std::vector<Middleware> middleware) {
        innermost_ = std::move(middleware);
        dispatchFunction_ = createDispatchFunction();
    }

    DispatchFunction createDispatchFunction() {
        std::weak_ptr<Store*> weak = alive_;
        DispatchFunction chain = [weak](const Action& action) {
            auto self = weak.lock();
            if (!self || !*self) return;
            QTR_LOG_VERBOSE(stateLog(), "[{}] Executing default dispatch for: {}", uuidText((*self)->id_),
                            action.description());
            (*self)->defaultDispatch(action);
        };
        std::vector<Middleware> links = middleware_;
        links.insert(links.end(), innermost_.begin(), innermost_.end());
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            DispatchFunction dispatch = [weak](const Action& action) {
                auto self = weak.lock();
                if (self && *self) (*self)->dispatch(action);
            };
            GetState getState = [weak]() -> std::optional<State> {
                auto self = weak.lock();
                if (!self || !*self) return std::nullopt;
                return (*self)->optionalState();
            };
            chain = (*it)(std::move(dispatch), std::move(getState))(std::move(chain));
        }
        return chain;
    }

private:
    QUuid id_;
    // Closures of the chain see the store through this and never keep it alive.
    std::shared_ptr<Store*> alive_ = std::make_shared<Store*>(this);
    // Written only by the dispatching thread, under the lock; that thread reads it without.
    mutable std::mutex stateMutex_;
    std::optional<State> state_;
    std::atomic<std::int64_t> stateCount_{0};
    DispatchFunction dispatchFunction_;
    Reducer reducer_;
    Synchronized<bool> isDispatching_{false};
    std::vector<Middleware> middleware_;
    std::vector<Middleware> innermost_;
};

}  // namespace qtr::store
