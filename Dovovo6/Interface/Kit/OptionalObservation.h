// View properties over an observable object that may be absent, without failing when it is.
//
// An ancestor gives its subtree an object; a view below reads it, or none when no ancestor
// gave one, and is redrawn when a present object announces a change:
//   dovovo::kit::giveEnvironmentObject(window, session);          // std::shared_ptr<Session>
//   // in the view (a QWidget), a member:
//   dovovo::kit::EnvironmentObject<Session>::Optional session_{this, [this] { refresh(); }};
//   void refresh() {
//       session_.update();                                        // looks the object up again
//       if (auto s = session_.wrappedValue()) ...;                // none: nothing given
//       auto name = session_.projectedValue()[namePath];          // Binding<std::optional<QString>>
//   }
//
// A view observes an object held in an optional the same way:
//   dovovo::kit::ObservedOptionalObject<Session> observed_{this, nullptr, [this] { refresh(); }};
//   observed_.wrappedValue = session;  observed_.update();        // follows this one from now on
//   if (auto name = observed_.projectedValue()[namePath]) name->set("Take 2");   // none without one
//
// A key path is the projections' KeyPath (a getter and a setter). The object's type derives
// from qtr::ObservableObject; a change it announces redraws the view on a later turn of the
// main loop (the announcement comes before the change), never during the announcement. No
// redraw given: the widget repaints. Main thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <variant>

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Views/Binding.h"

namespace dovovo::kit {

template <class T>
concept ObservableObjectType = std::derived_from<T, qtr::ObservableObject>;

namespace detail {
// The objects `ancestor` gives its subtree, by type; a null object takes one back.
DOVOVO6_EXPORT void giveEnvironmentObject(QWidget* ancestor, std::type_index type, std::shared_ptr<void> object);
// The object of that type given by `view` or its nearest ancestor that gives one; null when none does.
DOVOVO6_EXPORT std::shared_ptr<void> environmentObject(const QWidget* view, std::type_index type);

// Asks for `redraw` (the widget's repaint when empty) on a later turn of the main loop,
// unless the view is gone by then.
inline std::function<void()> laterRedraw(QWidget* view, std::function<void()> redraw) {
    QPointer<QWidget> guarded(view);
    return [guarded, redraw = std::move(redraw)] {
        if (!guarded) return;
        QMetaObject::invokeMethod(
            guarded.data(),
            [guarded, redraw] {
                if (!guarded) return;
                if (redraw) redraw();
                else guarded->update();
            },
            Qt::QueuedConnection);
    };
}
}  // namespace detail

// `ancestor` and the widgets below it see `object` as their environment object of type T
// (the nearest ancestor's, when several give one). Null takes it back.
template <ObservableObjectType T>
void giveEnvironmentObject(QWidget* ancestor, std::shared_ptr<T> object) {
    detail::giveEnvironmentObject(ancestor, std::type_index(typeid(T)), std::move(object));
}

// The environment lookup of one view: the object an ancestor gave, held from one update to
// the next, and the view redrawn when it announces a change.
template <ObservableObjectType T>
class EnvironmentObject {
public:
    class Optional;

    explicit EnvironmentObject(QWidget* view, std::function<void()> redraw = {})
        : view_(view), redraw_(detail::laterRedraw(view, std::move(redraw))) {}
    EnvironmentObject(const EnvironmentObject&) = delete;
    EnvironmentObject& operator=(const EnvironmentObject&) = delete;

    // Looks the object up again; a different one (or none) replaces the one followed.
    void update() {
        auto found = std::static_pointer_cast<T>(detail::environmentObject(view_, std::type_index(typeid(T))));
        if (found == store_) return;
        changes_.cancel();
        store_ = std::move(found);
        if (store_) changes_ = store_->objectWillChange().sink([redraw = redraw_](const std::monostate&) { redraw(); });
    }
    // The object found at the last update; null when none was given.
    const std::shared_ptr<T>& store() const { return store_; }

private:
    QPointer<QWidget> view_;
    std::function<void()> redraw_;
    std::shared_ptr<T> store_;
    qtr::rx::Cancellable changes_;
};

// An environment object an ancestor may not have given: none then, never a failure.
template <ObservableObjectType T>
class EnvironmentObject<T>::Optional {
public:
    // Bindings from key paths of the object as it was when the wrapper was made: each reads
    // none and ignores writes when there was no object; a write of none changes nothing.
    struct Wrapper {
        std::shared_ptr<T> base;

