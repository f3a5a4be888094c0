// Store to widget, and widget to store. Views never read a store on their own: a binding
// follows one projection of the store's state and applies it to a widget on the main
// executor, only when the projected value changes; edits leave as actions, and a
// continuous edit (slider drag, spin-box typing, canvas drag) is one named undo step.
//
//   // label follows the layer's name; ends when the label is destroyed
//   dovovo::kit::bindProjection<AppState, QString>(label, store,
//       [](const AppState& s) { return s.layerName; },
//       [label](const QString& name) { label->setText(name); });
//
//   // a toggle that shows the state and sends one action per click
//   dovovo::kit::bindToggle<AppState>(check, store, [](const AppState& s) { return s.enabled; },
//       [](bool on) { return std::make_unique<SetEnabled>(on); });
//
//   // a slider whose drag (any number of ticks) is one undo step named "Change Opacity"
//   dovovo::kit::bindUndoableSlider<AppState>(slider, undoableStore,
//       [](const AppState& s) { return s.opacity; },
//       [](int v) { return std::make_unique<SetOpacity>(v); }, "Change Opacity");
//
//   // a canvas drag: one step for the whole gesture
//   auto gesture = std::make_shared<dovovo::kit::UndoableGesture<AppState>>(store, "Move Layer");
//   onPress: gesture->begin();  onMove: gesture->send(MoveLayer{...});  onRelease: gesture->end();
//
// Threads: the store may publish from any thread (AnyThreadStore); the projection runs
// there, the widget is touched only on the main executor, a later turn than the
// dispatch. The store must outlive the widgets bound to it. Edits dispatch on the main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/UndoableStore.h"

namespace dovovo::kit {

using ActionMaker = std::function<std::unique_ptr<Action>()>;

// Keeps a widget's subscriptions; a child of the widget, so they end with it.
class DOVOVO6_EXPORT BindingHolder final : public QObject {
public:
    explicit BindingHolder(QObject* owner) : QObject(owner) {}
    void keep(std::shared_ptr<void> object) { objects_.push_back(std::move(object)); }
    void keep(qtr::rx::Cancellable c) { subscriptions_.insert(std::move(c)); }
    ~BindingHolder() override { subscriptions_.cancelAll(); }

private:
    qtr::rx::CancellableSet subscriptions_;
    std::vector<std::shared_ptr<void>> objects_;
};

// Applies the projection now and after each state change that changes it; nothing more
// once `widget` is gone.
template <class State, class T>
void bindProjection(QWidget* widget, Store<State>& store, std::function<T(const State&)> project,
          std::function<void(const T&)> apply) {
    auto observable = StoreSubscriptionBuilder<State, State>(store).map(project).removeDuplicates().observable();
    apply(observable->current());
    auto* holder = new BindingHolder(widget);
    QPointer<QWidget> guard(widget);
    holder->keep(observable->objectDidChange.sink([guard, apply](const typename ObservableValue<T>::ChangeSubject& c) {
        if (guard) apply(c.now);
    }));
    holder->keep(std::shared_ptr<void>(observable));
}

// A check box or toggle button: shows the projection and sends one action per user click
// (a state change from the store sends nothing back).
template <class State>
void bindToggle(QAbstractButton* toggle, Store<State>& store, std::function<bool(const State&)> project,
                std::function<std::unique_ptr<Action>(bool)> makeAction) {
    toggle->setCheckable(true);
    bindProjection<State, bool>(toggle, store, std::move(project), [toggle](const bool& on) {
        QSignalBlocker quiet(toggle);
        toggle->setChecked(on);
    });
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [&store, makeAction](bool checked) {
        if (auto action = makeAction(checked)) store.dispatch(*action);
    });
}

// A run of dispatches that becomes one named undo step: the state before begin() is what
// undo returns to, the state after the last send() what redo restores. end() without a
// send() records nothing. Main thread.
template <class State>
class UndoableGesture {
public:
    UndoableGesture(UndoableStore<State>& store, std::string undoName) : store_(store), name_(std::move(undoName)) {}

    bool active() const { return token_ != nullptr; }
    void begin() {
        if (!token_) {
            token_ = std::make_unique<typename UndoableStore<State>::UndoToken>(store_.createUndoToken());
            sent_ = false;
        }
    }
    void send(const Action& action) {
        begin();
        store_.dispatch(action);
        sent_ = true;
    }
    void end() {
        if (!token_) return;
        auto token = std::move(token_);
        if (sent_) store_.dispatchEndUndoGroup(name_, *token);
    }
    // One action as one step of its own.
    void sendOnce(const Action& action) {
        end();
        begin();
        send(action);
        end();
    }

private:
    UndoableStore<State>& store_;
    std::string name_;
    std::unique_ptr<typename UndoableStore<State>::UndoToken> token_;
    bool sent_ = false;
};

// A slider: shows the projection; a drag (press, any number of ticks, release) is one undo
// step named `undoName`; a key press or page click is a step of its own.
template <class State>
void bindUndoableSlider(QSlider* slider, UndoableStore<State>& store, std::function<int(const State&)> project,
                        std::function<std::unique_ptr<Action>(int)> makeAction, std::string undoName) {
    bindProjection<State, int>(slider, store, std::move(project), [slider](const int& v) {
        QSignalBlocker quiet(slider);
        slider->setValue(v);
    });
    auto gesture = std::make_shared<UndoableGesture<State>>(store, std::move(undoName));
    auto* holder = new BindingHolder(slider);
    holder->keep(std::shared_ptr<void>(gesture));
    QObject::connect(slider, &QSlider::sliderPressed, slider, [gesture] { gesture->begin(); });
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider, gesture, makeAction](int v) {
        auto action = makeAction(v);
        if (!action) return;
        if (slider->isSliderDown()) gesture->send(*action);
        else gesture->sendOnce(*action);
    });
    QObject::connect(slider, &QSlider::sliderReleased, slider, [gesture] { gesture->end(); });
}

// A spin box: shows the projection; the values typed or stepped until editing finishes
// (Return, focus leaves) are one undo step named `undoName`.
template <class State>
void bindUndoableSpinBox(QSpinBox* box, UndoableStore<State>& store, std::function<int(const State&)> project,
                         std::function<std::unique_ptr<Action>(int)> makeAction, std::string undoName) {
    bindProjection<State, int>(box, store, std::move(project), [box](const int& v) {
        QSignalBlocker quiet(box);
        box->setValue(v);
    });
    auto gesture = std::make_shared<UndoableGesture<State>>(store, std::move(undoName));
    auto* holder = new BindingHolder(box);
    holder->keep(std::shared_ptr<void>(gesture));
    QObject::connect(box, &QSpinBox::valueChanged, box, [gesture, makeAction](int v) {
        if (auto action = makeAction(v)) gesture->send(*action);
    });
    QObject::connect(box, &QSpinBox::editingFinished, box, [gesture] { gesture->end(); });
}

}  // namespace dovovo::kit
