#include "Dovovo6/Views/Properties/CropRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/Properties/CropAreaHighlight.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRVideo2/AreaSelection/SelectionWindowController.h"
#include "QTRVideo2/Writing/CanvasBounds.h"

namespace dovovo {

namespace {

// The selection in progress: it outlives the row that started it, until the next one.
std::shared_ptr<qtr::SelectionWindowController>& currentSelection() {
    static std::shared_ptr<qtr::SelectionWindowController> controller;
    return controller;
}

void beginStandardSelection(qtr::Binding<qtr::Selection> selection, std::function<void(const qtr::Selection&)> onSuccess) {
    auto controller = std::make_shared<qtr::SelectionWindowController>();
    currentSelection() = controller;
    controller->beginAreaSelection(std::move(selection), std::move(onSuccess), nullptr);
}

QPushButton* makeButton(const QString& title, const QString& help, const char* name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setToolTip(help);
    b->setAccessibleName(title);
    return b;
}

}  // namespace

CropRow::CropRow(Dovovo6Store& store, const QUuid& layerID, bool useLabelProperty, CropRowEnvironment environment,
                 QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), environment_(std::move(environment)) {
    setObjectName("cropRow");
    if (!environment_.beginSelection) environment_.beginSelection = beginStandardSelection;
    // Three lines, so that the row fits the side panel's width: what is cropped, "Edit" and
    // "Show", then "Remove Selection" and the canvas shortcuts at the trailing edge. Beside
    // a label of its owner's (the simple mode's wide panel) the three lie on one line.
    auto* lines = new QBoxLayout(useLabelProperty ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* actions = new QHBoxLayout;
    auto* shortcuts = new QHBoxLayout;
    lines->addLayout(row);
    lines->addLayout(actions);
    lines->addLayout(shortcuts);
    label_ = new QLabel(useLabelProperty ? tr("Selected Area") : tr("Crop Area"), this);
    row->addWidget(label_);
    size_ = new QLabel(this);
    size_->setObjectName("cropSize");
    row->addWidget(size_);
    highlight_ = new CropAreaHighlight(
        qtr::Binding<bool>{[this] { return showCropArea_; }, [this](bool on) { showCropArea_ = on; }},
        qtr::RectWithBacking::empty(), qtr::Screen(), environment_.highlighter, environment_.scheduler, this);
    row->addWidget(highlight_);
    edit_ = makeButton(tr("Edit"), QString(), "cropEdit", this);
    actions->addWidget(edit_);
    show_ = makeButton(tr("Show"),
                       tr("Shows the area of the screen that will be captured, by highlighting it with a green "
                          "rectangle momentarily"),
                       "cropShow", this);
    actions->addWidget(show_);
    select_ = makeButton(tr("Select Area"),
                         tr("Sets the crop area (some area smaller than the whole screen). Lets you capture a user "
                            "specified rectangle from the display"),
                         "cropSelect", this);
    row->addWidget(select_);
    none_ = new QLabel(tr("None"), this);
    none_->setObjectName("cropNone");
    row->addWidget(none_);
    row->addStretch(1);
    remove_ = makeButton(tr("Remove Selection"), tr("Deletes the currently set crop area"), "cropRemove", this);
    actions->addStretch(1);
    shortcuts->addWidget(remove_);
    shortcuts->addStretch(1);
    points_ = makeButton(tr("1:1"), tr("Helper that sets the canvas size to the same size as the screen in points"),
                         "canvasToPoints", this);
    shortcuts->addWidget(points_);
    pixels_ = makeButton(tr("2:2"),
                         tr("Helper that sets the canvas size to the same size as the screen in pixels (retina mode)"),
                         "canvasToPixels", this);
    shortcuts->addWidget(pixels_);

    // The shortcuts are short words: as wide as they need, so the line keeps room for the rest.
    for (auto* b : {points_, pixels_}) b->setFixedWidth(b->fontMetrics().horizontalAdvance(b->text()) + 24);
    remove_->setMinimumWidth(remove_->sizeHint().width());

    connect(edit_, &QPushButton::clicked, this, [this] { beginSelection(); });
    connect(select_, &QPushButton::clicked, this, [this] { beginSelection(); });
    connect(show_, &QPushButton::clicked, this, [this] {
        showCropArea_ = true;
        highlight_->showAreaChanged();
    });
    connect(remove_, &QPushButton::clicked, this, [this] { removeCrop(); });
    connect(points_, &QPushButton::clicked, this, [this] { setCanvasToDisplay(false); });
    connect(pixels_, &QPushButton::clicked, this, [this] { setCanvasToDisplay(true); });

    // The store's states, at most one refresh per 10 ms (the newest state wins).
    followStore(store_, this, subscriptions_, alive_, [this] { refresh(); });
    refresh();
}

CropRow::~CropRow() {
    *alive_ = false;
    subscriptions_.cancelAll();
}

QString CropRow::sizeText(const qtr::Rect& rectInPoints) {
    return QString::fromStdString(rectInPoints.size.descriptionWithAccuracy(0));
}

std::optional<CropRow::Found> CropRow::find() const {
    const auto* preset = selectedPresetIn(store_.getState());
    if (!preset) return std::nullopt;
    const auto* layer = layerOf(*preset, layerID_);
    if (!layer) return std::nullopt;
    return Found{*preset, *layer};
}

void CropRow::refresh() {
    const auto found = find();
    setVisible(found.has_value());
    if (!found) return;
    const auto crop = appearance::cropArea(found->layer.state());
    const auto display = sckit::decodeScreen(found->layer.state());
    const bool shown = crop && !crop->isEmpty() && display;
    size_->setVisible(shown);
    edit_->setVisible(shown);
    show_->setVisible(shown);
    select_->setVisible(!shown);
    none_->setVisible(!shown);
    if (shown) {
        size_->setText(sizeText(crop->cropRect.rectInPoints));
        highlight_->setCrop(crop->cropRect, *display);
    }
    remove_->setVisible(crop && crop->isCropAreaDeletable());
}

void CropRow::beginSelection() {
    const auto found = find();
    if (!found) return;
    const auto display = sckit::decodeScreen(found->layer.state());
    const auto crop = appearance::cropArea(found->layer.state());
    if (display && crop) {
        selection_.screen = display;
        selection_.rect = crop->cropRect;
        if (crop->isEmpty()) {
            const auto size = display->frame().size;
            selection_.rect = qtr::RectWithBacking(
                qtr::Rect{{0.25 * size.width, 0.25 * size.height}, {0.5 * size.width, 0.5 * size.height}},
                display->currentScreenScalingFactor(1.0), false);
        }
    }
    std::weak_ptr<bool> alive = alive_;
    qtr::Binding<qtr::Selection> binding{[this, alive, fallback = selection_] {
                                             return alive.expired() ? fallback : selection_;
                                         },
                                         [this, alive](qtr::Selection s) {
                                             if (!alive.expired()) selection_ = std::move(s);
                                         }};
    auto* store = &store_;
    auto cropStateFor = environment_.cropStateFor;
    const Preset preset = found->preset;
    const PresetLayer layer = found->layer;
    environment_.beginSelection(std::move(binding), [store, cropStateFor, preset, layer](const qtr::Selection& s) {
        if (!cropStateFor || !s.screen) return;
        // The layer may have gone while the user was selecting.
        if (!store->layer(preset.id, layer.id)) return;
        const auto state = cropStateFor(s, layer);
        if (!state) return;
        // The crop becomes the canvas (its size in pixels): one the preset's codec cannot
        // record is refused, and the person is told why.
        if (state->isSetCropAreaRequest()) {
            const auto& r = state->cropRect;
            const auto now = store->getState();
            const Preset* current = now.presets.findPreset(preset.id);
            auto settings = (current ? *current : preset).renderSettings.videoSettings;
            settings.setTargetFrameSize({r.rectInPoints.size.width * r.backingScale, r.rectInPoints.size.height * r.backingScale});
            if (auto why = qtr::canvasbounds::refusal(settings)) {
                store->dispatch(UIAction(UIAction::ShowErrorToUser{*why}));
                return;
            }
        }
        setCropArea(*store, preset, layer, *state, *s.screen);
    });
}

void CropRow::removeCrop() {
    const auto found = find();
    if (!found) return;
    const auto crop = appearance::cropArea(found->layer.state());
    if (!crop || !crop->isCropAreaDeletable()) return;
    const auto display = layerDisplayOrFirst(found->layer, store_.connectedScreens());
    if (!display) return;
    const auto request =
        qtr::CropAreaState::deleteAndRevertTo(crop->originalCanvasSize, found->layer.id, crop->originalOwnerTransform);
    setCropArea(store_, found->preset, found->layer, request, *display);
}

void CropRow::setCanvasToDisplay(bool pixels) {
    const auto found = find();
    if (!found) return;
    const auto display = sckit::decodeScreen(found->layer.state());
    if (!display) return;
    const qtr::Rect frame = display->frame();
    const qtr::Size size = pixels ? display->convertRectToBackingUsingCurrentScreenScalingFactor(frame).size : frame.size;
    changeCanvasSize(store_, found->preset, found->preset.renderSettings.videoSettings.targetFrameSize(), size);
}

}  // namespace dovovo
