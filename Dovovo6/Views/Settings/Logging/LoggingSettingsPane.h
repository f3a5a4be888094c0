// The "Logging" tab: the master switch (its change takes effect at the next launch), the
// four groups of loggers with a switch and a level menu each, and the quick actions over all
// of them. A row's switch or level takes effect in this process at once and is saved. The
// pane owns its four groups, read from the saved choices when it is made. Main thread.
#pragma once

#include <array>

#include <QCheckBox>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Preferences/LoggingOptions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

class DOVOVO6_EXPORT LoggingSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit LoggingSettingsPane(Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);

    // Application, Sync, Rendering, UI.
    const std::array<LoggingOptionGroup*, 4>& groups() const { return groups_; }
    void disableAll();
    void enableAll();
    // Sets the level of every option whose saved flag is on; the others keep theirs.
    void setLevelOfEnabledOptions(LoggingOptionLevel level);

    // The row controls of a logger (tests).
    QCheckBox* switchFor(const std::string& loggerName) const;
    QToolButton* levelMenuFor(const std::string& loggerName) const;

private:
    QWidget* groupSection(const QString& title, LoggingOptionGroup* group);
    void refreshRows();

    std::array<LoggingOptionGroup*, 4> groups_{};
    struct Row {
        LoggingOptionObservable* option;
        QCheckBox* toggle;
        QToolButton* level;
    };
    std::vector<Row> rows_;
};

}  // namespace dovovo
