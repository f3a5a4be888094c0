#include "Dovovo6/Views/Properties/VisualProperties.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"

namespace dovovo {

using namespace panels;

namespace {
using PropertyState = PresetAndLayerPropertiesProjection::PropertyState;

std::string numberText(double v) { return shortestDecimalText(v); }
std::string colourText(const Color& c) {
    if (c.components.empty()) return "no colour";
    return CodableColor(c).description();
}

StatePath<double> numberPath(const char* key, std::function<double(const InputSpecificationState&)> get,
                             std::function<void(InputSpecificationState&, double)> set) {
    return {key, std::move(get), [set](InputSpecificationState& s, const double& v) { set(s, v); }};
}
StatePath<double> plainNumber(const char* key) {
    return numberPath(
        key, [key](const InputSpecificationState& s) { return s.doubleParameter(key).value_or(0.0); },
        [key](InputSpecificationState& s, double v) {
            if (std::isfinite(v)) s.setDoubleParameter(key, v);
        });
}
StatePath<bool> flag(const char* key) {
    return {key, [key](const InputSpecificationState& s) { return s.boolParameter(key); },
            [key](InputSpecificationState& s, const bool& v) { s.setBoolParameter(key, v); }};
}
StatePath<Color> colourPath(const char* key, std::function<Color(const InputSpecificationState&)> get,
                            std::function<void(InputSpecificationState&, const Color&)> set) {
    return {key, std::move(get), std::move(set)};
}
}  // namespace

PropertyState visualPropertyState(const PresetLayer& layer) {
    const auto& s = layer.state();
    return {{"opacity", numberText(appearance::opacityPercent(s))},
            {"flipVertical", s.boolParameter("flipVertical") ? "true" : "false"},
            {"flipHorizontal", s.boolParameter("flipHorizontal") ? "true" : "false"}};
}

PropertyState borderPropertyState(const PresetLayer& layer) {
    const auto& s = layer.state();
    return {{"bw", numberText(appearance::borderWidth(s))},
            {"bc", colourText(appearance::borderColour(s))},
            {"cr", numberText(appearance::cornerRadius(s))}};
}

PropertyState shadowPropertyState(const PresetLayer& layer) {
    const auto& s = layer.state();
    return {{"sr", numberText(appearance::shadowRadius(s))},
            {"so", numberText(appearance::shadowOpacity(s))},
            {"sc", colourText(appearance::shadowColor(s))},
            {"sd", numberText(appearance::shadowDistance(s))},
            {"sa", numberText(appearance::shadowAngle(s))}};
}

std::shared_ptr<ObservableValue<std::optional<PresetAndLayerPropertiesProjection>>> layerPropertiesObservable(
    Dovovo6Store& store, const QUuid& layerID, PropertyStateMapping mapping) {
    using Value = std::optional<PresetAndLayerPropertiesProjection>;
    Dovovo6Store* s = &store;
    auto project = [s, layerID, mapping](const Dovovo6State& state) -> Value {
        const Preset* preset = selectedPresetIn(state);
        if (!preset) return std::nullopt;
        const PresetLayer* layer = layerOf(*preset, layerID);
        if (!layer) return std::nullopt;
        return PresetAndLayerPropertiesProjection{s, preset->id, preset->name, layer->id, mapping(*layer)};
    };
    return StoreSubscriptionBuilder<Dovovo6State>(store)
        .map(project)
        .throttle(std::chrono::milliseconds(10))
        .removeDuplicates()
        .observable();
}

// ---------------------------------------------------------------- group

VisualGroup::VisualGroup(Dovovo6Store& store, Preferences& preferences, QUuid layerID, PropertyStateMapping mapping,
                         QWidget* parent)
    : QWidget(parent), store_(store), preferences_(preferences), layerID_(layerID),
      observable_(layerPropertiesObservable(store, layerID, std::move(mapping))) {}

VisualGroup::~VisualGroup() { subscriptions_.cancelAll(); }

void VisualGroup::follow() {
    showProjection(observable_->current());
    subscriptions_.insert(observable_->objectDidChange.sink(
        [this](const ObservableValue<std::optional<PresetAndLayerPropertiesProjection>>::ChangeSubject& change) {
            ++refreshes_;
            showProjection(change.now);
        }));
}

UndoableDovovoSliderWithHeading* VisualGroup::slider(UndoableDovovoSliderWithHeading::Options options,
                                                     std::shared_ptr<UndoableBinding<Dovovo6State, double>> binding) {
    auto* row = new UndoableDovovoSliderWithHeading(std::move(options), std::move(binding), preferences_, this);
    row->slider()->setAccessibleName(row->row()->options().heading);
    return row;
}

// ---------------------------------------------------------------- opacity and flips

QString flipHelp(const LayerType& type, Qt::Orientation orientation) {
    const char* subject = "the layer's picture is";
    switch (type.kindOfCase()) {
        case LayerType::Case::avfDevice: subject = "the camera's picture is"; break;
        case LayerType::Case::image: subject = "the image is"; break;
        case LayerType::Case::keypress: subject = "the typed keys are"; break;
        case LayerType::Case::scKit:
            switch (type.captureKind()) {
                case qtr::ScreenCaptureKind::singleWindow: subject = "the window's picture is"; break;
                case qtr::ScreenCaptureKind::entireScreen: subject = "the display's picture is"; break;
                case qtr::ScreenCaptureKind::applications: subject = "the applications' picture is"; break;
                case qtr::ScreenCaptureKind::cropRectOnScreen: subject = "the area's picture is"; break;
            }
            break;
        default: break;
    }
    return QStringLiteral("If enabled, %1 flipped %2")
        .arg(QLatin1String(subject), orientation == Qt::Horizontal ? QStringLiteral("horizontally") : QStringLiteral("vertically"));
}

CommonVisualPropertiesView::CommonVisualPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                                       QWidget* parent)
    : VisualGroup(store, preferences, layerID, visualPropertyState, parent) {
    setObjectName("commonVisualProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());
    auto opacityPath = numberPath("opacity", appearance::opacityPercent, appearance::setOpacityPercent);
    opacity_ = slider({.heading = QStringLiteral("Opacity"), .units = QStringLiteral("%"), .maximum = 100},
                      layerSpecBinding<double>(store_, layerID_, opacityPath, 1.0, "Change Opacity"));
    column->addWidget(opacity_);
    flips_ = new QWidget(this);
    auto* row = new QHBoxLayout(flips_);
    row->setContentsMargins(0, 0, 0, 0);
    flipHorizontal_ = new QCheckBox(QStringLiteral("Flip Horizontal"), flips_);
    bindUndoableCheckBox(flipHorizontal_,
                         layerSpecBinding<bool>(store_, layerID_, flag("flipHorizontal"), false, "Flip Horizontal"));
    flipVertical_ = new QCheckBox(QStringLiteral("Flip Vertical"), flips_);
    bindUndoableCheckBox(flipVertical_,
                         layerSpecBinding<bool>(store_, layerID_, flag("flipVertical"), false, "Flip Vertical"));
    row->addWidget(flipHorizontal_);
    row->addWidget(flipVertical_);
    row->addStretch(1);
    column->addWidget(flips_);
    follow();
}

void CommonVisualPropertiesView::showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) {
    flips_->setVisible(projection.has_value());
    // Each toggle says what it flips of this layer.
    const Preset* preset = selectedPresetIn(store_.getState());
    const PresetLayer* layer = preset ? layerOf(*preset, layerID_) : nullptr;
    const LayerType type = layer ? layer->layerType() : LayerType::empty();
    flipHorizontal_->setToolTip(flipHelp(type, Qt::Horizontal));
    flipVertical_->setToolTip(flipHelp(type, Qt::Vertical));
}

