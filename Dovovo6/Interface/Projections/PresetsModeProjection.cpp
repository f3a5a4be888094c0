#include "Dovovo6/Interface/Projections/PresetsModeProjection.h"

#include <typeinfo>

namespace dovovo {

namespace {
bool sameStore(const std::shared_ptr<Dovovo6Store>& a, const std::shared_ptr<Dovovo6Store>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return typeid(*a) == typeid(*b) && a->id() == b->id();
}

using Optional = std::optional<PresetsModeProjection>;

// The store's projection now (when it has a state), then its changes.
qtr::rx::Publisher<Optional> fromInstallation(std::shared_ptr<Dovovo6Store> store) {
    if (!store) return PresetsModeProjection::publisher(nullptr);
    std::weak_ptr<Dovovo6Store> weak = store;
    return qtr::rx::Publisher<Optional>([weak](qtr::rx::Observer<Optional> o) {
        auto store = weak.lock();
        if (!store) return qtr::rx::Cancellable();
        if (store->hasState() && o.onValue)
            o.onValue(PresetsModeProjection{store, store->getState().presets.viewMode});
        return PresetsModeProjection::publisher(store).subscribe(std::move(o));
    });
}
}  // namespace

bool operator==(const PresetsModeProjection& a, const PresetsModeProjection& b) {
    return sameStore(a.store, b.store) && a.mode == b.mode;
}

qtr::rx::Publisher<Optional> PresetsModeProjection::publisher(std::shared_ptr<Dovovo6Store> store) {
    if (!store) return qtr::rx::just<Optional>(std::nullopt);
    std::weak_ptr<Dovovo6Store> weak = store;
    return store->stateChanged.publisher()
        .map([](const Dovovo6State& s) { return s.presets.viewMode; })
        .removeDuplicates()
        .compactMap([weak](const PresetMode& mode) -> Optional {
            auto store = weak.lock();
            if (!store) return std::nullopt;
            return PresetsModeProjection{std::move(store), mode};
        })
        .map([](const PresetsModeProjection& p) { return Optional(p); });
}

std::shared_ptr<ObservableValue<Optional>> PresetsModeProjection::makeObservable(
    const std::shared_ptr<Dovovo6Store>& installed,
    const qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>>& installations) {
    Optional initial;
    if (auto store = installed; store && store->hasState())
        initial = PresetsModeProjection{store, store->getState().presets.viewMode};
    // The current store arrives again on subscription; its projection equals the initial one
    // and changes nothing.
    auto stream = installations.publisher().flatMap(
        [](const std::shared_ptr<Dovovo6Store>& store) { return fromInstallation(store); });
    return ObservablePublisher<Optional>::make(std::move(stream), std::move(initial));
}

}  // namespace dovovo
