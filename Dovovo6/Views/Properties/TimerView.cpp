#include "Dovovo6/Views/Properties/TimerView.h"

#include <chrono>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimeZone>
#include <QVBoxLayout>

#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Views/Properties/DurationFormatter.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
constexpr TimerInstruction::TimeType kTypes[] = {TimerInstruction::TimeType::notSet, TimerInstruction::TimeType::atTime,
                                                 TimerInstruction::TimeType::afterDuration};
constexpr qint64 kReferenceEpoch = 978307200;  // 2001-01-01T00:00:00Z in Unix seconds

TimerInstruction& instruction(TimerSettings& s, bool isStart) { return isStart ? s.start : s.end; }
const TimerInstruction& instruction(const TimerSettings& s, bool isStart) { return isStart ? s.start : s.end; }

DateComponents defaultDuration() {
    DateComponents c;
    c.hour = 0;
    c.minute = 30;
    c.second = 0;
    return c;
}
}  // namespace

double TimerView::referenceSeconds(const QDateTime& when) { return when.toMSecsSinceEpoch() / 1000.0 - kReferenceEpoch; }
// A stored date is any number a presets file held: one beyond the clock (or not a number)
// is shown where a recording would wait for it, a year short of the clock's end.
QDateTime TimerView::fromReferenceSeconds(double seconds) {
    using namespace std::chrono;
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(wallClockTime(seconds).time_since_epoch()).count());
}

TimerView::Projection TimerView::project(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return {};
    return {preset->id, preset->renderSettings.timerSettings};
}

