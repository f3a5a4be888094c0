#include "Dovovo6/Views/DebugViews/StatisticsViewWithControls.h"

#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace dovovo {

StatisticsViewWithControls::StatisticsViewWithControls(double durationToShow, double updateSpeed, QWidget* parent)
    : StatisticsViewWithControls(durationToShow, updateSpeed, qtr::Statistics::shared(), Preferences::shared(), parent) {}

StatisticsViewWithControls::StatisticsViewWithControls(double durationToShow, double updateSpeed, qtr::Statistics& stats,
                                                       Preferences& preferences, QWidget* parent)
    : QWidget(parent), updateSpeed_(updateSpeed) {
    setObjectName("statisticsWindowContent");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    charts_ = new StatisticsView(durationToShow, stats, preferences, this);
    charts_->setFixedHeight(200);
    charts_->setMinimumWidth(1200);
    column->addWidget(charts_);

    auto* row = new QHBoxLayout;
    auto add = [this, row](QWidget* w) {
        controls_.push_back(w);
        row->addWidget(w);
    };
    auto button = [this](const char* title, auto action) {
        auto* b = new QPushButton(tr(title), this);
        qtr::kit::name(b, title);
        connect(b, &QPushButton::clicked, this, action);
        return b;
    };
    auto dot = [this] {
        auto* d = new QLabel(this);
        d->setPixmap(QPixmap::fromImage(qtr::SymbolRegistry::shared().image("circle.fill", 4, palette().color(QPalette::WindowText))));
        d->setFixedSize(4, 4);
        d->setScaledContents(true);
        return d;
    };
    add(button("Clear", [&stats] { stats.clear(); }));
    add(dot());
    add(new QLabel(tr("Dur:"), this));
    for (const auto& [title, seconds] : {std::pair{"5s", 5.0}, {"10s", 10.0}, {"20s", 20.0}, {"30s", 30.0}, {"60s", 60.0}})
        add(button(title, [this, seconds = seconds] { charts_->setDurationToShow(seconds); }));
    add(dot());
    add(new QLabel(tr("Upd:"), this));
    for (const auto& [title, interval] :
         {std::pair{"1/4fps", 4.0}, {"1/2fps", 2.0}, {"1fps", 1.0}, {"2fps", 0.5}, {"4fps", 0.25}})
        add(button(title, [this, &stats, interval = interval] {
            updateSpeed_ = interval;
            stats.setChangeInterval(updateSpeed_);
        }));
    column->addLayout(row);
}

}  // namespace dovovo
