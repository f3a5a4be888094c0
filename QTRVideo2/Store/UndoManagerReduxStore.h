// A store whose state changes become undo steps: a dispatch made with an undo manager and
// an action name registers one step that puts the previous state back. Undo works on
// whole states, so reducers need no inverse actions. And a view model over it whose
// bindings make an edited value undoable under a name.
//
//   qtr::UndoManagerReduxStore<Doc> store(reducer, Doc{});
//   store.dispatch(SetOpacity{0.5}, &undoManager, "Change Opacity");
//   undoManager.undo();  // the state before is back; "undo" is posted on the main queue
//
// Main thread (the undo manager's).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include <fmt/format.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Store/Store.h"
#include "QTRShared2/Store/UndoManager.h"
#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Store/ObservableModel.h"

namespace qtr {

namespace UndoManagerReduxNames {
inline const std::string undoNotificationName = "undo";
}

class QTR_VIDEO2_EXPORT UndoManagerUser {
public:
    virtual ~UndoManagerUser() = default;
    virtual void setUndoManager(store::UndoManager* manager, std::optional<std::string> actionName) = 0;
    virtual void setUndoActionName(const std::string& actionName) = 0;
};

namespace detail {
// The text of a state for the undo log: its own description when it has one.
template <class State>
std::string stateText(const State& s) {
    if constexpr (requires { s.description(); }) {
        return s.description();
    } else if constexpr (fmt::is_formattable<State>::value) {
        return fmt::format("{}", s);
    } else {
        return "<state>";
    }
}
}  // namespace detail

template <class State>
class UndoManagerReduxStore : public store::Store<State>, public UndoManagerUser {
public:
    using Base = store::Store<State>;

    UndoManagerReduxStore(typename Base::Reducer reducer, State initial,
                          std::vector<typename Base::Middleware> middleware = {}, EmitPolicy<State> emitsValue = {})
        : Base(std::move(reducer), initial, std::move(middleware)), emitsValue_(std::move(emitsValue)),
          whereToUndoTo_(std::move(initial)) {
        subscription_ = this->stateChanged.sink([this](const State& s) { accept(s); });
    }
    ~UndoManagerReduxStore() override {
        *alive_ = false;
        subscription_.cancel();
    }

    // The current state, then every state the store emits.
    rx::Publisher<State> statePublisher() {
        auto changes = this->stateChanged.publisher();
        auto current = this->getState();
        return rx::Publisher<State>([changes, current](rx::Observer<State> o) {
            if (o.onValue) o.onValue(current);
            return changes.subscribe(std::move(o));
        });
    }

    using Base::dispatch;
    void dispatch(const store::Action& action, store::UndoManager* undoManager,
                  std::optional<std::string> undoActionName,
                  std::source_location where = std::source_location::current()) {
        setUndoManager(undoManager, std::move(undoActionName));
        this->dispatch(action, where);
    }

    void setUndoManager(store::UndoManager* manager, std::optional<std::string> actionName) override {
        undoManagerThisPass_ = manager;
        actionNameThisPass_.reset();
        if (actionName) setUndoActionName(*actionName);
    }

    void setUndoActionName(const std::string& actionName) override {
        if (!undoManagerThisPass_) {
            QTR_LOG_WARNING(V2Logging::undo(), "Tried to set undo name: {} but no undoManager", actionName);
            return;
        }
        actionNameThisPass_ = actionName;
    }

    std::optional<State> whereToUndoTo() const { return whereToUndoTo_; }

protected:
    void defaultDispatch(const store::Action& action) override {
        if (!emitsValue_) {
            Base::defaultDispatch(action);
            return;
        }
        if (!this->beginReduction(action)) return;
        const State previous = this->getState();
        State next = this->reducer()(action, previous);
        this->endReduction();
        if (emitsValue_(previous, next)) this->publish(std::move(next));
    }

private:
    // Every state the store emits.
    void accept(const State& s) {
        auto* manager = undoManagerThisPass_;
        const std::string name = actionNameThisPass_.value_or("");
        // The manager serves one accepted state: later changes made without one are no steps.
        undoManagerThisPass_ = nullptr;
        actionNameThisPass_.reset();
        if (manager && name.empty()) {
            whereToUndoTo_ = s;
            return;
        }
        if (manager) registerStep(*manager, name, whereToUndoTo_);
        QTR_LOG_DEBUG(V2Logging::undo(), "Setting state to: {}", detail::stateText(s));
        whereToUndoTo_ = s;
    }

