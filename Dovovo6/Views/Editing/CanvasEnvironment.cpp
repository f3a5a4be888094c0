#include "Dovovo6/Views/Editing/CanvasEnvironment.h"

#include <algorithm>
#include <limits>

#include <QGuiApplication>
#include <QTimer>

#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

class QtCanvasClock final : public CanvasClock {
public:
    std::shared_ptr<void> schedule(int milliseconds, bool repeating, std::function<void()> fire) override {
        // Released from within its own timeout too: the timer is stopped and goes later.
        auto timer = std::shared_ptr<QTimer>(new QTimer, [](QTimer* t) {
            t->stop();
            t->deleteLater();
        });
        timer->setSingleShot(!repeating);
        timer->setInterval(milliseconds);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [fire = std::move(fire)] { fire(); });
        timer->start();
        return timer;
    }
};

}  // namespace

std::shared_ptr<CanvasClock> CanvasClock::qtTimers() {
    static auto clock = std::make_shared<QtCanvasClock>();
    return clock;
}

std::shared_ptr<void> ManualCanvasClock::schedule(int milliseconds, bool repeating, std::function<void()> fire) {
    auto entry = std::make_shared<Entry>(Entry{now_ + milliseconds, milliseconds, repeating, std::move(fire)});
    entries_.push_back(entry);
    return entry;
}

int ManualCanvasClock::pending() const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return !e.expired(); }));
}

void ManualCanvasClock::advance(int milliseconds) {
    const long long end = now_ + milliseconds;
    for (;;) {
        std::shared_ptr<Entry> next;
        for (const auto& weak : entries_)
            if (auto e = weak.lock(); e && e->due <= end && (!next || e->due < next->due)) next = e;
        if (!next) break;
        now_ = next->due;
        if (next->repeating)
            next->due += std::max(1, next->period);
        else
            next->due = std::numeric_limits<long long>::max();
        auto fire = next->fire;
        fire();
    }
    now_ = end;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return e.expired(); }),
                   entries_.end());
}

CanvasClock& CanvasEnvironment::timers() {
    if (!clock) clock = CanvasClock::qtTimers();
    return *clock;
}

std::shared_ptr<const CaptureDeviceDirectory> CanvasEnvironment::captureDevices() const {
    if (store) return store->captureDeviceDirectory();
    return CaptureDeviceDirectory::none();
}

std::shared_ptr<ProxyableTransformStoreForStoreBasedPreset> CanvasEnvironment::currentTransformStore() const {
    if (transformStore) return transformStore();
    auto r = currentRenderer();
    if (!r || !r->composition()) return nullptr;
    return std::dynamic_pointer_cast<ProxyableTransformStoreForStoreBasedPreset>(r->composition()->transformStore());
}

void CanvasEnvironment::requestLayoutAndRender() const {
    if (requestFrame) {
        requestFrame();
        return;
    }
    if (auto r = currentRenderer()) qtr::spawn(qtr::mainQueue(), r->performLayoutThenRenderFrame());
}

Qt::MouseButtons CanvasEnvironment::buttonsHeld() const {
    return mouseButtons ? mouseButtons() : QGuiApplication::mouseButtons();
}

}  // namespace dovovo
