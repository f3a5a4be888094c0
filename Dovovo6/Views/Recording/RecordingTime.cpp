#include "Dovovo6/Views/Recording/RecordingTime.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace dovovo {

const std::vector<Scaling>& allScalings() {
    static const std::vector<Scaling> all{Scaling::full, Scaling::threeQuarters, Scaling::half, Scaling::quarter};
    return all;
}

std::string rawValue(Scaling scaling) {
    switch (scaling) {
        case Scaling::full: return "full";
        case Scaling::threeQuarters: return "threeQuarters";
        case Scaling::half: return "half";
        case Scaling::quarter: return "quarter";
    }
    return "";
}

std::optional<Scaling> scalingFromRaw(const std::string& raw) {
    for (auto s : allScalings())
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

std::string description(Scaling scaling) {
    switch (scaling) {
        case Scaling::full: return "100%";
        case Scaling::threeQuarters: return "75%";
        case Scaling::half: return "50%";
        case Scaling::quarter: return "25%";
    }
    return "";
}

double factor(Scaling scaling) {
    switch (scaling) {
        case Scaling::full: return 1.0;
        case Scaling::threeQuarters: return 0.75;
        case Scaling::half: return 0.5;
        case Scaling::quarter: return 0.25;
    }
    return 1.0;
}

RecordingTime::RecordingTime(RecordingControls controls, QString recordingDuration, QWidget* parent)
    : QWidget(parent), controls_(std::move(controls)), duration_(std::move(recordingDuration)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    button_ = new QToolButton(this);
    button_->setObjectName("recordingTime");
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(16);
    font.setWeight(QFont::Medium);
    button_->setFont(font);
    // Shorter texts do not shrink the item below "00:00".
    button_->setMinimumWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("00:00")) + 8);
    button_->setToolTip(tr("Duration of the recording"));
    title_ = new QLabel(tr("Duration"), this);
    title_->setAlignment(Qt::AlignCenter);
    QFont small = title_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    title_->setFont(small);
    layout->addWidget(button_, 0, Qt::AlignHCenter);
    layout->addWidget(title_, 0, Qt::AlignHCenter);

    if (controls_.store) preset_ = observableValue<PresetAndVideoSettingsProjection>(*controls_.store);
    if (controls_.recording) {
        state_ = recordingStateObservable(*controls_.recording);
        QPointer<RecordingTime> self(this);
        subscriptions_.insert(controls_.recording->recordingDurationState().sink([self](const MediaTime& t) {
            qtr::mainQueue().post([self, t] {
                if (self) self->updateDuration(t);
            });
        }));
    }
    if (preset_) subscriptions_.insert(preset_->objectDidChange.sink([this](const auto&) { refresh(); }));
    if (state_) subscriptions_.insert(state_->objectDidChange.sink([this](const auto&) { refresh(); }));
    refresh();
}

RecordingTime::~RecordingTime() { subscriptions_.cancelAll(); }

void RecordingTime::updateDuration(const MediaTime& time) {
    duration_ = QString::fromStdString(qtr::MediaTimeExtensions::hhmmssLabel(time));
    refresh();
}

void RecordingTime::refresh() {
    std::optional<Preset> preset;
    if (preset_) preset = presetInStore(preset_->current());
    button_->setVisible(preset.has_value());
    title_->setVisible(preset.has_value());
    if (!preset) return;
    button_->setText(duration_);
    button_->setAccessibleName(duration_);
    const bool records = preset->renderSettings.videoSettings.recordVideo() || preset->renderSettings.audioSettings.recordAudio;
    button_->setEnabled(records);
    const RecordingStatus status = state_ ? state_->current().recordingState : RecordingStatus::notRecording;
    const bool active = recordingActive(status);
    // The primary colour while a recording is under way, the secondary one otherwise.
    button_->setStyleSheet(active ? QStringLiteral("QToolButton { border: none; color: palette(window-text); }")
                                  : QStringLiteral("QToolButton { border: none; color: palette(mid); }"));
    updateGeometry();
}

}  // namespace dovovo
