// The toolbar's running clock: "Duration" over the recording's duration text ("00:00" until
// the recording store publishes one), in digits of one width so the toolbar does not jump,
// dimmed while no recording is under way. Empty without a selected preset. Pressing it does
// nothing. And the four output scales the scale option offers. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

enum class Scaling { full, threeQuarters, half, quarter };
DOVOVO6_EXPORT const std::vector<Scaling>& allScalings();
DOVOVO6_EXPORT std::string rawValue(Scaling scaling);
// Exact, case-sensitive match of a raw value.
DOVOVO6_EXPORT std::optional<Scaling> scalingFromRaw(const std::string& raw);
// "100%", "75%", "50%", "25%".
DOVOVO6_EXPORT std::string description(Scaling scaling);
DOVOVO6_EXPORT double factor(Scaling scaling);

class DOVOVO6_EXPORT RecordingTime : public QWidget {
    Q_OBJECT
public:
    explicit RecordingTime(RecordingControls controls, QString recordingDuration = QStringLiteral("00:00"),
                           QWidget* parent = nullptr);
    ~RecordingTime() override;

    QString durationText() const { return duration_; }
    // Takes a duration of the recording store.
    void updateDuration(const MediaTime& time);
    void refresh();
    QToolButton* button() const { return button_; }

private:
    RecordingControls controls_;
    QString duration_;
    QToolButton* button_ = nullptr;
    QLabel* title_ = nullptr;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> state_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
