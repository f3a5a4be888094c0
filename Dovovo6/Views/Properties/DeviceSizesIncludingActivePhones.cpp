#include "Dovovo6/Views/Properties/DeviceSizesIncludingActivePhones.h"

#include <cmath>

#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

DeviceSizesIncludingActivePhones::DeviceSizesIncludingActivePhones(Dovovo6Store& store, Phones phones, Screens screens)
    : store_(store), phones_(std::move(phones)), screens_(std::move(screens)) {
    if (!phones_) phones_ = [] { return std::vector<ConnectedPhone>{}; };
    if (!screens_) screens_ = [] { return qtr::CommonVideoSettings::connectedScreens(); };
    lastResults_ = store_.getState().discoveryResults;
    std::weak_ptr<bool> alive = alive_;
    subscriptions_.insert(store_.stateChanged.sink([this, alive](const Dovovo6State& state) {
        if (state.discoveryResults == lastResults_) return;
        auto results = state.discoveryResults;
        lastResults_ = results;
        qtr::mainQueue().post([this, alive, results] {
            if (alive.expired()) return;
            updateActivePhones(phones_(), results);
            refreshAllVideoSettings();
        });
    }));
    updateActivePhones(phones_(), lastResults_);
    refreshAllVideoSettings();
}

DeviceSizesIncludingActivePhones::~DeviceSizesIncludingActivePhones() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

void DeviceSizesIncludingActivePhones::updateActivePhones(const std::vector<ConnectedPhone>& devices,
                                                          const std::vector<V6DiscoveryResult>& results) {
    std::vector<qtr::VideoRenderSettings> phones;
    for (const auto& device : devices) {
        for (const auto& result : results) {
            if (!result.avfDeviceID || *result.avfDeviceID != device.uniqueID) continue;
            phones.emplace_back(device.localizedName, result.size, 60);
            break;
        }
    }
    activePhones_ = std::move(phones);
}

std::optional<qtr::VideoRenderSettings> DeviceSizesIncludingActivePhones::customSizeEntry(
    const std::vector<qtr::VideoRenderSettings>& list) const {
    const auto* preset = selectedPresetIn(store_.getState());
    if (!preset) return std::nullopt;
    const auto size = preset->renderSettings.videoSettings.targetFrameSize();
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0)
        return std::nullopt;
    for (const auto& entry : list) {
        if (entry.isDivider()) continue;
        const auto s = entry.targetFrameSize();
        if (s.width == size.width && s.height == size.height) return std::nullopt;
    }
    return qtr::VideoRenderSettings("Custom", size, 60);
}

void DeviceSizesIncludingActivePhones::refreshAllVideoSettings() {
    const auto screens = screens_();
    auto base = qtr::CommonVideoSettings::commonSettingsForScreens(screens, activePhones_);
    if (auto custom = customSizeEntry(base)) {
        auto phones = activePhones_;
        phones.push_back(*custom);
        allVideoSettings_ = qtr::CommonVideoSettings::commonSettingsForScreens(screens, phones);
    } else {
        allVideoSettings_ = std::move(base);
    }
    if (changed) changed();
}

}  // namespace dovovo
