// The in-memory, observable transform store, with one process-wide shared instance.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Layout3/LayoutTransformsStore.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Threads: lookups from any thread (the render thread reads transforms while it lays out);
// add, replace and remove run on the main executor. `mutex_` guards `transforms_` and
// `transformNameCache_`.
class QTR_VIDEO2_EXPORT Layout3TransformsStore : public MutableLayoutTransformsStore,
                               public std::enable_shared_from_this<Layout3TransformsStore> {
public:
    using Transforms = std::map<std::string, Transform>;

    static std::shared_ptr<Layout3TransformsStore> make() { return std::make_shared<Layout3TransformsStore>(); }
    // The process-wide store, made empty on first use.
    static const std::shared_ptr<Layout3TransformsStore>& defaultShared();

    // Direct access updates neither the name cache nor observers.
    Transforms transforms() const;
    void setTransforms(Transforms transforms);

    std::int64_t transformCount() const override;
    std::optional<std::string> findNameForTransform(const Transform& transform) override;
    std::optional<Transform> findTransformsForLayer(const platform::Layer& layer) const override;
    void changeAll(const Change& change) override;
    std::vector<std::string> copyOfKeys() const override;
    std::optional<Transform> getTransformBy(const std::string& key) const override;
    std::string typeName() const override { return "Layout3TransformsStore"; }

    // Each change is made on the main executor; the notification follows in a later turn of
    // it, so other main work may already see the new contents before observers hear of it.
    Task<void> add(std::string name, Transform transform) override;
    Task<void> replace(std::string name, Transform transform) override;
    Task<void> remove(std::string name) override;

    // Fires on the main executor after each change made through add, replace or remove.
    rx::Publisher<std::monostate> objectWillChange() const { return objectWillChange_.publisher(); }

private:
    void store(const std::string& name, const Transform& transform);
    Task<void> notify();

    mutable std::mutex mutex_;  // never held while calling out
    Transforms transforms_;
    std::map<QUuid, std::string> transformNameCache_;
    rx::PassthroughSubject<std::monostate> objectWillChange_;
};

// Converts between canvas offsets and fractions of the recording's frame size, reading
// the bound settings at the time of each call.
class VideoRenderSettings;
class QTR_VIDEO2_EXPORT GenericLayout {
public:
    using SettingsGetter = std::function<VideoRenderSettings()>;
    using SettingsSetter = std::function<void(const VideoRenderSettings&)>;

    GenericLayout(SettingsGetter get, SettingsSetter set) : get_(std::move(get)), set_(std::move(set)) {}

    // A fraction of the frame, in points.
    layout::Size offsetForCanvas(layout::Size size) const;
    // Points as a fraction of the frame; a zero frame side gives 0 on that side.
    layout::Size uniformOffsetForCanvas(layout::Size size) const;

    const SettingsGetter& settings() const { return get_; }
    const SettingsSetter& setSettings() const { return set_; }
    layout::Size viewSize{0, 0};

private:
    SettingsGetter get_;
    SettingsSetter set_;
};

}  // namespace qtr
