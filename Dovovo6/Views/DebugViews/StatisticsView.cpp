#include "Dovovo6/Views/DebugViews/StatisticsView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "Dovovo6/Views/DebugViews/ViewTextsProbe.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRVideo2/Metal/MetalTextureHeap.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QScatterSeries>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

namespace dovovo {

const std::string StatisticsSeriesNames::audioQueueLength = "AQ:";
const std::string StatisticsSeriesNames::audioEvent = "AE:";
const std::string StatisticsSeriesNames::anyLayer = "L:";
const std::string StatisticsSeriesNames::anyPeakPower = "P:";
const std::string StatisticsSeriesNames::anyPID = "PID:";

namespace {


bool beginsWith(const std::string& name, const std::string& prefix) { return name.compare(0, prefix.size(), prefix) == 0; }

bool isOneOf(const std::string& name, const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

const std::vector<std::string>& pointNames() {
    static const std::vector<std::string> names{"Prob Detector", qtr::Statistics::stat_RenderStats};
    return names;
}
const std::vector<std::string>& renderTimeNames() {
    static const std::vector<std::string> names{qtr::PeriodicLayerRenderer::stat_CARenderTime_ms};
    return names;
}
const std::vector<std::string>& writerNames() {
    static const std::vector<std::string> names{"Writer FPS", "Writer Error", "Writer ErrRate"};
    return names;
}
const std::vector<std::string>& skipNames() {
    static const std::vector<std::string> names{qtr::PeriodicLayerRenderer::stat_CARender_SkipCount};
    return names;
}

bool selects(StatisticsChart chart, const std::string& name) {
    using N = StatisticsSeriesNames;
    switch (chart) {
    case StatisticsChart::audioBuffer:
        return beginsWith(name, N::audioQueueLength) || beginsWith(name, N::audioEvent);
    case StatisticsChart::renderTime:
        // "P:" with its colon: the "PID:" series stay out although they begin with P.
        return isOneOf(name, renderTimeNames()) || beginsWith(name, N::anyLayer) || beginsWith(name, N::anyPeakPower);
    case StatisticsChart::writer:
        return isOneOf(name, writerNames());
    case StatisticsChart::pid:
        return beginsWith(name, N::anyPID);
    case StatisticsChart::count:
        return isOneOf(name, skipNames()) || isOneOf(name, pointNames()) ||
               beginsWith(name, qtr::MetalTextureHeap::stat_Textures);
    }
    return false;
}

const char* valueLabel(StatisticsChart chart) {
    switch (chart) {
    case StatisticsChart::audioBuffer: return "length";
    case StatisticsChart::renderTime: return "ms";
    case StatisticsChart::writer: return "ms";
    case StatisticsChart::pid: return "V";
    case StatisticsChart::count: return "count";
    }
    return "";
}

// A chart draws at most one pixel column per time step: a line over more samples than its
// chart has columns draws the same picture from the lowest and highest sample of each column,
// in their order, and points that land on the same pixel are drawn once. The cost of laying a
// series out then follows the chart's size, not the store's 1000 samples.
QList<QPointF> thinnedToPixels(const QList<QPointF>& points, bool line, double minX, double maxX, double minY,
                               double maxY, const QSizeF& pixels) {
    const int columns = static_cast<int>(pixels.width());
    if (columns < 1 || points.size() <= 2 * columns || !(maxX > minX)) return points;
    const double xScale = columns / (maxX - minX);
    const double yScale = maxY > minY ? std::max(1.0, pixels.height()) / (maxY - minY) : 0.0;
    auto column = [&](const QPointF& p) { return static_cast<long long>(std::floor((p.x() - minX) * xScale)); };
    QList<QPointF> thinned;
    thinned.reserve(2 * columns + 2);
    qsizetype k = 0;
    while (k < points.size()) {
        const auto col = column(points[k]);
        qsizetype low = k, high = k, end = k + 1;
        std::vector<long long> rows;
        if (!line) rows.push_back(static_cast<long long>(std::floor((points[k].y() - minY) * yScale)));
        if (!line) thinned.append(points[k]);
        while (end < points.size() && column(points[end]) == col) {
            if (line) {
                if (points[end].y() < points[low].y()) low = end;
                if (points[end].y() > points[high].y()) high = end;
            } else {
                const auto row = static_cast<long long>(std::floor((points[end].y() - minY) * yScale));
                if (std::find(rows.begin(), rows.end(), row) == rows.end()) {
                    rows.push_back(row);
                    thinned.append(points[end]);
                }
            }
            ++end;
        }
        if (line) {
            thinned.append(points[std::min(low, high)]);
            if (low != high) thinned.append(points[std::max(low, high)]);
        }
        k = end;
    }
    return thinned;
}

constexpr StatisticsChart allCharts[] = {StatisticsChart::audioBuffer, StatisticsChart::renderTime,
                                         StatisticsChart::writer, StatisticsChart::pid, StatisticsChart::count};

}  // namespace

std::vector<std::string> statisticsSeriesForChart(StatisticsChart chart, const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    if (chart == StatisticsChart::audioBuffer) {
        for (const auto& n : names)
            if (beginsWith(n, StatisticsSeriesNames::audioQueueLength)) kept.push_back(n);
        for (const auto& n : names)
            if (beginsWith(n, StatisticsSeriesNames::audioEvent)) kept.push_back(n);
        return kept;
    }
    for (const auto& n : names)
        if (selects(chart, n)) kept.push_back(n);
    return kept;
}

bool statisticsSeriesDrawnAsPoints(StatisticsChart chart, const std::string& name) {
    return chart == StatisticsChart::count && isOneOf(name, pointNames());
}

double statisticsChartValue(const qtr::DurationMeasurement& value) { return value.inSeconds() * 1000.0; }

double steppedGain(double value, double step) { return std::max(0.0, value + step); }

// ---------------------------------------------------------------- GainStepper

GainStepper::GainStepper(QString letter, double step, QWidget* parent)
    : QDoubleSpinBox(parent), letter_(std::move(letter)) {
    setDecimals(6);
    setRange(0.0, std::numeric_limits<double>::max());
    setSingleStep(step);
    setKeyboardTracking(false);
    setAccelerated(false);
    qtr::kit::name(this, letter_ + ":");
    connect(this, &QDoubleSpinBox::editingFinished, this, &GainStepper::finished);
}

QString GainStepper::textFromValue(double value) const {
    return letter_ + ":" + QString::asprintf("%lf", value);
}

double GainStepper::valueFromText(const QString& text) const {
    QString t = text.trimmed();
    if (t.startsWith(letter_ + ":")) t = t.mid(letter_.size() + 1);
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::max(0.0, v) : value();
}

QValidator::State GainStepper::validate(QString& text, int& pos) const {
    (void)pos;
    QString t = text.trimmed();
    if (t.startsWith(letter_ + ":")) t = t.mid(letter_.size() + 1);
    t = t.trimmed();
    if (t.isEmpty() || t == ".") return QValidator::Intermediate;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0) return QValidator::Invalid;
    return QValidator::Acceptable;
}

void GainStepper::stepBy(int steps) {
    // The decrement floors at exactly 0, however close to 0 the value was.
    setValue(steppedGain(value(), steps * singleStep()));
    emit finished();
}

// ---------------------------------------------------------------- StatisticsView

struct StatisticsView::Charts {
    struct Chart {
        QChart* chart = nullptr;
        QChartView* view = nullptr;
        QDateTimeAxis* time = nullptr;
        QValueAxis* value = nullptr;
        // Series drawn by the last redraw, in legend order.
        std::vector<std::pair<std::string, QXYSeries*>> series;
        bool shown = false;
    };
    std::map<StatisticsChart, Chart> charts;
};

StatisticsView::StatisticsView(double durationToShow, qtr::Statistics& stats, Preferences& preferences, QWidget* parent,
                               WallClock now)
    : QWidget(parent),
      durationToShow_(durationToShow),
      stats_(stats),
      preferences_(preferences),
      now_(now ? std::move(now) : WallClock([] { return std::chrono::system_clock::now(); })),
      charts_(std::make_unique<Charts>()) {
    setObjectName("statisticsCharts");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto makeChart = [this](StatisticsChart which, bool legendAtSide) {
        auto& c = charts_->charts[which];
        c.chart = new QChart;
        c.chart->setMargins(QMargins(2, 2, 2, 2));
        c.chart->setBackgroundRoundness(0);
        c.time = new QDateTimeAxis(c.chart);
        c.time->setFormat("hh:mm:ss");
        c.time->setTitleText(tr("Time"));
        c.time->setTickCount(3);
        c.value = new QValueAxis(c.chart);
        c.value->setTitleText(tr(valueLabel(which)));
        c.chart->addAxis(c.time, Qt::AlignBottom);
        c.chart->addAxis(c.value, Qt::AlignLeft);
        // Small type: five charts share a strip 200 points high.
        QFont small = c.chart->font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.7));
        for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(c.time), static_cast<QAbstractAxis*>(c.value)}) {
            axis->setLabelsFont(small);
            axis->setTitleFont(small);
        }
        c.chart->legend()->setFont(small);
        c.chart->legend()->setShowToolTips(true);
        if (legendAtSide) c.chart->legend()->setAlignment(Qt::AlignRight);
        c.view = new QChartView(c.chart);
        c.view->setRenderHint(QPainter::Antialiasing, false);
        c.view->setMinimumWidth(220);
        return c.view;
    };

    audioSection_ = new QWidget(this);
    auto* audioColumn = new QVBoxLayout(audioSection_);
    audioColumn->setContentsMargins(0, 0, 0, 0);
    audioColumn->addWidget(makeChart(StatisticsChart::audioBuffer, false), 1);
    auto* divider = new QFrame(audioSection_);
    divider->setFrameShape(QFrame::HLine);
    audioColumn->addWidget(divider);
    column->addWidget(audioSection_, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(makeChart(StatisticsChart::renderTime, true), 1);
    row->addWidget(makeChart(StatisticsChart::writer, true), 1);
    pidSection_ = new QWidget(this);
    auto* pidColumn = new QVBoxLayout(pidSection_);
    pidColumn->setContentsMargins(0, 0, 0, 0);
    pidColumn->addWidget(makeChart(StatisticsChart::pid, true), 1);
    auto* controls = new QHBoxLayout;
    p_ = new GainStepper("P", 0.01, pidSection_);
    i_ = new GainStepper("I", 0.0001, pidSection_);
    d_ = new GainStepper("D", 0.01, pidSection_);
    dequeueReset_ = new QPushButton(tr("Dequeue Reset"), pidSection_);
    qtr::kit::name(dequeueReset_, "Dequeue Reset");
    for (QWidget* w : {static_cast<QWidget*>(p_), static_cast<QWidget*>(i_), static_cast<QWidget*>(d_),
                       static_cast<QWidget*>(dequeueReset_)}) {
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        controls->addWidget(w);
    }
    pidColumn->addLayout(controls);
    row->addWidget(pidSection_, 1);
    row->addWidget(makeChart(StatisticsChart::count, true), 1);
    column->addLayout(row, 1);

    // The gains: each step is stored at once; the end of an edit hands all three to the mixer.
    p_->setValue(preferences_.scKitPIDP());
    i_->setValue(preferences_.scKitPIDI());
    d_->setValue(preferences_.scKitPIDD());
    auto store = [this](GainStepper* stepper, const UserDefault<double>& record) {
        connect(stepper, &QDoubleSpinBox::valueChanged, this, [this, &record](double v) {
            if (preferences_.value(record) != v) preferences_.setValue(record, v);
        });
        connect(stepper, &GainStepper::finished, this, [this] { publishGains(); });
    };
    store(p_, preferences_.scKitPIDPRecord());
    store(i_, preferences_.scKitPIDIRecord());
    store(d_, preferences_.scKitPIDDRecord());
    connect(dequeueReset_, &QPushButton::clicked, this, [] { qtr::PIDValues::postDequeueReset(); });

    auto follow = [this](GainStepper* stepper, const UserDefault<double>& record) {
        return std::make_unique<Preference<double>>(preferences_, record, this, [this, stepper, &record] {
            const double v = preferences_.value(record);
            if (stepper->value() != v) {
                const QSignalBlocker block(stepper);
                stepper->setValue(v);
            }
            scheduleRedraw();
        });
    };
    gainP_ = follow(p_, preferences_.scKitPIDPRecord());
    gainI_ = follow(i_, preferences_.scKitPIDIRecord());
    gainD_ = follow(d_, preferences_.scKitPIDDRecord());
    bufferStats_ = std::make_unique<Preference<bool>>(preferences_, preferences_.circularBufferStatsRecord(), this,
                                                      [this] { applySections(); });
    pidStats_ = std::make_unique<Preference<bool>>(preferences_, preferences_.emitPIDStatsRecord(), this,
                                                   [this] { applySections(); });

    QPointer<StatisticsView> self(this);
    storeChanges_ = stats_.objectWillChange().sink([self](std::monostate) {
        // Announced on the main queue after the sample is stored; redrawn on a later turn so
        // that a burst of announcements costs one redraw.
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) self->scheduleRedraw();
        }, Qt::QueuedConnection);
    });
    applySections();
}

