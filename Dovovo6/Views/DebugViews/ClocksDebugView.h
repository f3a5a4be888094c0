// The named clocks of a clock registry (the process-wide one in the application): a title
// "Clocks, at time: " with the time of the last refresh, then one row per entry with its name,
// its seconds and, for an entry with a clock, one line per other entry with a clock saying
// whether the two may drift apart and the entry's rate relative to the other. Refreshed five
// times a second and whenever the registry changes. Main thread.
#pragma once

#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Timing/NamedClock.h"

#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace dovovo {

// One entry of the registry as the view shows it.
struct DOVOVO6_EXPORT ClockRow {
    std::string name;
    std::string seconds;  // the entry's description; empty without a clock
    bool hasClock = false;
    // Against every other entry, in the registry's order: the two texts (both empty for an
    // entry without a clock).
    struct Comparison {
        std::string drift;
        std::string rate;
    };
    std::vector<Comparison> comparisons;
};

// The rows of `clocks`, in its order.
DOVOVO6_EXPORT std::vector<ClockRow> clockRows(const qtr::ClockState::Clocks& clocks);

class DOVOVO6_EXPORT ClocksDebugView : public QWidget {
    Q_OBJECT
public:
    explicit ClocksDebugView(qtr::ClockState& registry = qtr::ClockState::globalClockState(), QWidget* parent = nullptr);
    // Sets the time to now and rebuilds every row (the timer calls it every 0.2 s).
    void refresh();
    QString titleText() const { return title_->text(); }
    // The texts of the rows shown, one list per row: name, seconds, then the comparison lines.
    std::vector<std::vector<QString>> rowTexts() const;

private:
    qtr::ClockState& registry_;
    QLabel* title_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<std::vector<QString>> shown_;
    QTimer timer_;
    qtr::rx::Cancellable changes_;
};

}  // namespace dovovo
