// What the on-screen highlighting of layers reads: per layer the newest on-screen rectangle
// its screen-capture source reported (current for 1.0 s), whether outlines are shown at all
// (the preview or the recording preference, by the recording status), and their colour (the
// preview or the recording colour).
//
// The application context makes one and wires it to its stores through two questions:
// whether a preset is selected (none: no application store yet) and whether the recording
// status is active (countdown, starting, recording, paused; none: no recording store yet).
// The screen-capture sources the context's renderer and discovery make report to it.
//
// Threads: every operation takes the bridge's own lock, so sources may report from their
// capture threads while the highlighter asks from the main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QColor>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/ScreenHighlighting/HighlightLayersOnScreens.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"

namespace qtr {
class QTRTimer2;
}

namespace dovovo {

class DOVOVO6_EXPORT PresetToHighlighterBridge final : public HighlightLayersOnScreensExternalState {
public:
    struct RectOverride {
        qtr::RectWithBacking rect;
        double timestamp = 0;  // seconds of the bridge's clock
    };
    using Clock = std::function<double()>;
    using Question = std::function<std::optional<bool>()>;
    static constexpr double overrideLifetime = 1.0;

    // `now`: none is the host clock.
    explicit PresetToHighlighterBridge(Preferences& preferences, Clock now = {});
    ~PresetToHighlighterBridge() override;

    // `presetSelected`: whether the store has a selected preset; `recordingActive`: whether
    // the recording status is active. Either may answer none (that store is not there).
    void connect(Question presetSelected, Question recordingActive);

    void setOverride(const QUuid& layerID, const qtr::RectWithBacking& rect);
    void clearOverride(const QUuid& layerID);
    void clearAllOverrides();

    // The overrides younger than 1.0 s; none without an application store or a selected preset.
    std::optional<std::map<QUuid, qtr::RectWithBacking>> currentRectOverrides() const override;
    bool shouldShowHighlights() const override;

    // On the main thread: makes the outlines (HighlightLayersOnScreens, on first use) match the
    // overrides, in the current colour.
    void refreshHighlights();
    // Refreshes every `interval` seconds on the main queue from now on (the application
    // starts it with "highlightingUpdateInterval").
    void startUpdateTimer(double interval);
    // The recording colour while recording is active, else the preview colour; kept as the
    // current colour.
    QColor updateColor();
    QColor currentColor() const;

private:
    Preferences& preferences_;
    Clock now_;
    mutable std::mutex mutex_;
    Question presetSelected_, recordingActive_;
    std::map<QUuid, RectOverride> rectOverrides_;
    QColor currentColor_;
    // Main thread only.
    std::unique_ptr<HighlightLayersOnScreens> screenLayerHighlighter_;
    std::optional<QColor> appliedColor_;
    std::unique_ptr<qtr::QTRTimer2> updateTimer_;
};

}  // namespace dovovo
