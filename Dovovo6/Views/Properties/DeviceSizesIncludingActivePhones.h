// The canvas sizes offered to the user: the sizes of the attached screens, then, in a
// section of their own, one entry per connected phone whose picture size a layer has
// already discovered and a "Custom" entry for the selected preset's canvas when it is none
// of the offered sizes, then the standard sizes. A "Custom" entry of zero or of a size that
// is no number is never offered.
//
//   DeviceSizesIncludingActivePhones sizes(store);
//   sizes.refreshAllVideoSettings();
//   for (const auto& entry : sizes.allVideoSettings()) ...
//
// Phones come from `phones` (none on this platform; tests give a list). The phone entries
// are recomputed at creation and whenever the store's discovery results change. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Writing/CommonVideoSettings.h"

namespace dovovo {

struct ConnectedPhone {
    std::string uniqueID;
    std::string localizedName;
};

class DOVOVO6_EXPORT DeviceSizesIncludingActivePhones {
public:
    using Phones = std::function<std::vector<ConnectedPhone>()>;
    using Screens = std::function<std::vector<qtr::ScreenSizeInfo>()>;

    explicit DeviceSizesIncludingActivePhones(Dovovo6Store& store, Phones phones = {}, Screens screens = {});
    ~DeviceSizesIncludingActivePhones();

    const std::vector<qtr::VideoRenderSettings>& allVideoSettings() const { return allVideoSettings_; }
    const std::vector<qtr::VideoRenderSettings>& activePhones() const { return activePhones_; }

    // One entry per phone with a discovery result for its identifier (the first such result),
    // in the order of `devices`.
    void updateActivePhones(const std::vector<ConnectedPhone>& devices, const std::vector<V6DiscoveryResult>& results);
    // "Custom" at the selected preset's canvas size, unless `list` has that size, no preset is
    // selected, or the size is zero or no number.
    std::optional<qtr::VideoRenderSettings> customSizeEntry(const std::vector<qtr::VideoRenderSettings>& list) const;
    void refreshAllVideoSettings();
    // The phones may have come or gone: the list is built again from the entries held.
    void devicesChanged() { refreshAllVideoSettings(); }

    // After every change of allVideoSettings.
    std::function<void()> changed;

private:
    Dovovo6Store& store_;
    Phones phones_;
    Screens screens_;
    std::vector<qtr::VideoRenderSettings> allVideoSettings_;
    std::vector<qtr::VideoRenderSettings> activePhones_;
    std::vector<V6DiscoveryResult> lastResults_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
