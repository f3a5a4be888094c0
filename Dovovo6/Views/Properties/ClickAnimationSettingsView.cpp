#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"

#include "platform/screencapture/CaptureBackend.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ColorWell.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace dovovo {

namespace clickanimation {

const char* parameterName(ClickSide side) {
    return side == ClickSide::left ? "leftClickAnimationSettings" : "rightClickAnimationSettings";
}

namespace {
AnimationSettings readSide(const InputSpecificationState& s, ClickSide side) {
    return side == ClickSide::left ? sckit::leftClickAnimationSettings(s) : sckit::rightClickAnimationSettings(s);
}
void writeSide(InputSpecificationState& s, ClickSide side, const AnimationSettings& record) {
    if (side == ClickSide::left) sckit::setLeftClickAnimationSettings(s, record);
    else sckit::setRightClickAnimationSettings(s, record);
}
// Changes one field of the layer's record. The write goes through the layer input's
// recorded change, so the layer compares unequal to its old self and the renderer takes
// the new record up.
std::function<void(InputSpecification&)> changeRecord(ClickSide side, std::function<void(AnimationSettings&)> change) {
    return [side, change = std::move(change)](InputSpecification& spec) {
        spec.modifyState([&](InputSpecificationState& s) {
            auto record = readSide(s, side);
            change(record);
            writeSide(s, side, record);
        });
    };
}
}  // namespace

AnimationSettings record(const Dovovo6State& state, const QUuid& layerID, ClickSide side) {
    auto found = panels::findLayer(state, layerID);
    if (!found) return AnimationSettings::defaultLeft();
    return readSide(found->layer.state(), side);
}

const std::vector<std::string>& clickSymbolNames() {
    static const std::vector<std::string> names = {
        "circle", "circlebadge", "circle.circle", "circle.dotted.circle", "circle.dotted", "circle.dashed",
        "circle.fill", "record.circle.fill", "circle.inset.filled", "smallcircle.fill", "smallcircle.circle.fill",
        "smallcircle.filled.circle", "smallcircle.filled.circle.fill", "circle.dotted.circle.fill",
        "circle.dashed.inset.filled", "microbe.circle", "viewfinder.circle", "dot.circle.and.cursorarrow"};
    return names;
}

template <class V>
std::shared_ptr<UndoableBinding<Dovovo6State, V>> binding(Dovovo6Store& store, const QUuid& layerID, ClickSide side,
                                                         std::string fieldName,
                                                         std::function<V(const AnimationSettings&)> get,
                                                         std::function<void(AnimationSettings&, const V&)> set,
                                                         const std::string& actionName) {
    Dovovo6Store* s = &store;
    const std::string description = std::string("UndoableBinding(") + parameterName(side) + "." + fieldName + ")";
    MappingWithAction<Dovovo6State, V> mapping{
        [layerID, side, get](const Dovovo6State& state) { return get(record(state, layerID, side)); },
        [s, layerID, side, set, description](const V& v) -> std::unique_ptr<Action> {
            auto found = panels::findLayer(s->getState(), layerID);
            if (!found) return nullptr;
            return std::make_unique<PresetStoreAction>(PresetStoreAction::layer(
                found->preset, found->layer,
                PresetLayerAction::ExternalSpecReducer{
                    description, changeRecord(side, [set, v](AnimationSettings& r) { set(r, v); })}));
        }};
    return std::make_shared<UndoableBinding<Dovovo6State, V>>(store, actionName, std::move(mapping));
}

template std::shared_ptr<UndoableBinding<Dovovo6State, double>> binding<double>(
    Dovovo6Store&, const QUuid&, ClickSide, std::string, std::function<double(const AnimationSettings&)>,
    std::function<void(AnimationSettings&, const double&)>, const std::string&);
template std::shared_ptr<UndoableBinding<Dovovo6State, bool>> binding<bool>(
    Dovovo6Store&, const QUuid&, ClickSide, std::string, std::function<bool(const AnimationSettings&)>,
    std::function<void(AnimationSettings&, const bool&)>, const std::string&);
template std::shared_ptr<UndoableBinding<Dovovo6State, std::string>> binding<std::string>(
    Dovovo6Store&, const QUuid&, ClickSide, std::string, std::function<std::string(const AnimationSettings&)>,
    std::function<void(AnimationSettings&, const std::string&)>, const std::string&);

}  // namespace clickanimation

