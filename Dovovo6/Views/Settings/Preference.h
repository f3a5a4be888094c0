// A setting bound to one view: reads and writes the setting, and calls the view's refresh
// after every write of that setting (from anywhere), on the view's thread. Writes of other
// settings do not refresh it, and nothing runs once the binding or its view is gone.
//
//   class CountdownPane : public QWidget {
//       dovovo::Preference<double> duration_{prefs, prefs.countdownTimerDurationRecord(), this,
//                                            [this] { spin_->setValue(duration_.value()); }};
//   };
//
// Keep the binding as a member of the view (or of something the view owns), so that it ends
// before the view's QObject part is destroyed.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

template <class T>
class Preference {
public:
    Preference(Preferences& preferences, const UserDefault<T>& record, QObject* view, std::function<void()> refresh)
        : preferences_(preferences), record_(record), link_(std::make_shared<Link>()) {
        link_->view = view;
        link_->refresh = std::move(refresh);
        std::weak_ptr<Link> weak = link_;
        subscription_ = preferences.preferencesChanged()
                            .filter([s = record.setting](const Setting& changed) { return changed == s; })
                            .sink([weak](const Setting&) { deliver(weak); });
    }
    ~Preference() {
        subscription_.cancel();
        std::lock_guard lock(link_->mutex);
        link_->view = nullptr;
    }
    Preference(const Preference&) = delete;
    Preference& operator=(const Preference&) = delete;

    T value() const { return preferences_.value(record_); }
    void setValue(T newValue) { preferences_.setValue(record_, std::move(newValue)); }

private:
    struct Link {
        std::mutex mutex;
        QObject* view = nullptr;
        std::function<void()> refresh;
    };

    static void runRefresh(const std::weak_ptr<Link>& weak) {
        auto link = weak.lock();
        if (!link) return;
        std::function<void()> refresh;
        {
            std::lock_guard lock(link->mutex);
            if (!link->view) return;
            refresh = link->refresh;
        }
        if (refresh) refresh();
    }

    static void deliver(const std::weak_ptr<Link>& weak) {
        auto link = weak.lock();
        if (!link) return;
        {
            std::lock_guard lock(link->mutex);
            if (!link->view) return;
            if (link->view->thread() != QThread::currentThread()) {
                // Queued while the view surely lives; a call to a receiver deleted before
                // delivery is dropped.
                QMetaObject::invokeMethod(link->view, [weak] { runRefresh(weak); }, Qt::QueuedConnection);
                return;
            }
        }
        // On the view's own thread the view cannot go away meanwhile.
        runRefresh(weak);
    }
    Preferences& preferences_;
    UserDefault<T> record_;
    std::shared_ptr<Link> link_;
    qtr::rx::Cancellable subscription_;
};

}  // namespace dovovo
