#include "Dovovo6/Views/DebugViews/ClocksDebugView.h"

#include "Dovovo6/Views/DebugViews/ViewTextsProbe.h"
#include "QTRShared2/Views/WindowHelpers.h"

#include <cstdio>

#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace dovovo {

std::vector<ClockRow> clockRows(const qtr::ClockState::Clocks& clocks) {
    std::vector<ClockRow> rows;
    for (const auto& [id, entry] : clocks) {
        ClockRow row;
        row.name = entry.name();
        row.hasClock = entry.clock() != nullptr;
        row.seconds = entry.description();
        if (row.hasClock) {
            for (const auto& [otherId, other] : clocks) {
                if (other == entry) continue;  // never against itself (nor an equal entry)
                ClockRow::Comparison c;
                if (other.clock()) {
                    const bool drift = entry.clock()->mightDrift(*other.clock());
                    const double rate = entry.clock()->rate(*other.clock());
                    c.drift = "Might Drift against: " + other.name() + ", " + (drift ? "true" : "false");
                    char text[64];
                    std::snprintf(text, sizeof text, "%2.7f", rate);
                    c.rate = "Rate relative to: " + other.name() + ", " + text;
                }
                row.comparisons.push_back(std::move(c));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

ClocksDebugView::ClocksDebugView(qtr::ClockState& registry, QWidget* parent) : QWidget(parent), registry_(registry) {
    setObjectName("clocksDebugView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    title_ = new QLabel(this);
    QFont big = title_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    title_->setFont(big);
    column->addWidget(title_);
    column->addSpacing(10);
    auto* holder = new QHBoxLayout;
    grid_ = new QWidget(this);
    new QGridLayout(grid_);
    // The grid keeps to the leading edge; rows come and go, so it takes the width it is given.
    holder->addWidget(grid_, 1, Qt::AlignTop);
    column->addLayout(holder, 1);
    // Wide enough for a comparison line beside each clock's name and seconds.
    setMinimumSize(760, 200);

    QPointer<ClocksDebugView> self(this);
    changes_ = registry_.clocksPublisher().sink([self](const qtr::ClockState::Clocks&) {
        QMetaObject::invokeMethod(qApp, [self] {
            if (self) self->refresh();
        }, Qt::QueuedConnection);
    });
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &ClocksDebugView::refresh);
    timer_.start();
    refresh();
}

void ClocksDebugView::refresh() {
    title_->setText(QApplication::translate("ClocksDebugView", "Clocks, at time: ") + QDateTime::currentDateTime().toString());
    const auto rows = clockRows(registry_.clocks());
    // The rows are built afresh each time: a running clock's row never keeps a stale value.
    auto* old = grid_->layout();
    qtr::clearLayout(old);
    auto* grid = static_cast<QGridLayout*>(old);
    shown_.clear();
    auto text = [this](const std::string& s) {
        auto* l = new QLabel(QString::fromStdString(s), grid_);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    int line = 0;
    grid->setColumnStretch(3, 1);
    for (const auto& row : rows) {
        std::vector<QString> texts{QString::fromStdString(row.name), QString::fromStdString(row.seconds)};
        grid->addWidget(text(row.name), line, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(text(row.seconds), line, 1, Qt::AlignLeft | Qt::AlignTop);
        if (row.hasClock && !row.comparisons.empty()) {
            auto* inner = new QGridLayout;
            inner->setContentsMargins(20, 0, 0, 0);
            int k = 0;
            for (const auto& c : row.comparisons) {
                if (c.drift.empty() && c.rate.empty()) {
                    ++k;
                    continue;
                }
                inner->addWidget(text(c.drift), k, 0, Qt::AlignLeft);
                inner->addWidget(text(c.rate), k, 1, Qt::AlignLeft);
                texts.push_back(QString::fromStdString(c.drift));
                texts.push_back(QString::fromStdString(c.rate));
                ++k;
            }
            grid->addLayout(inner, line, 2, Qt::AlignLeft | Qt::AlignTop);
        }
        shown_.push_back(std::move(texts));
        ++line;
    }
    QStringList lines{title_->text()};
    for (const auto& row : shown_) lines << QStringList(row.begin(), row.end()).join(" | ");
    publishViewTexts("clocks", lines);
}

std::vector<std::vector<QString>> ClocksDebugView::rowTexts() const { return shown_; }

}  // namespace dovovo