namespace {

constexpr int kPreviewBox = 175;

QColor toQColor(const CodableColor& c) {
    const auto rgb = c.genericRGBColor().components;
    if (rgb.size() < 4) return Qt::green;
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), float(rgb[3]));
}

constexpr const char* kTimings[] = {"none", "easeIn", "easeOut", "easeInEaseOut", "linear"};

// The preview: the symbol at scaling × 35 points, tinted, in a 175-point box with a thin
// outline; hierarchical drawing shows a lighter second tone behind the symbol.
QPixmap preview(const AnimationSettings& record, qreal ratio) {
    const int outer = kPreviewBox + 20;
    QPixmap box(QSize(outer, outer) * ratio);
    box.setDevicePixelRatio(ratio);
    box.fill(Qt::transparent);
    QPainter painter(&box);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = toQColor(record.color);
    const double side = std::clamp(record.scaling, 0.0, 5.0) * 35.0;
    const QRectF target((outer - side) / 2.0, (outer - side) / 2.0, side, side);
    // The recording's own picture of the click (v6RenderedStreamLayer::clickSymbolImage).
    const double margin = record.useHeirarchical ? side * v6RenderedStreamLayer::kClickHaloMargin : 0.0;
    const QRectF drawn = target.adjusted(-margin, -margin, margin, margin);
    const int pixels = std::max(1, int(std::ceil(drawn.width() * ratio)));
    painter.drawImage(drawn, v6RenderedStreamLayer::clickSymbolImage(record.symbolName, pixels, tint, record.useHeirarchical));
    QColor line = QApplication::palette().color(QPalette::WindowText);
    line.setAlphaF(0.25f);
    painter.setPen(QPen(line, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(0.5, 0.5, outer - 1, outer - 1), 5, 5);
    return box;
}

QToolButton* resetButton(const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(qtr::SymbolRegistry::shared().icon("gobackward"));
    b->setToolTip(help);
    b->setAccessibleName(help);
    return b;
}

}  // namespace

// AnimationSettingsEditor ---------------------------------------------------------------------

