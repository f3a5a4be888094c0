#include "Dovovo6/Views/Settings/GeneralSettingsPane.h"

#include <cstdio>

#include <QColorDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/VerticalProps.h"
#include "Dovovo6/Views/Settings/PreferenceControls.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

QIcon swatch(const QColor& colour) {
    QPixmap p(28, 18);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.fillRect(p.rect(), Qt::white);
    painter.fillRect(QRect(0, 0, 14, 9), Qt::lightGray);
    painter.fillRect(QRect(14, 9, 14, 9), Qt::lightGray);
    painter.fillRect(p.rect(), colour);
    painter.setPen(Qt::darkGray);
    painter.drawRect(p.rect().adjusted(0, 0, -1, -1));
    return QIcon(p);
}

// A highlight switch with its colour well (opacity allowed) beside the title.
QWidget* highlightRow(Preferences& prefs, const UserDefault<bool>& record, const QString& title,
                      const UserDefault<QByteArray>& colourRecord, std::function<QColor()> read,
                      std::function<void(const QColor&)> write, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(settings::preferenceSwitch(prefs, record, title, {}, row));
    auto* well = new QToolButton(row);
    well->setAccessibleName(title + " colour");
    well->setFixedHeight(30);
    well->setIconSize(QSize(28, 18));
    settings::followPreference<QByteArray>(well, prefs, colourRecord, [well, read] { well->setIcon(swatch(read())); });
    QObject::connect(well, &QToolButton::clicked, well, [well, read, write, title] {
        const QColor chosen = QColorDialog::getColor(read(), well, title, QColorDialog::ShowAlphaChannel);
        if (chosen.isValid()) write(chosen);
    });
    layout->addWidget(well);
    layout->addStretch(1);
    return row;
}

}  // namespace

GeneralSettingsPane::FolderPicker GeneralSettingsPane::defaultFolderPicker() {
    return [](QWidget* parent, const QString& start) -> std::optional<QString> {
        std::optional<QString> folder;
        openFolderPicker(parent, [&] { return start; }, [&](const QString& chosen) { folder = chosen; });
        return folder;
    };
}

QString GeneralSettingsPane::exampleText(const std::string& baseName) {
    return tr("Used as the base name for each recording, e.g: ") + QString::fromStdString(baseName) + ".mp4";
}

