// The warning that periodic saving will not happen: a yellow pill reading "'Save
// Periodically' is not available for MP4 & <codec>" while "saveRecordingPeriodically" is on,
// its warning is not hidden, and the selected preset records video into MP4 with a codec
// other than HEVC. Shows nothing otherwise; follows the store and both settings by itself.
//
//   column->addWidget(new PeriodicSavingWarning(store, preferences));
//   PeriodicSavingWarning::placeInGridRow(grid, row, new PeriodicSavingWarning(store, prefs, true));
//
// Main thread; the store and the preferences outlive the view.
#pragma once

#include <optional>

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

class QGridLayout;

namespace dovovo {

class InfoPill;

class DOVOVO6_EXPORT PeriodicSavingWarning : public QWidget {
    Q_OBJECT
public:
    // The message to show, or nothing.
    static std::optional<QString> message(const std::optional<qtr::VideoRenderSettings>& settings,
                                          bool saveRecordingPeriodically, bool hidden);

    PeriodicSavingWarning(Dovovo6Store& store, Preferences& preferences, bool inGridRow = false,
                          QWidget* parent = nullptr);

    // Puts the warning in the third column of `row`, the first two cells empty; the row
    // shows only while the warning does.
    static void placeInGridRow(QGridLayout* grid, int row, PeriodicSavingWarning* warning);

    bool inGridRow() const { return inGridRow_; }
    // The text shown, or nothing while hidden.
    std::optional<QString> shownText() const;
    InfoPill* pill() const { return pill_; }

private:
    void refresh();

    Dovovo6Store& store_;
    Preferences& preferences_;
    bool inGridRow_;
    std::optional<qtr::VideoRenderSettings> settings_;
    InfoPill* pill_ = nullptr;
    QLabel* empty1_ = nullptr;
    QLabel* empty2_ = nullptr;
};

}  // namespace dovovo
