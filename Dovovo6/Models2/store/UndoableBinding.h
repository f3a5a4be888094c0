// The two ways a control writes to an undoable store.
//
// A plain binding (undoableBindingFromMappingToAction) keeps nothing: its getter maps the
// store's current state, its setter turns the value into an action and dispatches it, as
// one named undo step when it has a name, else without any step. Switches, colour wells and
// list selections use it.
//
//   auto shown = undoableBindingFromMappingToAction<Dovovo6State, bool>(store, mapping, action, "Show Mouse Cursor");
//   shown.set(!shown.get());
//
// An UndoableBinding is long-lived: it keeps the mapped value (value(), valuePublisher()),
// follows the store on the main queue, and writes back through an action creator. A drag
// is one undo step: editingChanged(true) takes the token, any number of valueChanged()
// calls dispatch plainly, editingChanged(false) records the step under the binding's name
// (none when the edit sent nothing).
// setValue() (and discreteBinding()'s setter) is one complete step, and nothing at all
// when the value is the one shown.
//
//   UndoableBinding<Dovovo6State, double> volume(store, "Change Volume", {mapping, creator});
//   slider.onPress   -> volume.editingChanged(true);
//   slider.onMove    -> volume.valueChanged(v);
//   slider.onRelease -> volume.editingChanged(false);
//
// A binding released while an edit is open records that edit's step first, so changes it
// dispatched are never left without an undo step (a panel rebuilt or a slider form swapped
// mid-drag).
//
// Main thread only. The store must outlive its bindings, except the private store of a
// constant binding, which the binding owns.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "Dovovo6/Models2/store/MappingWithAction.h"
#include "Dovovo6/Models2/store/UndoableStore.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace dovovo {

// A getter and setter pair over one value.
template <class V>
struct PlainBinding {
    std::function<V()> get;
    std::function<void(const V&)> set;
};

// Algorithm of the plain binding: every write dispatches (no comparison with the value
// shown); with a name each write is one undo step of that name.
template <class State, class V>
PlainBinding<V> undoableBindingFromMappingToAction(UndoableStore<State>& store,
                                                   std::function<V(const State&)> mapping,
                                                   std::function<std::unique_ptr<Action>(const V&)> action,
                                                   std::optional<std::string> actionName = std::nullopt,
                                                   std::string mappingDescription = "mapping") {
    PlainBinding<V> binding;
    binding.get = [&store, mapping] { return mapping(store.getState()); };
    binding.set = [&store, action = std::move(action), actionName, mappingDescription](const V& v) {
        auto made = action ? action(v) : nullptr;
        if (!made) {
            QTR_LOG_WARNING(qtr::Shared2::app(),
                            "** NO DISPATCH SENT for action (undo name: {}). The binding for mapping: {} did not "
                            "return an action.",
                            actionName.value_or("None"), mappingDescription);
            return;
        }
        if (!actionName) {
            store.dispatch(*made);
            return;
        }
        auto token = store.createUndoToken(made.get(), std::nullopt, {});
        store.performUndoableDispatch(made.get(), *actionName, token);
    };
    return binding;
}

template <class State, class V>
class UndoableBinding {
public:
    using Mapping = MappingWithAction<State, V>;
    using Token = typename UndoableStore<State>::UndoToken;

    UndoableBinding(UndoableStore<State>& store, std::string undoName, Mapping mappingAndAction)
        : store_(&store), undoName_(std::move(undoName)), mappingAndAction_(std::move(mappingAndAction)),
          value_(mappingAndAction_->mapping(store.getState())) {
        // The mapping runs where the store publishes (the main thread), so only the mapped
        // value, not a copy of the whole state, waits for the next turn of the main queue.
        std::weak_ptr<UndoableBinding*> weak = alive_;
        auto mapping = mappingAndAction_->mapping;
        subscription_ = store.stateChanged.publisher().sink([weak, mapping](const State& state) {
            if (weak.expired()) return;
            qtr::mainQueue().post([weak, mapped = mapping(state)] {
                auto self = weak.lock();
                if (self && *self) (*self)->deliver(mapped);
            });
        });
    }

