// Draws an outline on the user's screens around every layer being captured: the layers and
// their on-screen rectangles come from a state provider (the preset-to-highlighter bridge),
// the outlines are areas of the on-screen highlighter. A layer that is no longer reported
// loses its outline at once (made invisible) and its area 1 s later.
//
//   HighlightLayersOnScreens highlights(&bridge);   // a PresetToHighlighterBridge
//   highlights.synchronize();            // on every refresh
//   highlights.setColor(QColor("red"));  // on every colour change
//
// Threads: the main thread only (the highlighter's areas drive windows). The provider is not
// owned and must outlive the object (the bridge owns the one it refreshes).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"

namespace dovovo {

class DOVOVO6_EXPORT HighlightLayersOnScreensExternalState {
public:
    virtual ~HighlightLayersOnScreensExternalState() = default;
    virtual bool shouldShowHighlights() const = 0;
    // The layers to outline and their rectangles; none when that cannot be told now.
    virtual std::optional<std::map<QUuid, qtr::RectWithBacking>> currentRectOverrides() const = 0;
};

class DOVOVO6_EXPORT HighlightLayersOnScreens {
public:
    static constexpr double kThickness = 5, kInset = 5, kRadius = 5, kRadiusTolerance = 10;
    static constexpr std::int64_t kRemovalDelayMilliseconds = 1000;

    // `highlighter` none: the shared highlighter. `scheduler` runs the delayed removals
    // (none: the main queue's).
    explicit HighlightLayersOnScreens(HighlightLayersOnScreensExternalState* stateProvider,
                                      std::shared_ptr<qtr::Highlighter> highlighter = nullptr,
                                      std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
    ~HighlightLayersOnScreens();

    // Makes the outlines match the provider: one area per reported layer, at its rectangle
    // (converted to the bottom-left global space), shown or hidden as the provider says;
    // areas of layers no longer reported are hidden and unregistered 1 s later. An absent
    // answer leaves every area as it is.
    void synchronize();
    // New areas take this colour from now on; existing areas take it at once.
    void setColor(const QColor& color);

    QColor colorForNewAreas() const { return colorForNewAreas_; }
    const std::map<QUuid, std::shared_ptr<qtr::HighlighterArea>>& layersHighlighted() const { return layersHighlighted_; }
    const std::shared_ptr<qtr::Highlighter>& highlighter() const { return highlighter_; }

private:
    HighlightLayersOnScreensExternalState* stateProvider_;
    std::shared_ptr<qtr::Highlighter> highlighter_;
    std::shared_ptr<qtr::rx::Scheduler> scheduler_;
    QColor colorForNewAreas_;
    std::map<QUuid, std::shared_ptr<qtr::HighlighterArea>> layersHighlighted_;
    struct PendingRemoval {
        std::shared_ptr<bool> done;  // set by the removal itself (same thread)
        qtr::rx::Cancellable removal;
    };
    std::vector<PendingRemoval> pendingRemovals_;
};

}  // namespace dovovo
