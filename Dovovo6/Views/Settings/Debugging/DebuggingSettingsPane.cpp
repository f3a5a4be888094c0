#include "Dovovo6/Views/Settings/Debugging/DebuggingSettingsPane.h"

#include <cmath>
#include <optional>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Settings/PreferenceControls.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

QLabel* sectionTitle(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    qtr::kit::name(label, title);
    return label;
}

InfoPill* restartNote(const QString& text, QWidget* parent) {
    InfoPill::Options options;
    options.text = text;
    options.symbol = "info.bubble";
    options.alignment = Qt::AlignHCenter;
    options.foreground = Qt::black;
    options.background = QColor(255, 204, 0);
    auto* pill = new InfoPill(std::move(options), parent);
    qtr::kit::name(pill, text);
    pill->hide();
    return pill;
}

// The pool size when the form was first shown in this run.
std::optional<double>& initialPoolSize() {
    static std::optional<double> value;
    return value;
}

}  // namespace

std::uint64_t DebuggingSettingsPane::dropPercentage(double sliderValue) {
    if (!std::isfinite(sliderValue) || sliderValue <= 0) return 0;
    return static_cast<std::uint64_t>(std::floor(std::min(sliderValue, 100.0)));
}

DebuggingSettingsPane::DebuggingSettingsPane(Preferences& p, QWidget* parent) : QWidget(parent), preferences_(p) {
    setObjectName("DebuggingSettingsView");
    setMinimumWidth(650);
    if (!initialPoolSize()) initialPoolSize() = p.defaultABLPoolSize();
    initialEmitTracing_ = p.emitTracing();
    initialCircularBufferStats_ = p.circularBufferStats();

    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    grid->addLayout(left, 0, 0, Qt::AlignTop);
    grid->addLayout(right, 0, 1, Qt::AlignTop);
    outer->addLayout(grid);

    auto toggle = [&](QBoxLayout* into, const UserDefault<bool>& record, const char* title, const QString& help = {}) {
        auto* box = settings::preferenceSwitch(p, record, tr(title), {false, help}, this);
        into->addWidget(box);
        return box;
    };
    // `control` is enabled while `condition` holds, evaluated after each write of `records`.
    auto enableWhen = [&](QWidget* control, std::vector<UserDefault<bool>> records, std::function<bool()> condition) {
        for (const auto& record : records)
            settings::followPreference<bool>(control, p, record, [control, condition] { control->setEnabled(condition()); });
    };

    // ---- Recording
    left->addWidget(sectionTitle(tr("Recording"), this));
    toggle(left, p.usesQueueBasedVideoWriterRecord(), "Use queue based video writer");
    auto* widthRow = new QHBoxLayout;
    toggle(widthRow, p.makeWidthMultipleOfRecord(), "Round width to 'multiple of' when performing crop");
    multiple_ = new QPushButton(this);
    qtr::kit::name(multiple_, "Width multiple");
    auto* menu = new QMenu(multiple_);
    for (int value : {16, 32})
        menu->addAction(QString::number(value), this, [&p, value] { p.setMakeWidthMultipleOfValue(value); });
    multiple_->setMenu(menu);
    settings::followPreference<std::int64_t>(multiple_, p, p.makeWidthMultipleOfValueRecord(), [this, &p] {
        // The stored value, whatever it is (the menu offers only 16 and 32).
        multiple_->setText(QString::number(p.makeWidthMultipleOfValue()));
    });
    widthRow->addWidget(multiple_);
    widthRow->addStretch(1);
    left->addLayout(widthRow);
    left->addWidget(qtr::kit::divider(this));

    // ---- Debugging
    left->addWidget(sectionTitle(tr("Debugging"), this));
    toggle(left, p.showDebuggingMenuItemsInHelpRecord(), "Show Debug menu items in Help menu");
    toggle(left, p.showStatisticsBarRecord(), "Show Statistics");
    toggle(left, p.useSafeSCKitStartStopRecord(), "Use 'safe' version of SCKit start/stop");
    toggle(left, p.createRecordingAuditLogsRecord(), "Create recording audit logs");
    auto* auditRow = new QHBoxLayout;
    auto* openLogs = toggle(auditRow, p.openAuditLogsAfterRecordingRecord(), "Open recording audit logs after recording");
    auto* important = toggle(auditRow, p.openAuditLogsAfterRecordingOnlyIfImportantEventsRecord(), "Only for important events");
    auditRow->addStretch(1);
    left->addLayout(auditRow);
    auto* dumpTimes = toggle(left, p.dumpAllVideoFrameTimesRecord(), "Dump all the video frame timings");
    toggle(left, p.showStatisticsViewRecord(), "Collect render stats and show graph");
    enableWhen(openLogs, {p.createRecordingAuditLogsRecord()}, [&p] { return p.createRecordingAuditLogs(); });
    enableWhen(dumpTimes, {p.createRecordingAuditLogsRecord()}, [&p] { return p.createRecordingAuditLogs(); });
    enableWhen(important, {p.createRecordingAuditLogsRecord(), p.openAuditLogsAfterRecordingRecord()},
               [&p] { return p.createRecordingAuditLogs() && p.openAuditLogsAfterRecording(); });
    left->addStretch(1);

    // ---- Audio
    right->addWidget(sectionTitle(tr("Audio"), this));
    toggle(right, p.useNewSCKitAudioMethodRecord(), "Use new SCKit audio (requires restart app if changed");
    poolSize_ = settings::preferenceSlider(
        p, p.defaultABLPoolSizeRecord(),
        {tr("Default ABL Pool Size"), QString(), double(qtr::SimpleABLBufferPool::minimumABLPoolSize.load()),
         double(qtr::SimpleABLBufferPool::maximumABLPoolSize.load()), 0},
        this);
    right->addWidget(poolSize_);
    poolNote_ = restartNote(tr("You need to restart Dovovo for this to take effect"), this);
    right->addWidget(poolNote_);
    settings::followPreference<double>(poolNote_, p, p.defaultABLPoolSizeRecord(), [this, &p] {
        poolNote_->setVisible(p.defaultABLPoolSize() != *initialPoolSize());
    });
    drop_ = new SliderWithHeading({tr("%age of ABL Pool to drop"), QString(), 0, 100, 0}, this);
    drop_->setToolTip(tr("This is a percentage of the ABL pool size to drop, for testing. For real use, NEVER set "
                         "this to anything other than 0"));
    settings::followPreference<std::uint64_t>(drop_, p, p.percentageOfAudioFramesToDropRecord(),
                                              [this, &p] { drop_->setValue(double(p.percentageOfAudioFramesToDrop())); });
    connect(drop_, &SliderWithHeading::valueEdited, this,
            [&p](double value) { p.setPercentageOfAudioFramesToDrop(dropPercentage(value)); });
    right->addWidget(drop_);
    toggle(right, p.circularBufferStatsRecord(), "Gather and show circular buffer statistics");
    toggle(right, p.emitPIDStatsRecord(), "Emit stats for PID Control");
    toggle(right, p.emitMetalStatsRecord(), "Emit stats for Metal texture usage");
    streamsNote_ = restartNote(tr("You need to restart streams/presets"), this);
    right->addWidget(streamsNote_);
    settings::followPreference<bool>(streamsNote_, p, p.circularBufferStatsRecord(), [this, &p] {
        streamsNote_->setVisible(p.circularBufferStats() != initialCircularBufferStats_);
    });
    right->addWidget(qtr::kit::divider(this));

    // ---- Rendering
    right->addWidget(sectionTitle(tr("Rendering"), this));
    toggle(right, p.renderingDisableCompositorRecord(), "Disable the rendering compositor");
    toggle(right, p.renderingDisablePreviewsRecord(), "Don't render to preview windows");
    toggle(right, p.showSelfInRecordingRecord(), "Show Dovovo V6 in recording");
    right->addSpacing(8);
    toggle(right, p.checkForBlankFramesRecord(), "Check for frames with excessive 'clear' color");
    auto* saveFrames = toggle(right, p.saveBlankFramesToDesktopPLRRecord(), "Save found frames to ~/Desktop/PLR");
    enableWhen(saveFrames, {p.checkForBlankFramesRecord()}, [&p] { return p.checkForBlankFrames(); });
    right->addSpacing(8);
    toggle(right, p.metalHUDEnabledRecord(), "Show Metal HUD");
    toggle(right, p.letNilTexturesThroughRenderPathRecord(), "Let nil textures through the render path");
    right->addStretch(1);

    // ---- Tracing
    outer->addWidget(qtr::kit::divider(this));
    outer->addWidget(sectionTitle(tr("Tracing"), this));
    auto* tracing = new QVBoxLayout;
    toggle(tracing, p.emitTracingRecord(), "Emit Trace");
    tracingNote_ = restartNote(tr("You need to restart Dovovo for this to take effect"), this);
    tracing->addWidget(tracingNote_);
    settings::followPreference<bool>(tracingNote_, p, p.emitTracingRecord(), [this, &p] {
        tracingNote_->setVisible(p.emitTracing() != initialEmitTracing_);
    });
    auto field = [&](const char* name) {
        auto* row = new QHBoxLayout;
        auto* edit = new QLineEdit(this);
        edit->setMaximumWidth(150);
        qtr::kit::name(edit, tr(name));
        auto* label = new QLabel(tr(name), this);
        label->setBuddy(edit);
        auto* footnote = new QLabel(tr("Changing this requires a restart"), this);
        QFont small = footnote->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        footnote->setFont(small);
        row->addWidget(edit);
        row->addWidget(label);
        row->addWidget(footnote);
        row->addStretch(1);
        tracing->addLayout(row);
        return edit;
    };
    host_ = field("Trace Host");
    host_->setText(QString::fromStdString(p.traceHost()));
    connect(host_, &QLineEdit::textEdited, this, [&p](const QString& text) { p.setTraceHost(text.toStdString()); });
    port_ = field("Trace Port");
    port_->setText(QString::fromStdString(p.tracePortText()));
    // Every edit stores the port the whole text names; the field keeps what was typed.
    connect(port_, &QLineEdit::textEdited, this, [&p](const QString& text) { p.setTracePortText(text.toStdString()); });
    auto* actions = toggle(tracing, p.emitTracingActionsRecord(), "Emit Actions in Trace");
    auto* frames = toggle(tracing, p.emitTracingRenderFramesRecord(), "Emit Rendered Frames in Trace");
    auto* audio = toggle(tracing, p.emitTracingAudioFramesRecord(), "Emit Audio Frames in Trace",
                         tr("WARNING: This is SUPER heavy and will cause audio dropouts"));
    for (QWidget* w : {static_cast<QWidget*>(actions), static_cast<QWidget*>(frames), static_cast<QWidget*>(audio)})
        enableWhen(w, {p.emitTracingRecord()}, [&p] { return p.emitTracing(); });
    outer->addLayout(tracing);
    outer->addStretch(1);
}

void DebuggingSettingsPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The tracing note compares with the value at this showing.
    initialEmitTracing_ = preferences_.emitTracing();
    tracingNote_->setVisible(false);
}

QCheckBox* DebuggingSettingsPane::switchTitled(const QString& title) const {
    for (auto* box : findChildren<QCheckBox*>())
        if (box->text() == title) return box;
    return nullptr;
}

bool DebuggingSettingsPane::poolSizeNoteShown() const { return !poolNote_->isHidden(); }
bool DebuggingSettingsPane::tracingNoteShown() const { return !tracingNote_->isHidden(); }
bool DebuggingSettingsPane::streamsNoteShown() const { return !streamsNote_->isHidden(); }

}  // namespace dovovo