AnimationSettingsEditor::AnimationSettingsEditor(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                                 ClickSide side, std::optional<QString> labelAbove, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), side_(side) {
    using namespace clickanimation;
    setObjectName(side == ClickSide::left ? "LeftClickEditor" : "RightClickEditor");
    // Everything sits on `content`, which shows only while the layer is in the selected
    // preset: a layer gone under the popover leaves the editor empty.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    if (labelAbove) {
        auto* caption = new QLabel(*labelAbove, this);
        caption->setAlignment(Qt::AlignHCenter);
        column->addWidget(caption);
    }

    const QString symbolHelp = tr("The symbol/shape that will be used for the animation");
    symbol_ = new QToolButton(this);
    symbol_->setAutoRaise(true);
    symbol_->setToolTip(symbolHelp);
    symbol_->setAccessibleName(symbolHelp);
    symbol_->setIconSize(QSize(kPreviewBox + 20, kPreviewBox + 20));
    column->addWidget(symbol_, 0, Qt::AlignHCenter);
    auto* symbolCaption = new QLabel(tr("click above, to change cursor symbol"), this);
    symbolCaption->setAlignment(Qt::AlignHCenter);
    QFont small = symbolCaption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    symbolCaption->setFont(small);
    column->addWidget(symbolCaption);
    connect(symbol_, &QToolButton::clicked, this, [this] { toggleSymbolPicker(); });
    popover_ = new kit::Popover(symbol_, kit::Popover::Edge::bottom);
    connect(popover_, &kit::Popover::closed, this, [this] { popover_->setContent(nullptr); });

    auto durationBinding = binding<double>(
        store_, layerID_, side_, "duration", [](const AnimationSettings& r) { return r.duration; },
        [](AnimationSettings& r, const double& v) { r.duration = v; }, "Change Animation Duration");
    duration_ = new UndoableDovovoSliderWithHeading(
        {.heading = tr("Duration"), .units = "s", .minimum = 0.1, .maximum = 10.0, .decimals = 1}, durationBinding,
        preferences, this);
    duration_->setToolTip(tr("Duration of the animation, in seconds"));
    durationReset_ = resetButton(tr("Reset duration back to one second"), this);
    auto* durationRow = new QHBoxLayout;
    durationRow->addWidget(duration_, 1);
    durationRow->addWidget(durationReset_);
    column->addLayout(durationRow);
    connect(durationReset_, &QToolButton::clicked, this, [durationBinding] { durationBinding->setValue(1.0); });

    // Shown and edited in percent of the symbol's own size; stored as a fraction.
    auto sizeBinding = binding<double>(
        store_, layerID_, side_, "scaling", [](const AnimationSettings& r) { return r.scaling * 100.0; },
        [](AnimationSettings& r, const double& v) { r.scaling = v / 100.0; }, "Change Animation Scale");
    size_ = new UndoableDovovoSliderWithHeading({.heading = tr("Size"), .units = "%", .minimum = 10, .maximum = 500},
                                                sizeBinding, preferences, this);
    size_->setToolTip(tr("Scale of the animation, in percent of the original size"));
    sizeReset_ = resetButton(tr("Reset scale back to 100%"), this);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(size_, 1);
    sizeRow->addWidget(sizeReset_);
    column->addLayout(sizeRow);
    connect(sizeReset_, &QToolButton::clicked, this, [sizeBinding] { sizeBinding->setValue(100.0); });

    depthBinding_ = binding<bool>(
        store_, layerID_, side_, "useHeirarchical", [](const AnimationSettings& r) { return r.useHeirarchical; },
        [](AnimationSettings& r, const bool& v) { r.useHeirarchical = v; }, "Drawing mode");
    depth_ = new QCheckBox(tr("Draw with depth"), this);
    depth_->setToolTip(tr("If set, the symbol/shape is drawn in two colors, giving a bit more 'pizzaze'"));
    connect(depth_, &QCheckBox::clicked, this, [this](bool on) { depthBinding_->setValue(on); });
    colour_ = new ColorWell(tr("The colour of the animation"), this);
    auto* drawingRow = new QHBoxLayout;
    drawingRow->addWidget(depth_);
    drawingRow->addStretch(1);
    drawingRow->addWidget(colour_);
    column->addLayout(drawingRow);
    connect(colour_, &ColorWell::colorAccepted, this, [this](const QColor& chosen) {
        // Every colour delivered is a step of its own.
        auto found = panels::findLayer(store_.getState(), layerID_);
        if (!found) return;
        const CodableColor colour(Color::sRGB(chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()));
        QTR_LOG_DEBUG(qtr::V2Logging::layerSync(), "Changing {}.color to {}", parameterName(side_), colour.description());
        const std::string name = "Change Animation Color";
        PresetStoreAction action = PresetStoreAction::layer(
            found->preset, found->layer,
            PresetLayerAction::ExternalLayerReducer{
                std::string("specBinding(") + parameterName(side_) + ".color), action: " + name,
                [side = side_, colour](PresetLayer& layer) {
                    changeRecord(side, [colour](AnimationSettings& r) { r.color = colour; })(layer.specification);
                }});
        panels::dispatchUndoable(store_, action, name);
    });

    timingBinding_ = binding<std::string>(
        store_, layerID_, side_, "timingFunctionName",
        [](const AnimationSettings& r) { return r.timingFunctionName; },
        [](AnimationSettings& r, const std::string& v) { r.timingFunctionName = v; }, "Change Timing");
    auto* styleRow = new QHBoxLayout;
    styleRow->addWidget(new QLabel(tr("Style"), this));
    style_ = new QToolButton(this);
    style_->setAccessibleName(tr("Style"));
    style_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(style_);
    for (const char* raw : kTimings) {
        auto* action = menu->addAction(QString::fromStdString(AnimationSettings::displayName(raw)));
        action->setData(QString::fromLatin1(raw));
        connect(action, &QAction::triggered, this, [this, raw] { timingBinding_->setValue(raw); });
    }
    style_->setMenu(menu);
    styleRow->addWidget(style_, 1);
    column->addLayout(styleRow);

    kit::bindProjection<Dovovo6State, AnimationSettings>(
        this, store_, [id = layerID_, side](const Dovovo6State& state) { return record(state, id, side); },
        [this](const AnimationSettings& r) { apply(r); });
    kit::bindProjection<Dovovo6State, bool>(
        this, store_, [id = layerID_](const Dovovo6State& state) { return panels::findLayer(state, id).has_value(); },
        [content](bool found) { content->setVisible(found); });
}

