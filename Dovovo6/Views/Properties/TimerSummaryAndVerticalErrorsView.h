// The selected preset's timer at a glance: a line for each of its start and end that is set
// ("Starts at 14:05"), then what is wrong with them, warnings in yellow and errors in red,
// one per line. A change of the preset reaches it through the store (at most one redraw per
// 10 ms); a start or end time that passes while nothing changes gets its warning from a
// check every 60 seconds while the view is on screen. Nothing is shown without a selected
// preset.
//
//   grid->addWidget(new TimerSummaryAndVerticalErrorsView(store), row, 1);
//
// Main thread; the store outlives the view.
#pragma once

#include <functional>
#include <memory>

#include <QStringList>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

class QVBoxLayout;

namespace dovovo {

class DOVOVO6_EXPORT TimerSummaryAndVerticalErrorsView : public QWidget {
    Q_OBJECT
public:
    struct Clock {
        // Where the store's changes are throttled and the periodic check waits; the main
        // queue's timers when null.
        std::shared_ptr<qtr::rx::Scheduler> scheduler;
        // Seconds since 2001 now; the system clock when empty.
        std::function<double()> now;
    };
    static constexpr std::chrono::seconds kCheckInterval{60};

    explicit TimerSummaryAndVerticalErrorsView(Dovovo6Store& store, Clock clock = {}, QWidget* parent = nullptr);
    ~TimerSummaryAndVerticalErrorsView() override;

    // As drawn: the summary lines, the warnings and the errors.
    const QStringList& summaryLines() const { return summary_; }
    const QStringList& warnings() const { return warnings_; }
    const QStringList& errors() const { return errors_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void recompute(const TimerSettings& settings);
    void redraw();
    void armCheck();

    Clock clock_;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    // The preset's timer as last drawn; what the periodic check recomputes from.
    std::optional<TimerSettings> drawn_;
    QStringList summary_, warnings_, errors_;
    QVBoxLayout* lines_;
    qtr::rx::Cancellable check_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
