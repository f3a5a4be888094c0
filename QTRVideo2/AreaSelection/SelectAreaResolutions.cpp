#include "QTRVideo2/AreaSelection/SelectAreaResolutions.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRVideo2/Writing/CommonVideoSettings.h"

namespace qtr {

std::shared_ptr<SelectAreaResolutions> SelectAreaResolutions::make(std::optional<Screen> onlyScreen,
                                                                   std::optional<rx::Publisher<int>> deviceChanges) {
    auto self = std::shared_ptr<SelectAreaResolutions>(new SelectAreaResolutions(std::move(onlyScreen)));
    rx::Publisher<int> changes = deviceChanges ? *deviceChanges
                                               : AVFDiscovery::shared()->activeDevices().map(
                                                     [](const std::vector<CaptureDevice>& d) { return static_cast<int>(d.size()); });
    std::weak_ptr<SelectAreaResolutions> weak = self;
    self->subscription_ = changes.sink([weak](const int&) {
        // Any thread: each delivery only schedules a refill.
        if (!weak.lock()) return;
        mainQueue().post([weak] {
            if (auto s = weak.lock()) s->refill();
        });
    });
    // Filled even when the devices never change; this refill holds the object until it ran.
    mainQueue().post([self] { self->refill(); });
    return self;
}

std::vector<VideoRenderSettings> SelectAreaResolutions::settingsFor(const std::optional<Screen>& screen) {
    std::optional<ScreenSizeInfo> info;
    if (screen) info = ScreenSizeInfo{screen->displayName(), screen->frame().size, screen->currentScreenScalingFactor(1.0)};
    return CommonVideoSettings::commonSettings(info, {});
}

void SelectAreaResolutions::refill() { setAllVideoSettings(settingsFor(screen_)); }

void SelectAreaResolutions::setAllVideoSettings(std::vector<VideoRenderSettings> list) {
    sendObjectWillChange();
    list_ = std::move(list);
    published_.send(list_);
}

}  // namespace qtr
