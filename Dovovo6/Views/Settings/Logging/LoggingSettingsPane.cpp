#include "Dovovo6/Views/Settings/Logging/LoggingSettingsPane.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Dovovo6/Views/Settings/PreferenceControls.h"

namespace dovovo {

LoggingSettingsPane::LoggingSettingsPane(Preferences& p, QWidget* parent) : QWidget(parent) {
    setObjectName("LoggingSettingsView");
    auto& store = p.userDefaults();
    groups_ = {new LoggingOptionGroup(applicationLoggers(), store, this),
               new LoggingOptionGroup(syncLoggers(), store, this),
               new LoggingOptionGroup(renderingLoggers(), store, this),
               new LoggingOptionGroup(uiLoggers(), store, this)};

    auto* column = new QVBoxLayout(this);
    column->addWidget(settings::preferenceSwitch(p, p.loggingEnabledRecord(), tr("Enable Logging"),
                                                 {.help = tr("Enable logging")}, this));
    column->addSpacing(40);

    auto* groupsRow = new QHBoxLayout;
    groupsRow->setAlignment(Qt::AlignTop);
    auto* left = new QVBoxLayout;
    left->addWidget(groupSection("Application", groups_[0]));
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 80, 0);
    right->addWidget(groupSection("UI", groups_[3]));
    right->addWidget(groupSection("Sync", groups_[1]));
    right->addWidget(groupSection("Rendering", groups_[2]));
    right->addStretch(1);
    groupsRow->addLayout(left);
    groupsRow->addLayout(right);
    column->addLayout(groupsRow);
    column->addSpacing(40);

    auto* quick = new QHBoxLayout;
    auto* quickLabel = new QLabel(tr("Quick Actions"), this);
    quick->addWidget(quickLabel);
    struct Action {
        QString title;
        std::function<void()> run;
    };
    const Action actions[] = {
        {tr("Disable All"), [this] { disableAll(); }},
        {tr("Enable All"), [this] { enableAll(); }},
        {tr("Info"), [this] { setLevelOfEnabledOptions(LoggingOptionLevel::info); }},
        {tr("Debug"), [this] { setLevelOfEnabledOptions(LoggingOptionLevel::debug); }},
        {tr("Verbose"), [this] { setLevelOfEnabledOptions(LoggingOptionLevel::verbose); }},
    };
    for (const auto& a : actions) {
        auto* button = new QPushButton(a.title, this);
        button->setAccessibleName(a.title);
        connect(button, &QPushButton::clicked, this, a.run);
        quick->addWidget(button);
    }
    quick->addStretch(1);
    column->addLayout(quick);
    column->addStretch(1);

    for (auto* group : groups_) connect(group, &LoggingOptionGroup::changed, this, &LoggingSettingsPane::refreshRows);
    refreshRows();
}

QWidget* LoggingSettingsPane::groupSection(const QString& title, LoggingOptionGroup* group) {
    auto* section = new QWidget(this);
    auto* row = new QHBoxLayout(section);
    row->setContentsMargins(0, 0, 0, 8);
    auto* heading = new QLabel(title, section);
    QFont headline = heading->font();
    headline.setBold(true);
    heading->setFont(headline);
    heading->setFixedWidth(150);
    heading->setAlignment(Qt::AlignRight | Qt::AlignTop);
    heading->setContentsMargins(0, 3, 8, 0);
    row->addWidget(heading, 0, Qt::AlignTop);
    auto* list = new QVBoxLayout;
    list->setSpacing(2);
    for (auto* option : group->options()) {
        auto* line = new QHBoxLayout;
        const auto name = QString::fromStdString(option->displayName());
        auto* toggle = new QCheckBox(name, section);
        toggle->setAccessibleName(name);
        toggle->setToolTip(tr("Enable logging for %1").arg(name));
        toggle->setMinimumWidth(200);
        connect(toggle, &QCheckBox::clicked, option, [option](bool on) { option->setEnabled(on); });
        auto* level = new QToolButton(section);
        level->setPopupMode(QToolButton::InstantPopup);
        level->setAccessibleName(name + " level");
        // Wide enough for the longest level name beside the menu arrow.
        level->setMinimumWidth(level->fontMetrics().horizontalAdvance("Verbose") + 30);
        auto* menu = new QMenu(level);
        for (auto l : allLoggingOptionLevels()) {
            auto* item = menu->addAction(QString::fromStdString(dovovo::displayName(l)));
            connect(item, &QAction::triggered, option, [option, l] { option->setLevel(l); });
        }
        level->setMenu(menu);
        line->addWidget(toggle);
        line->addWidget(level);
        line->addStretch(1);
        list->addLayout(line);
        rows_.push_back({option, toggle, level});
    }
    row->addLayout(list, 1);
    return section;
}

void LoggingSettingsPane::refreshRows() {
    for (const auto& r : rows_) {
        QSignalBlocker quiet(r.toggle);
        r.toggle->setChecked(r.option->isEnabled());
        r.level->setText(QString::fromStdString(dovovo::displayName(r.option->state().level)));
    }
}

void LoggingSettingsPane::disableAll() {
    for (auto* group : {groups_[0], groups_[1], groups_[2], groups_[3]})
        for (auto* option : group->options()) option->setEnabled(false);
}

void LoggingSettingsPane::enableAll() {
    for (auto* group : {groups_[0], groups_[1], groups_[2], groups_[3]})
        for (auto* option : group->options()) option->setEnabled(true);
}

void LoggingSettingsPane::setLevelOfEnabledOptions(LoggingOptionLevel level) {
    for (auto* group : {groups_[0], groups_[1], groups_[2], groups_[3]})
        for (auto* option : group->options()) {
            if (!option->state().enabled) continue;
            option->setStateLevel(level);
            option->applyLevel();
            option->announce();
            option->save();
        }
}

QCheckBox* LoggingSettingsPane::switchFor(const std::string& loggerName) const {
    for (const auto& r : rows_)
        if (r.option->state().loggerName == loggerName) return r.toggle;
    return nullptr;
}

QToolButton* LoggingSettingsPane::levelMenuFor(const std::string& loggerName) const {
    for (const auto& r : rows_)
        if (r.option->state().loggerName == loggerName) return r.level;
    return nullptr;
}

}  // namespace dovovo