    void registerStep(store::UndoManager& manager, const std::string& name, std::optional<State> previous) {
        auto alive = alive_;
        manager.registerUndo(this, [this, alive, &manager, name, previous] {
            if (!*alive || !previous) return;
            QTR_LOG_DEBUG(V2Logging::undo(), "Performing undo to set state to {}", detail::stateText(*previous));
            // Putting the state back registers the opposite step on the same manager.
            undoManagerThisPass_ = &manager;
            actionNameThisPass_ = name;
            this->publish(*previous);
            mainQueue().post([] { NotificationCenter::defaultCenter().post(UndoManagerReduxNames::undoNotificationName); });
        });
        manager.setActionName(name);
    }

    EmitPolicy<State> emitsValue_;
    std::optional<State> whereToUndoTo_;
    store::UndoManager* undoManagerThisPass_ = nullptr;
    std::optional<std::string> actionNameThisPass_;
    rx::Cancellable subscription_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A view model over a store: `state` follows the store; dispatches are counted (per name
// in the model tracker); slices are two-way bindings whose edits become undo steps.
template <class State>
class UndoableObservableViewModel : public ObservableModel<State>, public UndoManagerUser {
public:
    using Dispatcher = std::function<void(const store::Action&)>;

    UndoableObservableViewModel(State initialState, rx::Publisher<State> states, Dispatcher dispatcher,
                                EmitPolicy<State> emitsValue, std::weak_ptr<UndoManagerUser> undoOwner)
        : ObservableModel<State>(std::move(initialState), std::move(states), std::move(emitsValue)),
          dispatcher_(std::move(dispatcher)), undoOwner_(std::move(undoOwner)) {}

    // Over a store held by a shared_ptr: its states, its dispatch, itself as undo owner.
    static std::shared_ptr<UndoableObservableViewModel> over(std::shared_ptr<UndoManagerReduxStore<State>> store,
                                                             State initialState,
                                                             std::optional<std::string> name = std::nullopt)
        requires std::equality_comparable<State>
    {
        std::weak_ptr<UndoManagerReduxStore<State>> weak = store;
        auto model = std::make_shared<UndoableObservableViewModel>(
            std::move(initialState), store->statePublisher(),
            [weak](const store::Action& a) {
                if (auto s = weak.lock()) s->dispatch(a);
            },
            emitWhenDifferent<State>(), std::weak_ptr<UndoManagerUser>(store));
        model->name = std::move(name);
        return model;
    }

    std::optional<std::string> name;
    std::uint64_t dispatchCount() const { return dispatchCount_; }

    void setUndoManager(store::UndoManager* manager, std::optional<std::string> actionName) override {
        if (auto owner = undoOwner_.lock()) owner->setUndoManager(manager, std::move(actionName));
    }
    void setUndoActionName(const std::string& actionName) override {
        if (auto owner = undoOwner_.lock()) owner->setUndoActionName(actionName);
    }

    void dispatch(const store::Action& action) {
        ++dispatchCount_;
        if (name) {
            ModelTracker::instance().trackNamedDispatch(*name);
        } else {
            ModelTracker::instance().trackModelDispatch(this, "UndoableObservableViewModel", dispatchCount_);
        }
        if (dispatcher_) dispatcher_(action);
    }

    // Reads the state at `read`; writing v dispatches action(v), when it gives one, as an
    // undo step named `undoName` on `um`.
    template <class Value>
    Binding<Value> slice(const std::string& undoName, store::UndoManager* um, std::function<Value(const State&)> read,
                         std::function<std::unique_ptr<store::Action>(const Value&)> action) {
        return {[this, read] { return read(this->state()); },
                [this, undoName, um, action](Value v) {
                    auto a = action(v);
                    if (!a) return;
                    setUndoManager(um, undoName);
                    dispatch(*a);
                }};
    }
    template <class Value>
    Binding<Value> nonUndoableSlice(std::function<Value(const State&)> read,
                                    std::function<std::unique_ptr<store::Action>(const Value&)> action) {
        return {[this, read] { return read(this->state()); },
                [this, action](Value v) {
                    if (auto a = action(v)) dispatch(*a);
                }};
    }

private:
    Dispatcher dispatcher_;
    std::weak_ptr<UndoManagerUser> undoOwner_;
    std::uint64_t dispatchCount_ = 0;
};

}  // namespace qtr
