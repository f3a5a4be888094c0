#include "Dovovo6/Views/Properties/OutputSizeSettingsView.h"

#include <cmath>

#include <QHBoxLayout>

#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Properties/CropAreaHighlight.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRVideo2/Writing/CanvasBounds.h"

namespace dovovo {

OutputSizeSettingsView::OutputSizeSettingsView(Dovovo6Store& store, Options options, QWidget* parent)
    : QWidget(parent), store_(store), options_(std::move(options)) {
    setObjectName("outputSizeSettings");
    sizes_ = std::make_unique<DeviceSizesIncludingActivePhones>(store_, options_.phones, options_.screens);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(tr("Canvas:"), this);
    label_->setVisible(options_.showLabel);
    row->addWidget(label_);
    cropped_ = new CroppedIndicator(4, 8, this);
    cropped_->hide();
    row->addWidget(cropped_);
    button_ = new QToolButton(this);
    button_->setObjectName("canvasSize");
    button_->setAccessibleName(QStringLiteral("Canvas Size"));
    button_->setToolTip(tr("The size of the canvas that will be recorded"));
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(button_);
    menu_->setObjectName("canvasSizeMenu");
    button_->setMenu(menu_);
    row->addWidget(button_);
    // The offered list depends on the canvas too: it is made afresh whenever the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        sizes_->refreshAllVideoSettings();
        rebuildMenu();
    });
    followStore(store_, this, subscriptions_, alive_, [this] { refresh(); });
    refresh();
}

OutputSizeSettingsView::~OutputSizeSettingsView() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

QString OutputSizeSettingsView::sizeText(qtr::Size size) {
    auto whole = [](double v) { return std::isfinite(v) ? static_cast<long long>(v) : 0LL; };
    return QStringLiteral("%1 x %2").arg(whole(size.width)).arg(whole(size.height));
}

void OutputSizeSettingsView::refresh() {
    const auto& state = store_.getState();
    const auto size = selectedPresetCanvasSize(state);
    const auto projection = PresetProjection::selected(state, store_);
    readOnly_ = projection && projection->canvasSizeReadOnly;
    button_->setText(sizeText(size));
    cropped_->setVisible(options_.showCroppedIndicator && readOnly_);
    cropped_->setCanvasSize(size);
    rebuildMenu();
}

void OutputSizeSettingsView::rebuildMenu() {
    menu_->clear();
    // The canvas's size is ticked (its first entry: a display and a named size can agree).
    const auto current = selectedPresetCanvasSize(store_.getState());
    bool ticked = false;
    for (const auto& entry : sizes_->allVideoSettings()) {
        if (entry.isDivider()) {
            menu_->addSeparator();
            continue;
        }
        auto* action = menu_->addAction(QString::fromStdString(entry.descriptionWithAR()));
        action->setCheckable(true);
        action->setChecked(!ticked && entry.targetFrameSize() == current);
        ticked = ticked || action->isChecked();
        action->setEnabled(!readOnly_);
        connect(action, &QAction::triggered, this, [this, entry] { choose(entry); });
    }
}

void OutputSizeSettingsView::choose(const qtr::VideoRenderSettings& entry) {
    const auto* preset = selectedPresetIn(store_.getState());
    if (!preset) return;
    // A size the preset's codec cannot record is refused (the recording would fail at Record).
    auto wanted = preset->renderSettings.videoSettings;
    wanted.setTargetFrameSize(entry.targetFrameSize());
    if (auto why = qtr::canvasbounds::refusal(wanted)) {
        store_.dispatch(UIAction(UIAction::ShowErrorToUser{*why}));
        return;
    }
    changeCanvasSize(store_, *preset, selectedPresetCanvasSize(store_.getState()), entry.targetFrameSize());
}

}  // namespace dovovo
