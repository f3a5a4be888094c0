#include "Dovovo6/Views/Properties/TimerSummaryAndVerticalErrorsView.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/WindowHelpers.h"

namespace dovovo {

namespace {
QLabel* line(const QString& text, const char* name, const QString& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAccessibleName(text);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    if (!colour.isEmpty()) label->setStyleSheet("color: " + colour + ";");
    // At once, not on the layout's later turn: the lines are read as soon as they change.
    label->setVisible(true);
    return label;
}
}  // namespace

TimerSummaryAndVerticalErrorsView::TimerSummaryAndVerticalErrorsView(Dovovo6Store& store, Clock clock, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)) {
    setObjectName("timerSummaryAndErrors");
    if (!clock_.scheduler) clock_.scheduler = qtr::rx::executorScheduler(qtr::mainQueue());
    if (!clock_.now) clock_.now = secondsSinceReferenceDate;
    lines_ = new QVBoxLayout(this);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(2);
    preset_ = observableValue<PresetAndVideoSettingsProjection>(store, 10, clock_.scheduler);
    QPointer<TimerSummaryAndVerticalErrorsView> self(this);
    subscriptions_.insert(preset_->objectDidChange.sink([self](const auto& change) {
        if (!self) return;
        self->recompute(change.now.timerSettings);
        self->redraw();
    }));
    redraw();
}

TimerSummaryAndVerticalErrorsView::~TimerSummaryAndVerticalErrorsView() {
    check_.cancel();
    subscriptions_.cancelAll();
}

void TimerSummaryAndVerticalErrorsView::recompute(const TimerSettings& settings) {
    warnings_.clear();
    errors_.clear();
    for (const auto& w : settings.warnings(clock_.now())) warnings_ << QString::fromStdString(w);
    for (const auto& e : settings.errors()) errors_ << QString::fromStdString(e);
}

void TimerSummaryAndVerticalErrorsView::redraw() {
    qtr::clearLayout(lines_);
    summary_.clear();
    const auto preset = presetInStore(preset_->current());
    drawn_ = preset ? std::optional(preset->renderSettings.timerSettings) : std::nullopt;
    if (!drawn_) {
        // The lists stay as computed; with no preset there is nothing to show them beside.
        setVisible(false);
        return;
    }
    for (const auto& l : drawn_->summaryLines(clock_.now())) summary_ << QString::fromStdString(l);
    for (const auto& s : summary_) lines_->addWidget(line(s, "timerSummaryLine", {}, this));
    for (const auto& w : warnings_) lines_->addWidget(line(w, "timerWarning", "#b38f00", this));
    for (const auto& e : errors_) lines_->addWidget(line(e, "timerError", "#d70015", this));
    setVisible(!(summary_.isEmpty() && warnings_.isEmpty() && errors_.isEmpty()));
}

void TimerSummaryAndVerticalErrorsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (drawn_) recompute(*drawn_);
    redraw();
    armCheck();
}

void TimerSummaryAndVerticalErrorsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    check_.cancel();
}

void TimerSummaryAndVerticalErrorsView::armCheck() {
    check_.cancel();
    QPointer<TimerSummaryAndVerticalErrorsView> self(this);
    check_ = clock_.scheduler->scheduleAfter(kCheckInterval, [self] {
        if (!self) return;
        if (self->drawn_) self->recompute(*self->drawn_);
        self->redraw();
        self->armCheck();
    });
}

}  // namespace dovovo