GeneralSettingsPane::GeneralSettingsPane(Preferences& prefs, QWidget* parent)
    : QWidget(parent), preferences_(prefs), folderPicker_(defaultFolderPicker()) {
    setObjectName("GeneralSettingsView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // One form for the three sections, so that all labels end on one edge.
    auto* form = new VerticalProps(this);
    form->setObjectName("recordingForm");

    // Section 1: files and behaviour.
    auto* folderRow = new QWidget(this);
    auto* folderLayout = new QHBoxLayout(folderRow);
    folderLayout->setContentsMargins(0, 0, 0, 0);
    folderLabel_ = new QLabel(folderRow);
    folderLabel_->setTextFormat(Qt::PlainText);
    folderLabel_->setMinimumWidth(300);
    folderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    folderLayout->addWidget(folderLabel_, 1);
    auto* choose = new QPushButton(tr("Choose..."), folderRow);
    choose->setAccessibleName("Choose...");
    folderLayout->addWidget(choose);
    connect(choose, &QPushButton::clicked, this, &GeneralSettingsPane::chooseFolder);
    settings::followPreference<std::string>(this, prefs, prefs.recordingOutputFolderPathRecord(), [this] {
        folderLabel_->setText(QString::fromStdString(preferences_.recordingOutputFolderPath()));
    });
    form->addRow(tr("Where to save Recordings:"), folderRow);

    auto* nameBox = new QWidget(this);
    auto* nameLayout = new QVBoxLayout(nameBox);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    baseName_ = new QLineEdit(nameBox);
    baseName_->setAccessibleName("Base filename");
    baseName_->setMinimumWidth(300);
    baseName_->setToolTip(tr("Used as the base name for each recording"));
    nameLayout->addWidget(baseName_);
    example_ = new QLabel(nameBox);
    example_->setTextFormat(Qt::PlainText);
    QFont caption = example_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    example_->setFont(caption);
    example_->setForegroundRole(QPalette::PlaceholderText);
    nameLayout->addWidget(example_);
    settings::followPreference<std::string>(this, prefs, prefs.recordingBaseFilenameRecord(), [this] {
        const auto name = preferences_.recordingBaseFilename();
        if (baseName_->text().toStdString() != name) {
            QSignalBlocker quiet(baseName_);
            baseName_->setText(QString::fromStdString(name));
        }
        example_->setText(exampleText(name));
    });
    connect(baseName_, &QLineEdit::textEdited, this,
            [this](const QString& text) { preferences_.setRecordingBaseFilename(text.toStdString()); });
    form->addRow(tr("Base filename:"), nameBox);

    form->addRow(settings::preferenceSwitch(prefs, prefs.saveRecordingPeriodicallyRecord(),
                                             tr("Save recording periodically"), {}, this));
    auto* period = settings::preferenceSlider(prefs, prefs.saveRecordingPeriodRecord(),
                                              {.heading = tr("Save Every (s)"), .units = "", .minimum = 10,
                                               .maximum = 300, .step = 0, .compact = prefs.useCompactSliders()},
                                              this);
    settings::followPreference<bool>(period, prefs, prefs.saveRecordingPeriodicallyRecord(),
                                     [period, &prefs] { period->setEnabled(prefs.saveRecordingPeriodically()); });
    form->addRow(period);
    auto* pill = new InfoPill({.text = tr("This option is only available for .mov (QuickTime) movies. Not for .mp4"),
                               .symbol = "info.bubble",
                               .preferences = &prefs,
                               .hiddenBy = prefs.hideSaveRecordingPeriodicallyWarningRecord()},
                              this);
    form->addRow(pill);

    form->addRow(settings::preferenceSwitch(prefs, prefs.hideWhenRecordingRecord(), tr("Hide app when recording"), {},
                                             this));
    form->addRow(settings::preferenceSwitch(prefs, prefs.showCountdownTimerRecord(),
                                             tr("Show countdown timer before recording"), {}, this));
    auto* duration = settings::preferenceSlider(prefs, prefs.countdownTimerDurationRecord(),
                                                {.heading = tr("Duration"), .units = "s", .minimum = 1, .maximum = 10,
                                                 .step = 1, .compact = prefs.useCompactSliders()},
                                                this);
    settings::followPreference<bool>(duration, prefs, prefs.showCountdownTimerRecord(),
                                     [duration, &prefs] { duration->setEnabled(prefs.showCountdownTimer()); });
    form->addRow(duration);
    form->addRow(highlightRow(
        prefs, prefs.showHighlightInPreviewRecord(), tr("Highlight selected area in preview"),
        prefs.previewHighlightColorRecord(), [&prefs] { return prefs.previewHighlightInterfaceColor(); },
        [&prefs](const QColor& c) { prefs.setPreviewHighlightInterfaceColor(c); }, this));
    form->addRow(highlightRow(
        prefs, prefs.showHighlightDuringRecordingRecord(), tr("Highlight selected area while recording"),
        prefs.recordingHighlightColorRecord(), [&prefs] { return prefs.recordingHighlightInterfaceColor(); },
        [&prefs](const QColor& c) { prefs.setRecordingHighlightInterfaceColor(c); }, this));
    form->addRow(settings::preferenceSwitch(prefs, prefs.dontTryToSleepSystemOnRecordRecord(),
                                             tr("Prevent Display and System sleep while recording"),
                                             {.inverted = true}, this));
    form->addWideRow(qtr::kit::divider(this));

    // Section 2: the simple interface.
    form->addRow(tr("Scaling Preference"),
                  settings::preferenceRadioGroup(prefs, prefs.outputScalingPreferenceRecord(),
                                                 {{tr("Show discrete list of scaling options"), 0},
                                                  {tr("Show scaling as a slider"), 1}},
                                                 tr("Lets you set how the scaling is show in the Simple UI"), this));
    form->addRow(tr("Frame Rate Preference"),
                  settings::preferenceRadioGroup(
                      prefs, prefs.outputFrameRatePreferenceRecord(),
                      {{tr("Show discrete list of frame rates"), 0}, {tr("Show frame rate as a slider"), 1}},
                      tr("Lets you set how the FPS is show in the Simple UI (does not affect Pro mode)"), this));
    form->addWideRow(qtr::kit::divider(this));

    // Section 3.
    form->addRow(tr("Advanced"), settings::preferenceSwitch(prefs, prefs.correctAudioDriftRecord(),
                                                             tr("Automatic audio drift correction"), {}, this));
    column->addWidget(form);
    column->addStretch(1);
}

void GeneralSettingsPane::chooseFolder() {
    if (!folderPicker_) return;
    const auto chosen = folderPicker_(this, QString::fromStdString(preferences_.recordingOutputFolderPath()));
    if (!chosen) return;
    std::printf("Setting path to: %s\n", chosen->toLocal8Bit().constData());
    std::fflush(stdout);
    preferences_.setRecordingOutputFolderPath(chosen->toStdString());
}

}  // namespace dovovo
