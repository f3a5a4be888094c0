#include "QTRVideo2/Extensions/ApplicationState.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

// Hears the application's state and its windows' exposure.
class ApplicationState::Watcher final : public QObject {
public:
    Watcher(ApplicationState* owner, std::shared_ptr<bool> alive) : owner_(owner), alive_(std::move(alive)) {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app) return;
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            post([s](ApplicationState* o) { o->setIsActiveApplication(s == Qt::ApplicationActive); });
        });
        app->installEventFilter(this);
    }
    ~Watcher() override {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Expose:
            case QEvent::Hide:
            case QEvent::Show:
            case QEvent::Close:
            case QEvent::WindowStateChange:
                if (qobject_cast<QWindow*>(watched)) {
                    post([](ApplicationState* o) { o->setIsHidden(!ApplicationState::anyWindowExposed()); });
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    template <class F>
    void post(F f) {
        std::weak_ptr<bool> weak = alive_;
        ApplicationState* owner = owner_;
        mainQueue().post([weak, owner, f] {
            auto alive = weak.lock();
            if (alive && *alive) f(owner);
        });
    }
    ApplicationState* owner_;
    std::shared_ptr<bool> alive_;
};

ApplicationState::ApplicationState() : watcher_(std::make_unique<Watcher>(this, alive_)) {}

ApplicationState::~ApplicationState() {
    *alive_ = false;
    watcher_.reset();
}

void ApplicationState::setIsActiveApplication(bool v) {
    sendObjectWillChange();
    active_.send(v);
}

void ApplicationState::setIsHidden(bool v) {
    sendObjectWillChange();
    hidden_.send(v);
}

bool ApplicationState::anyWindowExposed() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && w->isExposed()) return true;
    }
    return false;
}

}  // namespace qtr
