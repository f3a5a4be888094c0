#include "Dovovo6/Interface/Projections/AudioOnlyProjection.h"

#include <algorithm>

namespace dovovo {

namespace {
using Optional = std::optional<AudioOnlyProjection>;

AudioOnlyProjection ofState(const Dovovo6State& state, const Dovovo6Store& store) {
    return AudioOnlyProjection(state.presets.selectedPreset(), *store.captureDeviceDirectory());
}

// The store's projection now (when it has a state), then its changes.
qtr::rx::Publisher<Optional> fromInstallation(std::shared_ptr<Dovovo6Store> store) {
    if (!store) return AudioOnlyProjection::publisher(nullptr);
    std::weak_ptr<Dovovo6Store> weak = store;
    return qtr::rx::Publisher<Optional>([weak](qtr::rx::Observer<Optional> o) {
        auto store = weak.lock();
        if (!store) return qtr::rx::Cancellable();
        if (store->hasState() && o.onValue) o.onValue(ofState(store->getState(), *store));
        return AudioOnlyProjection::publisher(store).subscribe(std::move(o));
    });
}
}  // namespace

AudioOnlyProjection::AudioOnlyProjection(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices) {
    if (!preset) return;
    isAudioOnly = preset->isAudioOnly(devices);
    mode = preset->mode;
    if (mode != PresetMode::advanced) return;
    numberOfLayersProMode = static_cast<std::int64_t>(preset->layers.size());
    numberOfVisibleLayersInProMode = static_cast<std::int64_t>(std::count_if(
        preset->layers.begin(), preset->layers.end(), [&](const PresetLayer& l) { return l.hasVideo(devices); }));
}

bool AudioOnlyProjection::showsAudioOnlyFace() const {
    if (mode == PresetMode::simple) return isAudioOnly;
    return numberOfLayersProMode >= 1 && numberOfVisibleLayersInProMode == 0;
}

qtr::rx::Publisher<Optional> AudioOnlyProjection::publisher(std::shared_ptr<Dovovo6Store> store) {
    if (!store) return qtr::rx::just<Optional>(std::nullopt);
    std::weak_ptr<Dovovo6Store> weak = store;
    return store->stateChanged.publisher()
        .compactMap([weak](const Dovovo6State& s) -> Optional {
            auto store = weak.lock();
            if (!store) return std::nullopt;
            return ofState(s, *store);
        })
        .removeDuplicates()
        .map([](const AudioOnlyProjection& p) { return Optional(p); });
}

std::shared_ptr<ObservableValue<Optional>> AudioOnlyProjection::makeObservable(
    const std::shared_ptr<Dovovo6Store>& installed,
    const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations) {
    Optional initial;
    if (auto store = installed; store && store->hasState()) initial = ofState(store->getState(), *store);
    // The current store arrives again on subscription; its projection equals the initial one
    // and changes nothing.
    auto stream = installations.publisher().flatMap(
        [](const std::shared_ptr<Dovovo6Store>& store) { return fromInstallation(store); });
    return ObservablePublisher<Optional>::make(std::move(stream), std::move(initial));
}

std::shared_ptr<ObservableValue<Optional>> AudioOnlyProjection::makeObservable(std::shared_ptr<Dovovo6Store> store) {
    Optional initial;
    if (store && store->hasState()) initial = ofState(store->getState(), *store);
    return ObservablePublisher<Optional>::make(publisher(store), std::move(initial));
}

}  // namespace dovovo
