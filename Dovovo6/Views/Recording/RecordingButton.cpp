#include "Dovovo6/Views/Recording/RecordingButton.h"

#include <cmath>

#include <QIcon>
#include <QPixmap>

#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

RecordButtonLook recordButtonLook(RecordingStatus status, std::optional<bool> records, std::int64_t enabledLayers) {
    RecordButtonLook look;
    if (!records) return look;
    look.visible = true;
    switch (status) {
        case RecordingStatus::notRecording: look.symbol = "record.circle"; look.colour = tint::red; break;
        case RecordingStatus::waitingToStart: look.symbol = "timer.circle.fill"; look.colour = tint::orange; break;
        case RecordingStatus::countdown: look.symbol = "ellipsis.circle.fill"; look.colour = tint::cyan; break;
        case RecordingStatus::starting: look.symbol = "stop.circle.fill"; look.colour = tint::orange; break;
        case RecordingStatus::recording: look.symbol = "stop.circle.fill"; look.colour = tint::green; break;
        case RecordingStatus::paused: look.symbol = "pause.circle.fill"; look.colour = tint::yellow; break;
        case RecordingStatus::finishing: look.symbol = "recordingtape.circle"; look.colour = tint::cyan; break;
    }
    const bool active = recordingActive(status);
    look.title = active ? QStringLiteral("Stop") : QStringLiteral("Record");
    look.help = active ? QStringLiteral("Stop recording") : QStringLiteral("Start recording");
    look.pressStarts = !active;
    const bool transition = status == RecordingStatus::countdown || status == RecordingStatus::starting ||
                            status == RecordingStatus::finishing;
    look.enabled = *records && enabledLayers != 0 && !transition;
    return look;
}

QPixmap tintedSymbolPixmap(const std::string& symbol, const QColor& colour, double points, qreal devicePixelRatio) {
    const int pixels = std::max(1, static_cast<int>(std::lround(points * devicePixelRatio)));
    QPixmap pixmap = QPixmap::fromImage(qtr::SymbolRegistry::shared().image(symbol, pixels, colour));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon tintedSymbol(const std::string& symbol, const QColor& colour, double points, qreal devicePixelRatio) {
    const QPixmap pixmap = tintedSymbolPixmap(symbol, colour, points, devicePixelRatio);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    icon.addPixmap(pixmap, QIcon::Active);
    return icon;
}

RecordingButton::RecordingButton(RecordingControls controls, std::function<void(bool)> action, double scale,
                                 bool showLabel, QWidget* parent)
    : QToolButton(parent), controls_(std::move(controls)), action_(std::move(action)), scale_(scale),
      showLabel_(showLabel) {
    setObjectName("recordButton");
    setAutoRaise(true);
    setToolButtonStyle(showLabel_ ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    const int side = static_cast<int>(std::lround(22 * scale_));
    setIconSize(QSize(side, side));
    setStyleSheet("QToolButton { border: none; padding: 4px; border-radius: 12px; background: transparent; }"
                  "QToolButton:pressed { background: palette(mid); }");
    if (controls_.store) preset_ = observableValue<PresetAndVideoSettingsProjection>(*controls_.store);
    if (controls_.recording) state_ = recordingStateObservable(*controls_.recording);
    if (preset_) subscriptions_.insert(preset_->objectDidChange.sink([this](const auto&) { refresh(); }));
    if (state_) subscriptions_.insert(state_->objectDidChange.sink([this](const auto&) { refresh(); }));
    connect(this, &QToolButton::clicked, this, [this] {
        // The status at the moment of the press decides the direction.
        const bool start = !recordingActive(controls_.status());
        if (action_) action_(start);
    });
    refresh();
}

RecordingButton::~RecordingButton() { subscriptions_.cancelAll(); }

void RecordingButton::refresh() {
    std::optional<bool> records;
    std::int64_t layers = 0;
    if (preset_) {
        const auto& projection = preset_->current();
        if (auto preset = presetInStore(projection)) {
            records = preset->renderSettings.videoSettings.recordVideo() || preset->renderSettings.audioSettings.recordAudio;
            layers = projection.numberOfEnabledLayers;
        }
    }
    const RecordingStatus status = state_ ? state_->current().recordingState : RecordingStatus::notRecording;
    look_ = recordButtonLook(status, records, layers);
    setVisible(look_.visible);
    if (!look_.visible) return;
    const qreal ratio = devicePixelRatioF();
    if (look_.symbol != iconSymbol_ || look_.colour.rgba() != iconColour_ || ratio != iconRatio_) {
        setIcon(tintedSymbol(look_.symbol, look_.colour, 22 * scale_, ratio));
        iconSymbol_ = look_.symbol;
        iconColour_ = look_.colour.rgba();
        iconRatio_ = ratio;
    }
    setText(showLabel_ ? look_.title : QString());
    setAccessibleName(look_.title);
    setToolTip(look_.help);
    setEnabled(look_.enabled);
}

}  // namespace dovovo
