#include "QTRShared2/Runtime/rx/Subjects.h"

#include "QTRShared2/Extensions/Appearance.h"

#include <QEvent>
#include <QGuiApplication>

namespace qtr {

namespace {

class PaletteWatcher final : public QObject {
public:
    explicit PaletteWatcher(rx::PassthroughSubject<Appearance>& subject) : subject_(subject) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            subject_.send(Appearance::current());
        }
        return false;
    }

private:
    rx::PassthroughSubject<Appearance>& subject_;
};

}  // namespace

Appearance Appearance::of(const QPalette& palette) {
    return Appearance{palette.color(QPalette::Active, QPalette::Window).lightness() < 128};
}

Appearance Appearance::current() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return Appearance{};
    return of(QGuiApplication::palette());
}

rx::Publisher<Appearance> Appearance::appearanceChanged() {
    static auto* subject = new rx::PassthroughSubject<Appearance>();
    static PaletteWatcher* watcher = nullptr;
    // Set up once an application object exists; until then there is nothing to watch.
    if (watcher == nullptr && QCoreApplication::instance() != nullptr) {
        watcher = new PaletteWatcher(*subject);
        watcher->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    return subject->publisher();
}

}  // namespace qtr