        template <class V>
        qtr::Binding<std::optional<V>> operator[](const KeyPath<T, V>& path) const {
            auto object = base;
            return {[object, get = path.get]() -> std::optional<V> {
                        if (!object) return std::nullopt;
                        return get(*object);
                    },
                    [object, set = path.set](std::optional<V> value) {
                        if (object && value) set(*object, *value);
                    }};
        }
    };

    explicit Optional(QWidget* view, std::function<void()> redraw = {}) : _wrappedValue(view, std::move(redraw)) {}

    // Installs and updates the underlying lookup, as each drawing of the view does first.
    void update() { _wrappedValue.update(); }
    // The object an ancestor gave, when one did and it is of type T; else none.
    std::shared_ptr<T> wrappedValue() const { return _wrappedValue.store(); }
    Wrapper projectedValue() const { return {wrappedValue()}; }

private:
    EnvironmentObject<T> _wrappedValue;
};

// Observes the object held in `wrappedValue`, which may be none: the view is redrawn when
// the object it holds at the last update announces a change.
template <ObservableObjectType T>
class ObservedOptionalObject {
public:
    // Re-announces the changes of the object it holds; owned by the view, one per view.
    class Proxy : public qtr::ObservableObject, public std::enable_shared_from_this<Proxy> {
    public:
        const std::shared_ptr<T>& wrappedObject() const { return wrappedObject_; }
        // The same object again keeps its subscription; another, or none, replaces or drops it.
        void setWrappedObject(std::shared_ptr<T> object) {
            auto old = std::exchange(wrappedObject_, std::move(object));
            if (old && wrappedObject_ && old == wrappedObject_) return;
            cancellable_.reset();
            if (!wrappedObject_) return;
            // Held weakly: a proxy that is gone forwards nothing.
            std::weak_ptr<Proxy> weak = this->weak_from_this();
            cancellable_.emplace(wrappedObject_->objectWillChange().sink([weak](const std::monostate&) {
                if (auto proxy = weak.lock()) proxy->sendObjectWillChange();
            }));
            ++subscriptions_;
        }
        bool isSubscribed() const { return cancellable_.has_value(); }
        // How many subscriptions it has made so far (tests).
        std::uint64_t subscriptionCount() const { return subscriptions_; }

    private:
        std::shared_ptr<T> wrappedObject_;
        std::optional<qtr::rx::Cancellable> cancellable_;
        std::uint64_t subscriptions_ = 0;
    };

    // Bindings from key paths of the object held: none without an object.
    struct Wrapper {
        std::shared_ptr<T> wrappedObject;

        template <class V>
        std::optional<qtr::Binding<V>> operator[](const KeyPath<T, V>& path) const {
            if (!wrappedObject) return std::nullopt;
            auto object = wrappedObject;
            return qtr::Binding<V>{[object, get = path.get] { return get(*object); },
                                   [object, set = path.set](V value) { set(*object, value); }};
        }
    };

    explicit ObservedOptionalObject(QWidget* view, std::shared_ptr<T> wrappedValue = nullptr,
                                    std::function<void()> redraw = {})
        : wrappedValue(std::move(wrappedValue)), proxy_(std::make_shared<Proxy>()) {
        redraws_ = proxy_->objectWillChange().sink(
            [redraw = detail::laterRedraw(view, std::move(redraw))](const std::monostate&) { redraw(); });
    }
    ObservedOptionalObject(const ObservedOptionalObject&) = delete;
    ObservedOptionalObject& operator=(const ObservedOptionalObject&) = delete;

    // The observed object, set by the owner; followed from the next update on.
    std::shared_ptr<T> wrappedValue;

    // Hands the object held to the proxy, as each drawing of the view does first.
    void update() { proxy_->setWrappedObject(wrappedValue); }
    Wrapper projectedValue() const { return {wrappedValue}; }
    const Proxy& proxy() const { return *proxy_; }

private:
    std::shared_ptr<Proxy> proxy_;
    qtr::rx::Cancellable redraws_;
};

}  // namespace dovovo::kit
