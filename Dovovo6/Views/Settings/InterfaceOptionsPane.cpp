#include "Dovovo6/Views/Settings/InterfaceOptionsPane.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/VerticalProps.h"
#include "Dovovo6/Views/Settings/PreferenceControls.h"
#include "Dovovo6/Views/Settings/Relaunch.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

InterfaceOptionsPane::AppLists InterfaceOptionsPane::discoverApps() {
    AppsThatCanOpen finder;
    finder.discoverVideoApps();
    finder.discoverAudioApps();
    return {finder.videoApps(), finder.audioApps()};
}

std::vector<AppsThatCanOpen::AppInfo> InterfaceOptionsPane::sortedByName(std::vector<AppsThatCanOpen::AppInfo> apps) {
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
    });
    return apps;
}

QString InterfaceOptionsPane::menuTitle(const std::vector<AppsThatCanOpen::AppInfo>& apps,
                                        const std::optional<std::string>& id) {
    if (id)
        for (const auto& app : apps)
            if (app.bundleID == *id) return QString::fromStdString(app.name);
    return QStringLiteral("None");
}

InterfaceOptionsPane::InterfaceOptionsPane(Preferences& prefs, std::optional<AppLists> apps, QWidget* parent)
    : QWidget(parent), preferences_(prefs), apps_(apps ? std::move(*apps) : discoverApps()),
      presetsOriginalValue_(prefs.presetsAndOutputHorizontal()), relauncher_(relaunchAndExit) {
    setObjectName("UIOptionsSettingsView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // One form for both sections, so that all labels end on one edge.
    auto* form = new VerticalProps(this);
    form->setObjectName("interfaceForm");
    form->addRow(tr("UI Options"),
                  settings::preferenceSwitch(prefs, prefs.simpleModeShowsAsUIStackRecord(),
                                             tr("Show a stacked UI in Simple Mode"),
                                             {.help = tr("Shows the UI as a stack, rather than everything all on one "
                                                         "page. Good if you have less vertical space")},
                                             this));
    form->addRow(settings::preferenceSwitch(
        prefs, prefs.useCompactSlidersRecord(), tr("Use compact sliders"),
        {.help = tr("The alternative is a more traditional slider + text label style")}, this));
    form->addRow(settings::preferenceSwitch(
        prefs, prefs.presetsAndOutputHorizontalRecord(), tr("Show Preset/Output settings in toolbar"),
        {.help = tr("If on, provide more room for the properties of the layers, moving the preset & output settings "
                    "to the top of the window")},
        this));

    restart_ = new QWidget(this);
    restart_->setObjectName("restartNotice");
    auto* restartColumn = new QVBoxLayout(restart_);
    restartColumn->setContentsMargins(0, 0, 0, 0);
    restartColumn->addWidget(new InfoPill(
        {.text = tr("Restart Dovovo to see the change. Otherwise the toolbar will look incorrect"), .symbol = "info.bubble"},
        restart_));
    restartButton_ = new QPushButton(qtr::SymbolRegistry::shared().icon("arrow.clockwise"), tr("Restart Dovovo"), restart_);
    restartButton_->setAccessibleName("Restart Dovovo");
    restartColumn->addWidget(restartButton_, 0, Qt::AlignHCenter);
    connect(restartButton_, &QPushButton::clicked, this, [this] {
        if (relauncher_) relauncher_();
    });
    form->addRow(restart_);
    settings::followPreference<bool>(restart_, prefs, prefs.presetsAndOutputHorizontalRecord(), [this] {
        const bool differs = preferences_.presetsAndOutputHorizontal() != presetsOriginalValue_;
        if (!differs) restart_->hide();
        else restart_->show();
    });

    form->addRow(tr("Properties"),
                  settings::preferenceSwitch(prefs, prefs.propertiesAsOutlineRecord(), tr("Show properties as an outline"),
                                             {.help = tr("Shows the properties under each layer, as a tree")}, this));
    auto* line = qtr::kit::divider(this);
    form->addWideRow(line);

    form->addRow(settings::preferenceSwitch(
        prefs, prefs.openInFinderAfterRecordingRecord(), tr("Open files after recording"),
        {.help = tr("if ticked, we'll try to open the file using the specified app")}, this));
    videoMenu_ = appMenu(apps_.video, prefs.appToUseToOpenVideoRecord());
    videoMenu_->setAccessibleName("Open video with:");
    audioMenu_ = appMenu(apps_.audio, prefs.appToUseToOpenAudioRecord());
    audioMenu_->setAccessibleName("Open audio with:");
    form->addRow(tr("Open video with:"), videoMenu_);
    form->addRow(tr("Open audio with:"), audioMenu_);
    settings::followPreference<bool>(this, prefs, prefs.openInFinderAfterRecordingRecord(), [this] {
        const bool on = preferences_.openInFinderAfterRecording();
        videoMenu_->setEnabled(on);
        audioMenu_->setEnabled(on);
    });
    column->addWidget(form);
    column->addStretch(1);
}

QToolButton* InterfaceOptionsPane::appMenu(const std::vector<AppsThatCanOpen::AppInfo>& apps,
                                           const UserDefault<std::optional<std::string>>& record) {
    auto* button = new QToolButton(this);
    button->setMinimumWidth(300);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* menu = new QMenu(button);
    for (const auto& app : sortedByName(apps)) {
        const auto id = app.bundleID;
        menu->addAction(qtr::kit::escapedAmpersands(QString::fromStdString(app.name)), button,
                        [this, record, id] { preferences_.setValue(record, std::optional<std::string>(id)); });
    }
    button->setMenu(menu);
    settings::followPreference<std::optional<std::string>>(button, preferences_, record, [this, button, apps, record] {
        button->setText(qtr::kit::escapedAmpersands(menuTitle(apps, preferences_.value(record))));
    });
    return button;
}

}  // namespace dovovo
