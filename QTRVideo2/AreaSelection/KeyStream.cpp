#include "QTRVideo2/AreaSelection/KeyStream.h"

#include <utility>

#include "platform/input/InputEventSource.h"

namespace qtr {

KeyStream& KeyStream::shared() {
    static KeyStream* instance = [] {
        auto* k = new KeyStream();
        k->start();
        return k;
    }();
    return *instance;
}

KeyStream::KeyStream(std::function<bool()> probe)
    : probe_(probe ? std::move(probe) : std::function<bool()>(&platform::isAltKeyDown)) {}

void KeyStream::start() {
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(50);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { poll(); });
    if (observers_ > 0) timer_->start();
}

bool KeyStream::optIsHeldDown() const {
    if (observers_ > 0) return held_.value();
    return probe_();
}

rx::Publisher<bool> KeyStream::optIsHeldDownPublisher() {
    auto inner = held_.publisher();
    return rx::Publisher<bool>([this, inner](rx::Observer<bool> o) {
        // Unobserved, the held value may be old: the first observer hears it fresh.
        if (observers_ == 0) poll();
        observersChanged(+1);
        auto subscription = std::make_shared<rx::Cancellable>(inner.subscribe(std::move(o)));
        auto counted = std::make_shared<bool>(true);
        return rx::Cancellable([this, subscription, counted] {
            subscription->cancel();
            if (std::exchange(*counted, false)) observersChanged(-1);
        });
    });
}

void KeyStream::observersChanged(int by) {
    observers_ += by;
    if (!timer_) return;
    if (observers_ > 0 && !timer_->isActive()) timer_->start();
    if (observers_ == 0) timer_->stop();
}

void KeyStream::poll() {
    const bool held = probe_();
    if (held != held_.value()) held_.send(held);
}

namespace ResizeHandleGrid {

const Cell& cell(int index) {
    static const Cell cells[9] = {
        {1, 1, 1, 1},      // 0 top-leading handle: anchor bottom-trailing
        {1, 0.5, 1, 0},    // 1 leading edge: anchor trailing
        {1, 0, 1, -1},     // 2 bottom-leading: anchor top-trailing
        {0.5, 1, 0, 1},    // 3 top edge: anchor bottom
        {0.5, 0.5, 0, 0},  // 4 centre: no handle
        {0.5, 0, 0, -1},   // 5 bottom edge: anchor top
        {0, 1, -1, 1},     // 6 top-trailing: anchor bottom-leading
        {0, 0.5, -1, 0},   // 7 trailing edge: anchor leading
        {0, 0, -1, -1},    // 8 bottom-trailing: anchor top-leading
    };
    return cells[std::clamp(index, 0, 8)];
}

Mode effectiveMode(Mode mode, bool optionHeld) {
    if (!optionHeld) return mode;
    return mode == Mode::all ? Mode::cornersOnly : Mode::all;
}

bool handleVisible(Mode effective, int col, int row) {
    if (col == 1 && row == 1) return false;
    if (effective == Mode::all) return true;
    return col != 1 && row != 1;
}

}  // namespace ResizeHandleGrid
}  // namespace qtr
