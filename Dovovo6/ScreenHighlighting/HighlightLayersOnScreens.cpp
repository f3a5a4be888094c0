#include "Dovovo6/ScreenHighlighting/HighlightLayersOnScreens.h"

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
qtr::LoggerPtr highlighting() { return qtr::Logging::loggerWithID("itemHighlighting"); }
std::string idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }
}  // namespace

HighlightLayersOnScreens::HighlightLayersOnScreens(HighlightLayersOnScreensExternalState* stateProvider,
                                                   std::shared_ptr<qtr::Highlighter> highlighter,
                                                   std::shared_ptr<qtr::rx::Scheduler> scheduler)
    : stateProvider_(stateProvider), highlighter_(highlighter ? std::move(highlighter) : qtr::Highlighter::singleton()),
      scheduler_(scheduler ? std::move(scheduler) : qtr::rx::executorScheduler(qtr::mainQueue())),
      colorForNewAreas_(qtr::highlightAccentColor()) {
    QTR_LOG_INFO(highlighting(), "Preset/Highlighter synchronizer created");
}

HighlightLayersOnScreens::~HighlightLayersOnScreens() {
    pendingRemovals_.clear();  // cancels the removals still pending
}

void HighlightLayersOnScreens::synchronize() {
    std::erase_if(pendingRemovals_, [](const PendingRemoval& r) { return *r.done; });
    if (!stateProvider_) return;
    const bool visible = stateProvider_->shouldShowHighlights();
    const auto overrides = stateProvider_->currentRectOverrides();
    if (!overrides) return;
    QTR_LOG_DEBUG(highlighting(), "Synchronizing highlighter, with {} areas to show. Should be visible: {}",
                  overrides->size(), visible);
    std::map<QUuid, std::shared_ptr<qtr::HighlighterArea>> remaining = layersHighlighted_;
    for (const auto& [layerID, rect] : *overrides) {
        remaining.erase(layerID);
        auto& area = layersHighlighted_[layerID];
        if (!area) area = highlighter_->registerArea(colorForNewAreas_, kThickness, kInset);
        // The sources report rectangles with the origin at the top left of the main display.
        const auto quad1 = rect.isInQuadrant4 ? qtr::toQuad1(rect.rectInPoints) : rect.rectInPoints;
        area->setQuad1Rect(quad1);
        // Decided on the area's rectangle, so after it is set: a whole screen gets square corners.
        area->setRadiusOnlyIfNotCloseToWholeScreen(kRadius, kRadiusTolerance);
        QTR_LOG_INFO(highlighting(), "Highlighting layer {} with rect {} - show: {}", idText(layerID),
                     qtr::rectText(quad1), visible);
        if (visible)
            area->makeVisible();
        else
            area->makeInvisible();
    }
    for (const auto& [layerID, area] : remaining) {
        QTR_LOG_INFO(highlighting(), "Removing highlight for layer {}", idText(layerID));
        area->makeInvisible();
        layersHighlighted_.erase(layerID);
        QTR_LOG_INFO(highlighting(), "Removed area id: {}", area->id());
        // Unregistered a second later (on the scheduler, the main queue by default); a
        // destroyed object cancels what is still pending.
        auto done = std::make_shared<bool>(false);
        pendingRemovals_.push_back({done, scheduler_->scheduleAfter(std::chrono::milliseconds(kRemovalDelayMilliseconds),
                                                                    [this, done, area] {
                                                                        highlighter_->unregisterArea(area);
                                                                        *done = true;
                                                                    })});
    }
}

void HighlightLayersOnScreens::setColor(const QColor& color) {
    colorForNewAreas_ = color;
    for (auto& [layerID, area] : layersHighlighted_) area->setColor(color);
}

}  // namespace dovovo
