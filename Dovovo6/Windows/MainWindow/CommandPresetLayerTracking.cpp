#include "Dovovo6/Windows/MainWindow/CommandPresetLayerTracking.h"

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

// The store subscription; it refers to the tracker only while the tracker lives.
struct CommandPresetLayerTracking::Follower {
    CommandPresetLayerTracking* owner = nullptr;
    qtr::rx::Cancellable subscription;
};

namespace {
std::optional<Preset> selectedPresetOf(const std::shared_ptr<Dovovo6Store>& store) {
    if (!store || !store->hasState()) return std::nullopt;
    return store->getState().presets.selectedPreset();
}
}  // namespace

std::optional<PresetLayer> CommandPresetLayerTracking::selectedLayerOf(const std::optional<Preset>& preset) {
    if (!preset || !preset->selectedLayerID()) return std::nullopt;
    for (const auto& l : preset->layers)
        if (l.id == *preset->selectedLayerID()) return l;
    return std::nullopt;
}

CommandPresetLayerTracking::CommandPresetLayerTracking(const ApplicationStoreHolder& stores, std::optional<Preset> preset,
                                                       std::optional<PresetLayer> layer,
                                                       std::optional<std::string> source)
    : preset_(std::move(preset)), layer_(std::move(layer)) {
    if (source) source_ = *source;
    if (!isTracking()) return;

    follower_ = std::make_shared<Follower>();
    follower_->owner = this;
    std::weak_ptr<Follower> weak = follower_;
    if (stores.installations)
        follower_->subscription =
            stores.installations->publisher()
                .removeDuplicates()
                .compactMap([](const std::shared_ptr<Dovovo6Store>& store) -> std::optional<qtr::rx::Publisher<Dovovo6State>> {
                    if (!store) return std::nullopt;
                    return store->stateChanged.publisher();
                })
                .switchToLatest()
                .receiveOn(qtr::mainQueue())
                .sink([weak](const Dovovo6State& state) {
                    auto follower = weak.lock();
                    if (!follower || !follower->owner) return;
                    follower->owner->update(state.presets.selectedPreset());
                });

    // Seeded without comparison.
    userSelectedPreset_ = selectedPresetOf(stores.current());
    userSelectedLayer_ = selectedLayerOf(userSelectedPreset_);
}

CommandPresetLayerTracking::~CommandPresetLayerTracking() {
    if (follower_) {
        follower_->owner = nullptr;
        follower_->subscription.cancel();
    }
}

void CommandPresetLayerTracking::update(const std::optional<Preset>& selected) {
    if (selected != userSelectedPreset_) {
        willChange_.send(0);
        userSelectedPreset_ = selected;
    }
    auto layer = selectedLayerOf(selected);
    if (layer != userSelectedLayer_) {
        willChange_.send(0);
        userSelectedLayer_ = std::move(layer);
    }
}

std::optional<Preset> CommandPresetLayerTracking::currentPreset() const {
    return preset_ ? preset_ : userSelectedPreset_;
}

std::optional<PresetLayer> CommandPresetLayerTracking::currentLayer() const {
    if (layer_) return layer_;
    return selectedLayerOf(currentPreset());
}

}  // namespace dovovo
