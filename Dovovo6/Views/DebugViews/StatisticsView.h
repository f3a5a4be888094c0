// The statistics charts: the series of a statistics store (Statistics::shared() in the
// application) drawn as up to five charts, picked by series name on every redraw, and the
// steppers of the audio mixer's rate-controller gains. The view keeps no data of its own:
// each redraw reads the store's names, then each series, and draws the samples of the last
// `durationToShow` seconds. It redraws when the store announces a change, when the time span
// changes and when one of its five settings changes. Main thread.
//
//   auto* charts = new StatisticsView(10.0, qtr::Statistics::shared(), Preferences::shared());
//   charts->setDurationToShow(30.0);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/Preference.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Utils/Statistics.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QWidget>

namespace dovovo {

enum class StatisticsChart { audioBuffer, renderTime, writer, pid, count };

// Series-name prefixes the producers name their series with.
struct DOVOVO6_EXPORT StatisticsSeriesNames {
    static const std::string audioQueueLength;  // "AQ:"
    static const std::string audioEvent;        // "AE:"
    static const std::string anyLayer;          // "L:"
    static const std::string anyPeakPower;      // "P:"
    static const std::string anyPID;            // "PID:"
};

// The names of `names` (the store's sorted list) that `chart` draws, in that order; the audio
// buffer chart lists its "AQ:" group before its "AE:" group.
DOVOVO6_EXPORT std::vector<std::string> statisticsSeriesForChart(StatisticsChart chart, const std::vector<std::string>& names);
// Whether the chart draws the series as points rather than a line.
DOVOVO6_EXPORT bool statisticsSeriesDrawnAsPoints(StatisticsChart chart, const std::string& name);
// The value a sample is drawn at: the measurement in milliseconds.
DOVOVO6_EXPORT double statisticsChartValue(const qtr::DurationMeasurement& value);
// A stepped gain: `value` plus `step`, never below 0.
DOVOVO6_EXPORT double steppedGain(double value, double step);

// A gain stepper: shows "<letter>:%lf" of its value and steps it by a fixed amount, never
// below 0. Each step is stored at once; the end of a step or of a typed edit reports
// `finished`.
class DOVOVO6_EXPORT GainStepper : public QDoubleSpinBox {
    Q_OBJECT
public:
    GainStepper(QString letter, double step, QWidget* parent = nullptr);
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;
    void stepBy(int steps) override;

signals:
    void finished();

private:
    QString letter_;
};

class DOVOVO6_EXPORT StatisticsView : public QWidget {
    Q_OBJECT
public:
    using WallClock = std::function<qtr::Statistics::Date()>;
    StatisticsView(double durationToShow, qtr::Statistics& stats, Preferences& preferences, QWidget* parent = nullptr,
                   WallClock now = {});
    ~StatisticsView() override;

    double durationToShow() const { return durationToShow_; }
    void setDurationToShow(double seconds);
    // Rebuilds every chart shown from the store.
    void redraw();

    // What the last redraw drew (for tests and tools): whether the chart is shown, the series
    // names it draws in legend order, the points of one of them.
    bool chartShown(StatisticsChart chart) const;
    std::vector<std::string> drawnSeries(StatisticsChart chart) const;
    std::vector<std::pair<double, double>> drawnPoints(StatisticsChart chart, const std::string& name) const;
    bool pidControlsShown() const;
    GainStepper* stepperP() const { return p_; }
    GainStepper* stepperI() const { return i_; }
    GainStepper* stepperD() const { return d_; }
    QPushButton* dequeueResetButton() const { return dequeueReset_; }

private:
    struct Charts;
    void scheduleRedraw();
    void publishGains();
    void applySections();

    double durationToShow_;
    qtr::Statistics& stats_;
    Preferences& preferences_;
    WallClock now_;
    std::unique_ptr<Charts> charts_;
    GainStepper* p_ = nullptr;
    GainStepper* i_ = nullptr;
    GainStepper* d_ = nullptr;
    QPushButton* dequeueReset_ = nullptr;
    QWidget* audioSection_ = nullptr;
    QWidget* pidSection_ = nullptr;
    bool redrawPending_ = false;
    std::unique_ptr<Preference<double>> gainP_, gainI_, gainD_;
    std::unique_ptr<Preference<bool>> bufferStats_, pidStats_;
    qtr::rx::Cancellable storeChanges_;
};

}  // namespace dovovo
