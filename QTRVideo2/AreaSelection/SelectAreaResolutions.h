// The standard video sizes offered for one screen: the screen's own sizes (pixels when
// they differ from points, then points), a divider, then the six standard entries. Filled
// on the main queue after construction and again whenever the set of capture devices
// changes (the list itself does not depend on the devices).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {

class QTR_VIDEO2_EXPORT SelectAreaResolutions : public ObservableObject, public std::enable_shared_from_this<SelectAreaResolutions> {
public:
    // `deviceChanges` is the capture-device discovery's active-device list by default.
    static std::shared_ptr<SelectAreaResolutions> make(std::optional<Screen> onlyScreen,
                                                       std::optional<rx::Publisher<int>> deviceChanges = {});

    const std::vector<VideoRenderSettings>& allVideoSettings() const { return list_; }
    void setAllVideoSettings(std::vector<VideoRenderSettings> list);
    rx::Publisher<std::vector<VideoRenderSettings>> allVideoSettingsPublisher() const { return published_.publisher(); }
    const std::optional<Screen>& screen() const { return screen_; }
    // Takes effect at the next refill.
    void setScreen(std::optional<Screen> screen) { screen_ = std::move(screen); }

    // The list for a screen (or none), as a refill makes it.
    static std::vector<VideoRenderSettings> settingsFor(const std::optional<Screen>& screen);

private:
    explicit SelectAreaResolutions(std::optional<Screen> screen) : screen_(std::move(screen)) {}
    void refill();

    std::vector<VideoRenderSettings> list_;
    rx::PassthroughSubject<std::vector<VideoRenderSettings>> published_;
    rx::Cancellable subscription_;
    std::optional<Screen> screen_;
};

}  // namespace qtr