StatisticsView::~StatisticsView() { storeChanges_.cancel(); }

void StatisticsView::setDurationToShow(double seconds) {
    if (durationToShow_ == seconds) return;
    durationToShow_ = seconds;
    redraw();
}

void StatisticsView::scheduleRedraw() {
    if (redrawPending_) return;
    redrawPending_ = true;
    QTimer::singleShot(0, this, [this] {
        redrawPending_ = false;
        redraw();
    });
}

void StatisticsView::applySections() {
    const bool buffers = preferences_.circularBufferStats();
    const bool pid = preferences_.emitPIDStats();
    audioSection_->setVisible(buffers);
    pidSection_->setVisible(pid);
    redraw();
}

void StatisticsView::publishGains() {
    qtr::PIDValues values;
    values.p = preferences_.scKitPIDP();
    values.i = preferences_.scKitPIDI();
    values.d = preferences_.scKitPIDD();
    values.publish();
}

void StatisticsView::redraw() {
    const bool buffers = preferences_.circularBufferStats();
    const bool pid = preferences_.emitPIDStats();
    const auto names = stats_.getSeriesNames();
    const auto span = std::isfinite(durationToShow_) ? durationToShow_ : 0.0;
    const auto cutoff = now_() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                     std::chrono::duration<double>(span));

    for (const auto which : allCharts) {
        auto& c = charts_->charts[which];
        c.shown = which == StatisticsChart::audioBuffer ? buffers : which == StatisticsChart::pid ? pid : true;
        std::vector<std::pair<std::string, QList<QPointF>>> drawn;
        if (c.shown) {
            for (const auto& name : statisticsSeriesForChart(which, names)) {
                const auto series = stats_.getSeries(name);
                if (!series) continue;  // removed since the names were read
                QList<QPointF> points;
                points.reserve(static_cast<qsizetype>(series->stats.size()));
                for (const auto& stat : series->stats) {
                    if (!(stat.timestamp > cutoff)) continue;
                    const double ms = std::chrono::duration<double, std::milli>(stat.timestamp.time_since_epoch()).count();
                    points.append(QPointF(ms, statisticsChartValue(stat.value)));
                }
                if (!points.isEmpty()) drawn.emplace_back(name, std::move(points));
            }
        }

        // Series gone from the chart leave it (and its legend); the others are refilled.
        std::vector<std::pair<std::string, QXYSeries*>> kept;
        for (auto& [name, series] : c.series) {
            const bool stays = std::any_of(drawn.begin(), drawn.end(), [&](const auto& d) { return d.first == name; });
            if (stays) {
                kept.emplace_back(name, series);
            } else {
                c.chart->removeSeries(series);
                delete series;
            }
        }
        // The axes fit the samples; set before the points so each series is laid out once.
        double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
        for (const auto& [name, points] : drawn)
            for (const auto& p : points) {
                minX = std::min(minX, p.x());
                maxX = std::max(maxX, p.x());
                minY = std::min(minY, p.y());
                maxY = std::max(maxY, p.y());
            }
        if (!drawn.empty()) {
            if (maxX <= minX) maxX = minX + 1.0;
            if (maxY <= minY) {
                minY -= 0.5;
                maxY += 0.5;
            }
            c.time->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(minX))),
                             QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::ceil(maxX))));
            c.value->setRange(minY, maxY);
        }
        std::vector<std::pair<std::string, QXYSeries*>> ordered;
        for (auto& [name, points] : drawn) {
            auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == name; });
            QXYSeries* series = nullptr;
            if (found != kept.end()) {
                series = found->second;
            } else {
                if (statisticsSeriesDrawnAsPoints(which, name)) {
                    auto* scatter = new QScatterSeries;
                    scatter->setMarkerSize(7);
                    series = scatter;
                } else {
                    series = new QLineSeries;
                }
                series->setName(QString::fromStdString(name));
                c.chart->addSeries(series);
                series->attachAxis(c.time);
                series->attachAxis(c.value);
            }
            series->replace(thinnedToPixels(points, !statisticsSeriesDrawnAsPoints(which, name), minX, maxX, minY, maxY,
                                            c.chart->plotArea().size()));
            ordered.emplace_back(name, series);
        }
        c.series = std::move(ordered);
    }
    // "<chart>: <series>=<points drawn>, ..." for every chart shown, then the controls.
    static const char* const chartNames[] = {"audio buffers", "render time", "writer", "PID", "count"};
    QStringList lines;
    for (const auto which : allCharts) {
        const auto& c = charts_->charts[which];
        if (!c.shown) continue;
        QStringList drawn;
        for (const auto& [name, series] : c.series) drawn << QString("%1=%2").arg(QString::fromStdString(name)).arg(series->count());
        lines << QString("%1: %2").arg(chartNames[static_cast<int>(which)], drawn.join(", "));
    }
    if (pid) lines << p_->text() << i_->text() << d_->text() << dequeueReset_->text();
    if (parentWidget()) {
        for (auto* w : parentWidget()->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
            lines << w->text();
            // Where a script clicks it, in the window's own coordinates.
            const QPoint centre = w->mapTo(w->window(), w->rect().center());
            lines << QString("%1 at %2 %3").arg(w->text()).arg(centre.x()).arg(centre.y());
        }
        for (auto* w : parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (!w->text().isEmpty()) lines << w->text();
    }
    publishViewTexts("statistics", lines);
}

bool StatisticsView::chartShown(StatisticsChart chart) const { return charts_->charts.at(chart).shown; }

std::vector<std::string> StatisticsView::drawnSeries(StatisticsChart chart) const {
    std::vector<std::string> names;
    for (const auto& [name, series] : charts_->charts.at(chart).series) names.push_back(name);
    return names;
}

std::vector<std::pair<double, double>> StatisticsView::drawnPoints(StatisticsChart chart, const std::string& name) const {
    std::vector<std::pair<double, double>> points;
    for (const auto& [n, series] : charts_->charts.at(chart).series)
        if (n == name)
            for (const auto& p : series->points()) points.emplace_back(p.x(), p.y());
    return points;
}

bool StatisticsView::pidControlsShown() const { return !pidSection_->isHidden(); }

}  // namespace dovovo