    // A binding that shows `value` for its whole life and writes nowhere that matters: its
    // store is a private one whose reducer always gives the default state.
    static std::unique_ptr<UndoableBinding> constant(V value) {
        return std::unique_ptr<UndoableBinding>(new UndoableBinding(std::move(value)));
    }

    UndoableBinding(const UndoableBinding&) = delete;
    UndoableBinding& operator=(const UndoableBinding&) = delete;

    ~UndoableBinding() {
        *alive_ = nullptr;
        subscription_.cancel();
        if (undoToken_ && sentDuringEdit_ && store_ && qtr::mainQueue().isCurrent()) {
            QTR_LOG_INFO(qtr::V2Logging::undo(), "End undo group for action: {} (binding released)", undoName_);
            store_->dispatchEndUndoGroup(undoName_, *undoToken_);
        }
    }

    // The mapped value as last delivered from the store.
    V value() const { return value_.value(); }
    // The current value to a new subscriber, then every later assignment.
    qtr::rx::Publisher<V> valuePublisher() const { return value_.publisher(); }
    const std::string& undoName() const { return undoName_; }
    bool isEditing() const { return undoToken_.has_value(); }
    bool isConstant() const { return !mappingAndAction_.has_value(); }

    // Sends v to the store without any undo grouping; `value` follows on a later turn.
    void valueChanged(const V& v, std::source_location where = std::source_location::current()) {
        if (!mappingAndAction_ || !mappingAndAction_->actionCreator) return;
        auto action = mappingAndAction_->actionCreator(v);
        if (!action) return;
        store_->dispatch(*action, where);
        if (undoToken_) sentDuringEdit_ = true;
    }

    // Start (true) and end (false) of a continuous edit.
    void onLifecycle(bool isStarting) {
        QTR_LOG_INFO(qtr::V2Logging::undo(), "onLifecycle - isStarting: {}", isStarting ? "true" : "false");
        if (isStarting) {
            if (undoToken_) return;
            QTR_LOG_INFO(qtr::V2Logging::undo(), "Begin undo group for action: {}", undoName_);
            undoToken_ = store_->dispatchBeginUndoGroup(nullptr);
            sentDuringEdit_ = false;
            return;
        }
        if (!undoToken_) return;
        QTR_LOG_INFO(qtr::V2Logging::undo(), "End undo group for action: {}", undoName_);
        auto token = std::move(*undoToken_);
        undoToken_.reset();
        // An edit that sent nothing (its layer gone, say) leaves no step that would undo nothing.
        if (sentDuringEdit_) store_->dispatchEndUndoGroup(undoName_, token);
    }
    void editingChanged(bool isEditing) { onLifecycle(isEditing); }
    // The callback a control takes for the start and end of its edits.
    std::function<void(bool)> editingCallback() {
        return [this](bool editing) { onLifecycle(editing); };
    }

    // One complete undo step, only when v differs from the value shown.
    void setValue(const V& v) {
        if (v == value_.value()) return;
        onLifecycle(true);
        valueChanged(v);
        onLifecycle(false);
    }
    // For controls that change a value in one step: reads `value`, writes through setValue.
    PlainBinding<V> discreteBinding() {
        return PlainBinding<V>{[this] { return value_.value(); }, [this](const V& v) { setValue(v); }};
    }

private:
    explicit UndoableBinding(V constantValue)
        : ownedStore_(std::make_unique<UndoableStore<State>>(
              [](const Action&, const State&) { return State{}; }, State{})),
          store_(ownedStore_.get()), value_(std::move(constantValue)) {}

    void deliver(const V& mapped) {
        if (lastDelivered_ && *lastDelivered_ == mapped) return;
        lastDelivered_ = mapped;
        value_.send(mapped);
    }

    std::unique_ptr<UndoableStore<State>> ownedStore_;
    UndoableStore<State>* store_;
    std::string undoName_;
    std::optional<Token> undoToken_;
    std::optional<Mapping> mappingAndAction_;
    qtr::rx::CurrentValueSubject<V> value_;
    std::optional<V> lastDelivered_;
    bool sentDuringEdit_ = false;
    qtr::rx::Cancellable subscription_;
    std::shared_ptr<UndoableBinding*> alive_ = std::make_shared<UndoableBinding*>(this);
};

}  // namespace dovovo
