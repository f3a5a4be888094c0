#include "Dovovo6/Audio/LevelMetering.h"

#include <mutex>
#include <utility>

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

namespace {
std::mutex& countMutex() {
    static std::mutex mutex;
    return mutex;
}
int& count() {
    static int n = 0;
    return n;
}
qtr::rx::CurrentValueSubject<int>& holdersSubject() {
    // Never destroyed: requests may be released while the process exits.
    static auto* subject = new qtr::rx::CurrentValueSubject<int>(0);
    return *subject;
}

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

LevelMetering::Request::~Request() {
    if (held_) LevelMetering::change(-1);
}

LevelMetering::Request::Request(Request&& other) noexcept : held_(std::exchange(other.held_, false)) {}

LevelMetering::Request& LevelMetering::Request::operator=(Request&& other) noexcept {
    if (this != &other) {
        if (held_) LevelMetering::change(-1);
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

LevelMetering::Request LevelMetering::request() {
    change(+1);
    Request r;
    r.held_ = true;
    return r;
}

int LevelMetering::holders() {
    std::lock_guard lock(countMutex());
    return count();
}

qtr::rx::Publisher<int> LevelMetering::holdersPublisher() { return holdersSubject().publisher(); }

void LevelMetering::whileVisible(QWidget* widget) {
    if (widget) new VisibilityRequest(widget);
}

void LevelMetering::change(int by) {
    int now;
    {
        std::lock_guard lock(countMutex());
        now = count() += by;
    }
    // Receivers read holders() when they act, so a late value among concurrent changes
    // still leaves them on the final count.
    holdersSubject().send(now);
}

}  // namespace dovovo