TimerView::TimerView(Dovovo6Store& store, bool forProMode, bool preferHorizontal, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName("TimerView");
    start_ = makeSection(true, this);
    end_ = makeSection(false, this);
    auto addTo = [](QGridLayout* grid, Section& s, int row, int column) {
        grid->addWidget(s.title, row, column, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(s.row, row, column + 1, Qt::AlignLeft | Qt::AlignTop);
    };
    auto* grid = new QGridLayout(this);
    if (forProMode) grid->setContentsMargins(0, 0, 0, 0);
    if (preferHorizontal) {
        addTo(grid, *start_, 0, 0);
        addTo(grid, *end_, 0, 2);
        grid->setColumnMinimumWidth(1, 10);
    } else {
        addTo(grid, *start_, 0, 0);
        addTo(grid, *end_, 1, 0);
    }

    projection_ = qtr::store::StoreSubscriptionBuilder<Dovovo6State, Dovovo6State>(store_)
                      .map([](const Dovovo6State& s) { return project(s); })
                      .removeDuplicates()
                      .throttle(std::chrono::milliseconds(10))
                      .observable();
    QPointer<TimerView> self(this);
    subscription_ = projection_->objectDidChange.sink([self](const auto& change) {
        if (self) self->apply(change.now);
    });
    apply(projection_->current());
}

TimerView::~TimerView() { subscription_.cancel(); }

std::unique_ptr<TimerView::Section> TimerView::makeSection(bool isStart, QWidget* parent) {
    auto s = std::make_unique<Section>();
    s->isStart = isStart;
    const QString x = isStart ? "start" : "end";
    s->title = new QLabel(isStart ? tr("Start Recording") : tr("Stop Recording"), parent);
    s->row = new QWidget(parent);
    auto* column = new QVBoxLayout(s->row);
    column->setContentsMargins(0, 0, 0, 0);

    s->typeRow = new QWidget(s->row);
    auto* typeLayout = new QHBoxLayout(s->typeRow);
    typeLayout->setContentsMargins(0, 0, 0, 0);
    s->typeMenu = new QToolButton(s->typeRow);
    s->typeMenu->setObjectName("typeMenu." + x);
    s->typeMenu->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(s->typeMenu);
    Section* raw = s.get();
    for (auto type : kTypes)
        menu->addAction(QString::fromStdString(displayName(type)), this, [this, raw, type] { chooseType(*raw, type); });
    s->typeMenu->setMenu(menu);
    typeLayout->addWidget(s->typeMenu);
    s->resetButton = new QToolButton(s->typeRow);
    s->resetButton->setObjectName("resetButton." + x);
    s->resetButton->setAutoRaise(true);
    s->resetButton->setIcon(qtr::SymbolRegistry::shared().icon("gobackward"));
    s->resetButton->setToolTip(tr("Reset"));
    connect(s->resetButton, &QToolButton::clicked, this, [this, raw] { reset(*raw); });
    typeLayout->addWidget(s->resetButton);
    typeLayout->addStretch(1);
    column->addWidget(s->typeRow);

    s->timePicker = new QDateTimeEdit(s->row);
    s->timePicker->setObjectName("timePicker." + x);
    s->timePicker->setAccessibleName("At:");
    s->timePicker->setDisplayFormat("yyyy-MM-dd HH:mm");
    s->timePicker->setCalendarPopup(true);
    connect(s->timePicker, &QDateTimeEdit::dateTimeChanged, this, [this, raw](const QDateTime& when) { pickDate(*raw, when); });
    auto* pickerRow = new QWidget(s->row);
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addWidget(new QLabel(tr("At:"), pickerRow));
    pickerLayout->addWidget(s->timePicker);
    pickerLayout->addStretch(1);
    column->addWidget(pickerRow);

    s->durationRow = new QWidget(s->row);
    auto* durationLayout = new QHBoxLayout(s->durationRow);
    durationLayout->setContentsMargins(0, 0, 0, 0);
    s->durationField = new QLineEdit(s->durationRow);
    s->durationField->setObjectName("durationField." + x);
    s->durationField->setPlaceholderText(tr("HH:MM:SS"));
    s->durationField->setFixedWidth(100);
    connect(s->durationField, &QLineEdit::returnPressed, this, [this, raw] { commitDuration(*raw, raw->durationField->text()); });
    durationLayout->addWidget(s->durationField);
    durationLayout->addStretch(1);
    s->durationText = new QLabel(s->durationRow);
    s->durationText->setTextFormat(Qt::PlainText);
    durationLayout->addWidget(s->durationText);
    column->addWidget(s->durationRow);
    return s;
}

std::optional<Preset> TimerView::presetInStore(const Projection& p) const {
    if (!p.presetID) return std::nullopt;
    const auto state = store_.getState();
    if (const auto* preset = state.presets.findPreset(*p.presetID)) return *preset;
    return std::nullopt;
}

void TimerView::apply(const Projection& p) {
    const auto preset = presetInStore(p);
    applySection(*start_, p, preset);
    applySection(*end_, p, preset);
}

void TimerView::applySection(Section& s, const Projection& p, const std::optional<Preset>& preset) {
    s.drawnSettings = p.timerSettings;
    s.drawnPreset = preset;
    const auto& in = instruction(p.timerSettings, s.isStart);
    s.typeRow->setVisible(preset.has_value());
    s.typeMenu->setText(QString::fromStdString(displayName(in.type)));
    {
        QSignalBlocker quiet(s.timePicker);
        s.timePicker->setDateTime(in.date ? fromReferenceSeconds(*in.date) : QDateTime::currentDateTime());
    }
    s.timePicker->parentWidget()->setVisible(preset && in.type == TimerInstruction::TimeType::atTime);
    s.durationRow->setVisible(in.type == TimerInstruction::TimeType::afterDuration);
    s.durationField->setText(QString::fromStdString(DurationFormatter::format(in.durationComponents.value_or(defaultDuration()))));
    if (in.durationComponents) {
        s.durationText->setText((s.isStart ? tr("Starts in") : tr("Stops after")) + " " +
                                QString::fromStdString(durationText(*in.durationComponents)));
        s.durationText->show();
    } else {
        s.durationText->hide();
    }
}

void TimerView::write(const Preset& preset, TimerSettings settings) {
    store_.dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeTimerSettings{std::move(settings)}));
}

void TimerView::chooseType(Section& s, TimerInstruction::TimeType type) {
    if (!s.drawnPreset) return;
    // The store's settings of now, not those of the last drawing: a change made since
    // (the other section's duration, say) is kept.
    auto settings = project(store_.getState()).timerSettings;
    instruction(settings, s.isStart).type = type;
    write(*s.drawnPreset, settings);
}

void TimerView::reset(Section& s) { chooseType(s, TimerInstruction::TimeType::notSet); }

void TimerView::pickDate(Section& s, const QDateTime& when) {
    if (!s.drawnPreset) return;
    auto settings = project(store_.getState()).timerSettings;
    auto& in = instruction(settings, s.isStart);
    in.date = referenceSeconds(when);
    in.type = TimerInstruction::TimeType::atTime;
    write(*s.drawnPreset, settings);
}

void TimerView::commitDuration(Section& s, const QString& text) {
    const auto parsed = DurationFormatter::parse(text.toStdString());
    if (!parsed) return;  // rejected: nothing stored, no message
    const auto now = project(store_.getState());
    const auto preset = presetInStore(now);
    if (!preset) return;
    auto settings = now.timerSettings;
    instruction(settings, s.isStart).durationComponents = *parsed;
    write(*preset, settings);
}

}  // namespace dovovo
