#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Settings/PreferenceControls.h"

namespace dovovo {

std::optional<QString> PeriodicSavingWarning::message(const std::optional<qtr::VideoRenderSettings>& settings,
                                                      bool saveRecordingPeriodically, bool hidden) {
    if (hidden || !settings || !saveRecordingPeriodically || settings->isPeriodicSavingPossible()) return std::nullopt;
    return QString("'Save Periodically' is not available for MP4 & ") +
           QString::fromStdString(settings->videoCodec().userReadableDescription());
}

PeriodicSavingWarning::PeriodicSavingWarning(Dovovo6Store& store, Preferences& preferences, bool inGridRow,
                                             QWidget* parent)
    : QWidget(parent), store_(store), preferences_(preferences), inGridRow_(inGridRow) {
    setObjectName("PeriodicSavingWarning");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pill_ = new InfoPill({.text = QString(), .symbol = "info.bubble", .alignment = Qt::AlignHCenter,
                          .foreground = Qt::black, .background = Qt::yellow},
                         this);
    layout->addWidget(pill_);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    kit::bindProjection<Dovovo6State, std::optional<qtr::VideoRenderSettings>>(
        this, store_,
        [](const Dovovo6State& state) -> std::optional<qtr::VideoRenderSettings> {
            if (auto preset = state.presets.selectedPreset()) return preset->renderSettings.videoSettings;
            return std::nullopt;
        },
        [this](const std::optional<qtr::VideoRenderSettings>& settings) {
            settings_ = settings;
            refresh();
        });
    settings::followPreference<bool>(this, preferences_, preferences_.saveRecordingPeriodicallyRecord(),
                                     [this] { refresh(); });
    settings::followPreference<bool>(this, preferences_, preferences_.hideSaveRecordingPeriodicallyWarningRecord(),
                                     [this] { refresh(); });
}

void PeriodicSavingWarning::placeInGridRow(QGridLayout* grid, int row, PeriodicSavingWarning* warning) {
    warning->empty1_ = new QLabel(QString(), warning->parentWidget());
    warning->empty2_ = new QLabel(QString(), warning->parentWidget());
    grid->addWidget(warning->empty1_, row, 0);
    grid->addWidget(warning->empty2_, row, 1);
    grid->addWidget(warning, row, 2);
    warning->refresh();
}

std::optional<QString> PeriodicSavingWarning::shownText() const {
    if (isHidden()) return std::nullopt;
    return pill_->label()->text();
}

void PeriodicSavingWarning::refresh() {
    const auto text = message(settings_, preferences_.saveRecordingPeriodically(),
                              preferences_.hideSaveRecordingPeriodicallyWarning());
    if (text) {
        pill_->label()->setText(*text);
        pill_->setToolTip(*text);
    }
    setVisible(text.has_value());
    if (empty1_) empty1_->setVisible(text.has_value());
    if (empty2_) empty2_->setVisible(text.has_value());
}

}  // namespace dovovo
