// The record and stop button of the toolbar: a symbol tinted by the recording's status, with
// "Record" or "Stop" beside it, a help text saying what a press does. A press reports true
// (start) or false (stop) to its owner; it is refused while the recording is in a transition
// or while the selected preset could record nothing. Without a selected preset it is hidden.
// Main thread.
//
//   auto* button = new RecordingButton(controls, [&](bool start) { ... }, 1.0, true);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QToolButton>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

// What the button shows and does for one status and preset.
struct RecordButtonLook {
    bool visible = false;
    std::string symbol;
    QColor colour;
    QString title;  // "Record" or "Stop"
    QString help;   // "Start recording" or "Stop recording"
    bool enabled = false;
    bool pressStarts = true;  // a press reports true (start) or false (stop)
};

// `records`: whether the preset records video or audio; none: no preset selected.
DOVOVO6_EXPORT RecordButtonLook recordButtonLook(RecordingStatus status, std::optional<bool> records, std::int64_t enabledLayers);

class DOVOVO6_EXPORT RecordingButton : public QToolButton {
    Q_OBJECT
public:
    RecordingButton(RecordingControls controls, std::function<void(bool)> action, double scale, bool showLabel,
                    QWidget* parent = nullptr);
    ~RecordingButton() override;

    const RecordButtonLook& look() const { return look_; }
    // Reads the current projection and status again (also done on every change).
    void refresh();

private:
    RecordingControls controls_;
    std::function<void(bool)> action_;
    double scale_;
    bool showLabel_;
    RecordButtonLook look_;
    // What the icon shows: a new icon only for a new look (each new icon painted files new
    // pictures in the process's picture cache).
    std::string iconSymbol_;
    QRgb iconColour_ = 0;
    qreal iconRatio_ = 0;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> state_;
    qtr::rx::CancellableSet subscriptions_;
};

// The symbol tinted in `colour`, square of `points` (crisp on high-density screens), the same
// in the disabled state.
QIcon tintedSymbol(const std::string& symbol, const QColor& colour, double points, qreal devicePixelRatio);
// The same picture on its own, for a label: asking a new icon for its picture files a copy
// in the process's picture cache every time.
QPixmap tintedSymbolPixmap(const std::string& symbol, const QColor& colour, double points, qreal devicePixelRatio);

}  // namespace dovovo
