// The simple mode's options grid: codec, frame rate, container, scale and quality of the
// selected preset (declared with the other panels in SimplePanels.h).
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Recording/RecordingOptions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/Simple/LabelAlignment.h"
#include "Dovovo6/Views/Simple/SimplePanels.h"

namespace dovovo {

namespace {
QString rateText(double rate) { return QString("%1 fps").arg(rate); }
}  // namespace

SimpleLikeQuilletRecordOptions::SimpleLikeQuilletRecordOptions(SimpleEnvironment env, QWidget* parent)
    : SimplePanel(std::move(env), parent) {
    setObjectName("simpleRecordOptions");
    kit::bindProjection<Dovovo6State, std::optional<qtr::VideoRenderSettings>>(
        this, env_.store(), [](const Dovovo6State& s) { return selectedPresetVideoSettings(s); },
        [this](const std::optional<qtr::VideoRenderSettings>&) { rebuildIfChanged(); });
    auto& prefs = env_.preferences();
    for (auto setting : {prefs.outputScalingPreferenceRecord().setting, prefs.outputFrameRatePreferenceRecord().setting})
        subscriptions_.insert(prefs.preferencesChanged()
                                  .filter([setting](const Setting& c) { return c == setting; })
                                  .sink([this](const Setting&) {
                                      QMetaObject::invokeMethod(this, [this] { rebuildIfChanged(); }, Qt::QueuedConnection);
                                  }));
}

const std::vector<double>& SimpleLikeQuilletRecordOptions::frameRates() {
    static const std::vector<double> rates{5, 10, 15, 20, 25, 30, 40, 50, 60};
    return rates;
}

QString SimpleLikeQuilletRecordOptions::poorPerformanceText() {
    return tr("Warning: Likely poor performance with this codec at this resolution");
}

void SimpleLikeQuilletRecordOptions::chooseFrameRate(double rate) {
    auto preset = selectedPreset(env_.store());
    if (!preset) return;
    panels::dispatchUndoable(env_.store(), PresetStoreAction::preset(*preset, PresetAction::ChangeTargetFrameRate{rate}),
                             "Change Capture FPS");
}

SimpleLikeQuilletRecordOptions::Shape SimpleLikeQuilletRecordOptions::shape() const {
    const auto settings = selectedPresetVideoSettings(env_.store().getState());
    return {.hasSettings = settings.has_value(),
            .poorPerformance = settings && settings->knownPoorPerformance(),
            .scaling = env_.preferences().outputScalingPreference(),
            .frameRate = env_.preferences().outputFrameRatePreference()};
}

// The controls follow the preset themselves; replacing them for a new rate or scale would
// end a drag and take the keyboard focus from the slider being stepped.
void SimpleLikeQuilletRecordOptions::rebuildIfChanged() {
    if (built_ && *built_ == shape()) return;
    rebuild();
}

void SimpleLikeQuilletRecordOptions::build(QWidget* body) {
    built_ = shape();
    auto* column = static_cast<QVBoxLayout*>(body->layout());
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    column->addLayout(grid);
    auto& prefs = env_.preferences();

    grid->addWidget(LabelProperty::text(labels_, tr("Options"), body), 0, 0);
    grid->addWidget(new QLabel(tr("Type"), body), 0, 1, Qt::AlignRight);
    auto* codec = new RecordingEncodingTypeView(env_.controls, false, {}, body);
    codec->menuButton()->setAccessibleName(tr("Codec"));
    grid->addWidget(codec, 0, 2);
    auto* rateCell = new QWidget(body);
    auto* rateRow = new QHBoxLayout(rateCell);
    rateRow->setContentsMargins(0, 0, 0, 0);
    if (built_->frameRate == 1) {
        // Every step is stored, by drag (one step for the whole drag), key or click on the
        // track, and the "N fps" beside it follows.
        auto binding = videoSettingsDoubleBinding(
            env_.store(), [](const qtr::VideoRenderSettings& v) { return v.targetFrameRate(); },
            [](qtr::VideoRenderSettings& v, double rate) { v.setTargetFrameRate(rate); }, 30.0, "Change Capture FPS");
        auto* slider = new UndoableDovovoSliderWithHeading(
            {.heading = tr("Frame Rate"), .units = "fps", .minimum = 5, .maximum = 60, .step = 1, .headingShown = false},
            binding, prefs, rateCell);
        rateRow->addWidget(slider);
    } else {
        auto* menuButton = new QToolButton(rateCell);
        menuButton->setObjectName("frameRate");
        menuButton->setAccessibleName(tr("Frame Rate"));
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        for (double r : frameRates()) {
            auto* item = menu->addAction(rateText(r));
            item->setCheckable(true);
            connect(item, &QAction::triggered, this, [this, r] { chooseFrameRate(r); });
        }
        menuButton->setMenu(menu);
        kit::bindProjection<Dovovo6State, std::optional<double>>(
            menuButton, env_.store(),
            [](const Dovovo6State& s) -> std::optional<double> {
                if (auto v = selectedPresetVideoSettings(s)) return v->targetFrameRate();
                return std::nullopt;
            },
            [menuButton, menu](const std::optional<double>& rate) {
                menuButton->setText(rate ? rateText(*rate) : QString());
                const auto items = menu->actions();
                for (std::size_t i = 0; i < frameRates().size() && i < std::size_t(items.size()); ++i)
                    items[int(i)]->setChecked(rate && frameRates()[i] == *rate);
            });
        rateRow->addWidget(menuButton);
    }
    grid->addWidget(rateCell, 0, 3);
    grid->addWidget(new RecordingContainerTypeView(env_.controls, body), 0, 4);

    int next = 1;
    if (built_->poorPerformance) {
        auto* pill = new InfoPill({.text = poorPerformanceText(), .foreground = Qt::white, .background = QColor(0xFF, 0x3B, 0x30)},
                                  body);
        pill->setObjectName("poorPerformance");
        pill->setToolTip(poorPerformanceText());
        pill->setAccessibleName(poorPerformanceText());
        grid->addWidget(pill, next++, 1, 1, 3);
    }
    // Its row shows only while saving periodically is on and the preset's settings rule it out.
    PeriodicSavingWarning::placeInGridRow(grid, next++, new PeriodicSavingWarning(env_.store(), prefs, true, body));
    grid->addWidget(new QLabel(tr("Scale"), body), next, 1, Qt::AlignRight);
    const auto scaling = built_->scaling;
    int qualityColumn = 3;
    if (scaling == 0 || scaling == 1) {
        auto* scale = new RecordingScaleView(env_.controls, {}, body);
        grid->addWidget(scale, next, 2, 1, scaling == 1 ? 2 : 1);
        qualityColumn = scaling == 1 ? 4 : 3;
    }
    auto* quality = new RecordingQualityView(env_.controls, body);
    grid->addWidget(quality, next, qualityColumn);
    grid->setColumnStretch(5, 1);
}

}  // namespace dovovo
