#include "Dovovo6/Views/Settings/CaptureRateControl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QHBoxLayout>
#include <QMenu>

#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

double CaptureRateControl::currentRate(const Dovovo6State& state) {
    auto preset = state.presets.selectedPreset();
    return preset ? preset->renderSettings.videoSettings.targetFrameRate() : 30.0;
}

int CaptureRateControl::nearestOption(const std::vector<int>& options, double rate) {
    if (options.empty()) return 30;
    const long long whole = std::isfinite(rate) ? static_cast<long long>(rate) : 30;
    int best = options.front();
    for (int option : options)
        if (std::llabs(option - whole) < std::llabs(best - whole)) best = option;
    return best;
}

std::unique_ptr<Action> CaptureRateControl::rateAction(const Dovovo6State& state, double rate) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return nullptr;
    std::printf("setting rate to: %g\n", rate);
    std::fflush(stdout);
    auto settings = preset->renderSettings.videoSettings;
    settings.setTargetFrameRate(rate);
    return std::make_unique<PresetStoreAction>(PresetStoreAction::preset(*preset, PresetAction::ChangeVideoSettings{settings}));
}

CaptureRateControl::CaptureRateControl(Dovovo6Store& store, bool useDropdownSelection, std::vector<int> options,
                                       int maxSliderWidth, QWidget* parent)
    : QWidget(parent), store_(store), options_(std::move(options)) {
    setObjectName("RenderFPSSettingsView");
    setToolTip(tr("Render rate, in frames per second"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (useDropdownSelection) {
        row->addWidget(new QLabel(tr("Render FPS"), this));
        menu_ = new QToolButton(this);
        menu_->setAccessibleName("Render FPS");
        menu_->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menu_);
        for (int option : options_)
            menu->addAction(QString::number(option) + " FPS", this, [this, option] { choose(option); })->setData(option);
        menu_->setMenu(menu);
        row->addWidget(menu_);
        kit::bindProjection<Dovovo6State, double>(menu_, store_, currentRate, [this](const double& rate) {
            menu_->setText(QString::number(nearestOption(options_, rate)) + " FPS");
        });
    } else {
        slider_ = panels::bindUndoableSliderRow({.heading = tr("Render FPS"), .units = "", .minimum = 5, .maximum = 60},
                                                store_, Preferences::shared(), currentRate, rateAction,
                                                "Change Capture FPS", this);
        // The limit is the slider's own: its heading and value keep their room beside it.
        slider_->slider()->setMaximumWidth(maxSliderWidth);
        row->addWidget(slider_, 0, Qt::AlignHCenter);
    }
}

void CaptureRateControl::choose(double rate) {
    if (auto action = rateAction(store_.getState(), rate)) panels::dispatchUndoable(store_, *action, "Change Capture FPS");
}

}  // namespace dovovo