// ---------------------------------------------------------------- border

BorderPropertiesView::BorderPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                           QWidget* parent)
    : VisualGroup(store, preferences, layerID, borderPropertyState, parent) {
    setObjectName("borderProperties");
    auto* column = metrics::sectionBody(this, body_);
    auto* top = new QHBoxLayout;
    width_ = slider({.heading = QStringLiteral("Border Width"), .units = QStringLiteral("px"), .maximum = 150},
                    layerSpecBinding<double>(store_, layerID_, plainNumber("borderWidth"), 2.0, "Change Border Width"));
    colour_ = new ColorWell(QStringLiteral("Border Color"), this);
    top->addWidget(width_, 1);
    top->addWidget(colour_);
    column->addLayout(top);
    radius_ = slider({.heading = QStringLiteral("Corner Radius"), .units = QStringLiteral("px"), .maximum = 100},
                     layerSpecBinding<double>(store_, layerID_, plainNumber("cornerRadius"), 10.0, "Change Corner Radius"));
    column->addWidget(radius_);
    connect(colour_, &ColorWell::colorAccepted, this, [this](const QColor& chosen) {
        const Color colour = ColorWell::fromQColor(chosen);
        dispatchCodeOnSpec(store_, layerID_, "UndoableBinding(borderColour)",
                           [colour](InputSpecificationState& s) { appearance::setBorderColour(s, colour); },
                           "Change Border Color");
    });
    follow();
}