AnimationSettingsEditor::~AnimationSettingsEditor() = default;

SymbolPicker* AnimationSettingsEditor::symbolPicker() const {
    return popover_->isOpen() ? qobject_cast<SymbolPicker*>(popover_->content()) : nullptr;
}

void AnimationSettingsEditor::apply(const AnimationSettings& r) {
    shown_ = r;
    const qreal ratio = symbol_->devicePixelRatioF();
    symbol_->setIcon(QIcon(preview(r, ratio)));
    depth_->setChecked(r.useHeirarchical);
    colour_->setColor(toQColor(r.color));
    style_->setText(QString::fromStdString(AnimationSettings::displayName(r.timingFunctionName)));
}

void AnimationSettingsEditor::toggleSymbolPicker() {
    if (popover_->isOpen()) {
        popover_->close();
        return;
    }
    auto* picker = new SymbolPicker(
        SymbolPicker::filteredSymbols(clickanimation::clickSymbolNames()),
        [this](const std::string& name) { pick(name); }, [this] { popover_->close(); });
    picker->setMinimumHeight(400);
    popover_->setContent(picker);
    popover_->open();
    picker->filterField()->setFocus();
}

void AnimationSettingsEditor::pick(const std::string& name) {
    // A plain dispatch: choosing a symbol is no undo step.
    auto found = panels::findLayer(store_.getState(), layerID_);
    if (found) {
        const ClickSide side = side_;
        store_.dispatch(PresetStoreAction::layer(
            found->preset, found->layer,
            PresetLayerAction::ExternalSpecReducer{
                "Set Symbol", [side, name](InputSpecification& spec) {
                    spec.modifyState([&](InputSpecificationState& s) {
                        auto record = side == ClickSide::left ? sckit::leftClickAnimationSettings(s)
                                                              : sckit::rightClickAnimationSettings(s);
                        record.symbolName = name;
                        if (side == ClickSide::left) sckit::setLeftClickAnimationSettings(s, record);
                        else sckit::setRightClickAnimationSettings(s, record);
                    });
                }}));
    }
    popover_->close();
}

// ClickAnimationSettingsView ------------------------------------------------------------------

ClickAnimationSettingsView::ClickAnimationSettingsView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                                       std::function<bool()> inputReadable, QWidget* parent,
                                                       std::function<bool()> waylandSession)
    : QWidget(parent), store_(store), preferences_(preferences), layerID_(layerID) {
    if (!waylandSession)
        waylandSession = [] { return qtr::platform::sessionCaptureBackend() == qtr::platform::CaptureBackend::portal; };
    const bool wayland = waylandSession();
    if (!inputReadable) inputReadable = [] { return qtr::AccessibilityPermissions::isGranted(); };
    if (wayland) inputReadable = [] { return false; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    button_ = new QPushButton(tr("Settings..."), this);
    button_->setAccessibleName(tr("Settings..."));
    row->addWidget(button_);
    row->addStretch(1);
    waylandNote_ = new QLabel(tr("This is a Wayland session: it lets no application hear the clicks in other "
                                 "applications, so no clicks are shown (clicks in X11 applications running under "
                                 "XWayland are the exception)."),
                              this);
    waylandNote_->setWordWrap(true);
    waylandNote_->setVisible(wayland);
    column->addWidget(waylandNote_);
    popover_ = new kit::Popover(button_, kit::Popover::Edge::bottom);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (popover_->isOpen()) popover_->close();
        else openPopover();
    });
    kit::bindProjection<Dovovo6State, bool>(
        this, store_,
        [id = layerID_](const Dovovo6State& state) {
            auto found = panels::findLayer(state, id);
            return found && sckit::clickAnimations(found->layer.state());
        },
        [this, inputReadable](bool on) { button_->setEnabled(on && inputReadable()); });
}

ClickAnimationSettingsView::~ClickAnimationSettingsView() = default;

void ClickAnimationSettingsView::openPopover() {
    if (!popover_->content()) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        left_ = new AnimationSettingsEditor(store_, preferences_, layerID_, ClickSide::left, tr("Left Click"), content);
        right_ = new AnimationSettingsEditor(store_, preferences_, layerID_, ClickSide::right, tr("Right Click"), content);
        row->addWidget(left_);
        row->addWidget(right_);
        popover_->setContent(content);
    }
    popover_->open();
}

}  // namespace dovovo
