// The level-metering requests of widgets: a view's part of the metering, on the views' floor.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "Dovovo6/Audio/LevelMetering.h"

namespace dovovo {

namespace {
// Follows one widget's visibility; a child of the widget, so it goes with it.
class VisibilityRequest final : public QObject {
public:
    explicit VisibilityRequest(QWidget* widget) : QObject(widget) {
        widget->installEventFilter(this);
        if (widget->isVisible()) request_ = LevelMetering::request();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent()) {
            if (event->type() == QEvent::Show && !request_) request_ = LevelMetering::request();
            if (event->type() == QEvent::Hide) request_ = {};
        }
        return false;
    }

private:
    LevelMetering::Request request_;
};
}  // namespace

void LevelMetering::whileVisible(QWidget* widget) {
    if (widget) new VisibilityRequest(widget);
}

}  // namespace dovovo
