// The content of the "Stats" window: the statistics charts of the shared store above one row
// of controls that empty the store, choose the seconds the charts span and choose how often
// the store tells its observers of new values. The refresh interval lives in the store, so
// it outlasts the window; opening the window does not change it. Main thread.
#pragma once

#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/DebugViews/StatisticsView.h"

#include <QPushButton>
#include <QWidget>

namespace dovovo {

class DOVOVO6_EXPORT StatisticsViewWithControls : public QWidget {
    Q_OBJECT
public:
    StatisticsViewWithControls(double durationToShow, double updateSpeed, QWidget* parent = nullptr);
    // For tests: another store and settings than the shared ones.
    StatisticsViewWithControls(double durationToShow, double updateSpeed, qtr::Statistics& stats,
                               Preferences& preferences, QWidget* parent = nullptr);

    StatisticsView* charts() const { return charts_; }
    double durationToShow() const { return charts_->durationToShow(); }
    double updateSpeed() const { return updateSpeed_; }
    // The fifteen items of the control row, in order.
    const std::vector<QWidget*>& controls() const { return controls_; }

private:
    StatisticsView* charts_ = nullptr;
    double updateSpeed_;
    std::vector<QWidget*> controls_;
};

}  // namespace dovovo
