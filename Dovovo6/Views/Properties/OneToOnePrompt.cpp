#include "Dovovo6/Views/Properties/OneToOnePrompt.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "QTRVideo2/Writing/CanvasBounds.h"

namespace dovovo {

qtr::Size oneToOneTargetSize(qtr::Size nativeSize, std::optional<double> scale, bool retinaMode) {
    const double factor = scale.value_or(1.0);
    if (retinaMode && factor != 1.0) return nativeSize;
    return qtr::Size{nativeSize.width / factor, nativeSize.height / factor};
}

bool isUsableCanvasSize(qtr::Size size) {
    return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}

OneToOnePrompt::OneToOnePrompt(Dovovo6Store& store, Preset preset, PresetLayer layer, QString heading, QWidget* parent)
    : QWidget(parent), store_(store), preset_(std::move(preset)), layer_(std::move(layer)), heading_(std::move(heading)) {
    setObjectName("oneToOnePrompt");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setObjectName("oneToOneButton");
    row->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, [this] { open(); });
}

// The popover is the button's child and goes with it.
OneToOnePrompt::~OneToOnePrompt() = default;

std::optional<qtr::Screen> OneToOnePrompt::screen() const { return layerDisplayOrFirst(layer_, store_.connectedScreens()); }

qtr::Size OneToOnePrompt::nativeSize() const {
    return discovery::nativeFrameSize(layer_.state()).value_or(qtr::Size{0, 0});
}

qtr::Size OneToOnePrompt::targetSize() const {
    const auto s = screen();
    return oneToOneTargetSize(nativeSize(), s ? s->currentScreenScalingFactor() : std::nullopt, retinaMode_);
}

void OneToOnePrompt::buildPopover() {
    // The kit's popover, like the other panels': against the button's lower edge (its upper one
    // near the bottom of the screen), closed by Escape or a click outside it.
    popover_ = new kit::Popover(button_, kit::Popover::Edge::bottom);
    popover_->setObjectName("oneToOnePopover");
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(heading_, form);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* divider = new QFrame(form);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    retina_ = new QCheckBox(tr("Retina mode"), form);
    retina_->setChecked(retinaMode_);
    connect(retina_, &QCheckBox::toggled, this, [this](bool on) {
        retinaMode_ = on;
        refreshPopover();
    });
    column->addWidget(retina_, 0, Qt::AlignHCenter);
    retinaPlaceholder_ = new QLabel(form);
    column->addWidget(retinaPlaceholder_);
    column->addWidget(new QLabel(tr("This will:"), form));
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(8, 0, 8, 8);
    canvasLine_ = new QLabel(form);
    canvasLine_->setObjectName("oneToOneCanvasLine");
    lines->addWidget(canvasLine_);
    lines->addWidget(new QLabel(tr(" - Scale the layer to 1:1 (so it's not blurry)"), form));
    lines->addWidget(new QLabel(tr(" - Center the layer on the canvas (so it's not off screen)"), form));
    column->addLayout(lines);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(tr("Cancel"), form);
    update_ = new QPushButton(tr("Update"), form);
    update_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(update_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancel(); });
    connect(update_, &QPushButton::clicked, this, [this] { confirm(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), form);
    connect(shortcut, &QShortcut::activated, this, [this] { confirm(); });
    popover_->setContent(form);
}

void OneToOnePrompt::refreshPopover() {
    if (!popover_) return;
    const auto s = screen();
    const auto scale = s ? s->currentScreenScalingFactor() : std::nullopt;
    const bool scaled = scale && *scale != 1.0;
    retina_->setVisible(scaled);
    retinaPlaceholder_->setVisible(!scaled);
    const auto target = targetSize();
    const bool usable = isUsableCanvasSize(target);
    // Whole numbers, the fraction dropped; a side that is no number reads 0.
    auto whole = [](double v) { return std::isfinite(v) ? static_cast<long long>(v) : 0LL; };
    canvasLine_->setText(tr(" - Update the canvas to %1x%2").arg(whole(target.width)).arg(whole(target.height)));
    update_->setEnabled(usable);
    update_->setToolTip(usable ? QString() : tr("The layer has no usable size yet"));
}

void OneToOnePrompt::open() {
    if (!popover_) buildPopover();
    refreshPopover();
    popover_->open();
}

void OneToOnePrompt::cancel() {
    if (popover_) popover_->close();
}

void OneToOnePrompt::confirm() {
    const auto target = targetSize();
    if (!isUsableCanvasSize(target)) return;
    if (popover_) popover_->close();
    // A layer smaller than the preset's codec records (a tiny window, say) makes a canvas that
    // could not be recorded: refused, with the reason.
    const auto now = store_.getState();
    const Preset* current = now.presets.findPreset(preset_.id);
    auto settings = (current ? *current : preset_).renderSettings.videoSettings;
    settings.setTargetFrameSize(target);
    if (auto why = qtr::canvasbounds::refusal(settings)) {
        store_.dispatch(UIAction(UIAction::ShowErrorToUser{*why}));
        return;
    }
    setCanvasOneToOne(store_, preset_, layer_, target);
}

}  // namespace dovovo
