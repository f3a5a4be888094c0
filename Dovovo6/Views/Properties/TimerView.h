// The scheduled-recording editor: a "Start Recording" and a "Stop Recording" section, each
// with a type menu ("Not Set", "At Time", "After Duration"), a reset button and, by type,
// a date-and-time picker or a duration field. Every change is one plain dispatch of the
// selected preset's whole timer settings (no undo step). Controls are never disabled, also
// not during a recording. Without a selected preset the type menus and pickers are hidden
// and a committed duration is dropped.
//
//   new TimerView(store, /*forProMode*/ false, /*preferHorizontal*/ true);
//
// Control names: typeMenu.X, timePicker.X, durationField.X, resetButton.X with X = start or
// end. Main thread; the store must outlive the view.
#pragma once

#include <memory>
#include <optional>

#include <QDateTimeEdit>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"

namespace dovovo {

class DOVOVO6_EXPORT TimerView : public QWidget {
    Q_OBJECT
public:
    // The selected preset's recording options as the editor sees them.
    struct Projection {
        std::optional<QUuid> presetID;
        TimerSettings timerSettings;
        friend bool operator==(const Projection&, const Projection&) = default;
    };
    static Projection project(const Dovovo6State& state);

    TimerView(Dovovo6Store& store, bool forProMode, bool preferHorizontal, QWidget* parent = nullptr);
    ~TimerView() override;

    struct Section {
        bool isStart = true;
        QLabel* title = nullptr;
        QWidget* row = nullptr;
        QWidget* typeRow = nullptr;
        QToolButton* typeMenu = nullptr;
        QToolButton* resetButton = nullptr;
        QDateTimeEdit* timePicker = nullptr;
        QWidget* durationRow = nullptr;
        QLineEdit* durationField = nullptr;
        QLabel* durationText = nullptr;
        // The preset the type menu and reset act on: as drawn last.
        TimerSettings drawnSettings;
        std::optional<Preset> drawnPreset;
    };
    Section& start() { return *start_; }
    Section& end() { return *end_; }

    // The section's actions (the controls call them; tests and tools too).
    void chooseType(Section& section, TimerInstruction::TimeType type);
    void reset(Section& section);
    void pickDate(Section& section, const QDateTime& when);
    void commitDuration(Section& section, const QString& text);

    // Seconds since 2001-01-01T00:00:00Z and back.
    static double referenceSeconds(const QDateTime& when);
    static QDateTime fromReferenceSeconds(double seconds);

private:
    std::unique_ptr<Section> makeSection(bool isStart, QWidget* parent);
    void apply(const Projection& p);
    void applySection(Section& s, const Projection& p, const std::optional<Preset>& preset);
    void write(const Preset& preset, TimerSettings settings);
    std::optional<Preset> presetInStore(const Projection& p) const;

    Dovovo6Store& store_;
    std::shared_ptr<qtr::store::ObservableValue<Projection>> projection_;
    qtr::rx::Cancellable subscription_;
    std::unique_ptr<Section> start_, end_;
};

}  // namespace dovovo
