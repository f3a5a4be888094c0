#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Timing/QTRTimer2.h"

namespace dovovo {

namespace {
qtr::LoggerPtr highlighting() { return qtr::Logging::loggerWithID("itemHighlighting"); }
double hostSeconds() { return static_cast<double>(qtr::monotonicNanoseconds()) / 1e9; }
}  // namespace

PresetToHighlighterBridge::PresetToHighlighterBridge(Preferences& preferences, Clock now)
    : preferences_(preferences), now_(now ? std::move(now) : Clock(hostSeconds)),
      currentColor_(preferences.previewHighlightInterfaceColor()) {}

PresetToHighlighterBridge::~PresetToHighlighterBridge() = default;

void PresetToHighlighterBridge::connect(Question presetSelected, Question recordingActive) {
    std::lock_guard lock(mutex_);
    presetSelected_ = std::move(presetSelected);
    recordingActive_ = std::move(recordingActive);
}

void PresetToHighlighterBridge::setOverride(const QUuid& layerID, const qtr::RectWithBacking& rect) {
    std::lock_guard lock(mutex_);
    rectOverrides_[layerID] = {rect, now_()};
}

void PresetToHighlighterBridge::clearOverride(const QUuid& layerID) {
    std::lock_guard lock(mutex_);
    if (rectOverrides_.erase(layerID) > 0)
        QTR_LOG_INFO(highlighting(), "Clearing override for layer {}",
                     layerID.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

void PresetToHighlighterBridge::clearAllOverrides() {
    std::lock_guard lock(mutex_);
    if (rectOverrides_.empty()) return;
    rectOverrides_.clear();
    QTR_LOG_INFO(highlighting(), "Clearing all overrides");
}

std::optional<std::map<QUuid, qtr::RectWithBacking>> PresetToHighlighterBridge::currentRectOverrides() const {
    Question presetSelected;
    {
        std::lock_guard lock(mutex_);
        presetSelected = presetSelected_;
    }
    if (!presetSelected) return std::nullopt;
    auto selected = presetSelected();
    if (!selected || !*selected) return std::nullopt;
    std::lock_guard lock(mutex_);
    const double now = now_();
    std::map<QUuid, qtr::RectWithBacking> current;
    for (const auto& [id, o] : rectOverrides_)
        if (now - o.timestamp < overrideLifetime) current.emplace(id, o.rect);
    return current;
}

bool PresetToHighlighterBridge::shouldShowHighlights() const {
    const bool duringRecording = preferences_.showHighlightDuringRecording();
    const bool inPreview = preferences_.showHighlightInPreview();
    Question recordingActive;
    {
        std::lock_guard lock(mutex_);
        recordingActive = recordingActive_;
    }
    const auto active = recordingActive ? recordingActive() : std::nullopt;
    if (!active) return inPreview;
    return *active ? duringRecording : inPreview;
}

QColor PresetToHighlighterBridge::updateColor() {
    Question recordingActive;
    {
        std::lock_guard lock(mutex_);
        recordingActive = recordingActive_;
    }
    const auto active = recordingActive ? recordingActive() : std::nullopt;
    const QColor colour = active && *active ? preferences_.recordingHighlightInterfaceColor()
                                            : preferences_.previewHighlightInterfaceColor();
    std::lock_guard lock(mutex_);
    currentColor_ = colour;
    return colour;
}

QColor PresetToHighlighterBridge::currentColor() const {
    std::lock_guard lock(mutex_);
    return currentColor_;
}

void PresetToHighlighterBridge::refreshHighlights() {
    QTR_DCHECK_ON(qtr::mainQueue());
    if (!screenLayerHighlighter_) screenLayerHighlighter_ = std::make_unique<HighlightLayersOnScreens>(this);
    // The colour follows the recording status; areas take a new one at once.
    const QColor colour = updateColor();
    if (appliedColor_ != colour) {
        appliedColor_ = colour;
        screenLayerHighlighter_->setColor(colour);
    }
    screenLayerHighlighter_->synchronize();
}

void PresetToHighlighterBridge::startUpdateTimer(double interval) {
    updateTimer_ = std::make_unique<qtr::QTRTimer2>([this] { refreshHighlights(); }, static_cast<float>(interval), false,
                                                    &qtr::mainQueue());
    updateTimer_->start();
}

}  // namespace dovovo