void BorderPropertiesView::showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) {
    body_->setVisible(projection.has_value());
    if (!projection) return;
    if (auto found = findLayer(store_.getState(), layerID_))
        colour_->setColor(ColorWell::toQColor(appearance::borderColour(found->layer.state())));
}

// ---------------------------------------------------------------- shadow

ShadowPropertiesView::ShadowPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                           QWidget* parent)
    : VisualGroup(store, preferences, layerID, shadowPropertyState, parent) {
    setObjectName("shadowProperties");
    auto* column = metrics::sectionBody(this, body_);
    radius_ = slider({.heading = QStringLiteral("Shadow Radius"), .units = QStringLiteral("px"), .maximum = 200},
                     layerSpecBinding<double>(store_, layerID_,
                                              numberPath("shadowRadius", appearance::shadowRadius, appearance::setShadowRadius),
                                              0.0, "Change Shadow Radius"));
    column->addWidget(radius_);
    auto* middle = new QHBoxLayout;
    opacity_ = slider({.heading = QStringLiteral("Shadow Opacity"), .units = QStringLiteral("%"), .maximum = 100},
                      layerSpecBinding<double>(store_, layerID_,
                                               numberPath("shadowOpacity", appearance::shadowOpacity, appearance::setShadowOpacity),
                                               1.0, "Change Shadow Opacity"));
    colour_ = new ColorWell(QStringLiteral("Shadow Color"), this);
    middle->addWidget(opacity_, 1);
    middle->addWidget(colour_);
    column->addLayout(middle);
    distance_ = slider({.heading = QStringLiteral("Shadow Distance"), .units = QStringLiteral("px"), .maximum = 150},
                       layerSpecBinding<double>(store_, layerID_,
                                                numberPath("shadowDistance", appearance::shadowDistance, appearance::setShadowDistance),
                                                0.0, "Change Shadow Distance"));
    column->addWidget(distance_);
    angle_ = slider({.heading = QStringLiteral("Shadow Angle"), .units = QString::fromUtf8("\u00B0"), .maximum = 360},
                    layerSpecBinding<double>(store_, layerID_,
                                             numberPath("shadowOffset", appearance::shadowAngle, appearance::setShadowAngle),
                                             0.0, "Change Shadow Angle"));
    column->addWidget(angle_);
    // The shadow colour is no step of its own in the undo history.
    connect(colour_, &ColorWell::colorAccepted, this, [this](const QColor& chosen) {
        const Color colour = ColorWell::fromQColor(chosen);
        writeWithoutUndo<Color>(store_, layerID_,
                                colourPath("shadowColor", appearance::shadowColor, appearance::setShadowColor), colour);
    });
    follow();
}

void ShadowPropertiesView::showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) {
    body_->setVisible(projection.has_value());
    if (!projection) return;
    if (auto found = findLayer(store_.getState(), layerID_))
        colour_->setColor(ColorWell::toQColor(appearance::shadowColor(found->layer.state())));
}

}  // namespace dovovo
