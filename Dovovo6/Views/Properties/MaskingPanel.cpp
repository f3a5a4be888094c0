#include "Dovovo6/Views/Properties/MaskingPanel.h"

#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"

namespace dovovo {

MaskingPanel::Editors MaskingPanel::editorsFor(const InputSpecificationState& state,
                                               const CaptureDeviceDirectory& devices) {
    using namespace fillfeatures;
    constexpr std::int64_t maskChoices = reticle | opacity | colours | gradient | symbol | image;  // 1+2+4+16+32+64
    Editors e;
    const auto& type = state.layerType();
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit:
            if (type.captureKind() == qtr::ScreenCaptureKind::singleWindow ||
                type.captureKind() == qtr::ScreenCaptureKind::applications)
                e.background = colourOnly;
            e.mask = maskChoices;
            break;
        case LayerType::Case::avfDevice:
            if (device::isVideoDevice(state, devices)) {
                e.background = all;
                e.mask = maskChoices;
            }
            break;
        case LayerType::Case::image:
            e.background = all;
            e.mask = maskChoices;
            break;
        case LayerType::Case::keypress:
            e.background = colourOnly;
            break;
        default:
            break;
    }
    if (!appearance::doSubjectLifting(state)) {
        if (e.background) *e.background |= reticleDisabled;
        if (e.mask) *e.mask |= reticleDisabled;
    }
    return e;
}

MaskingPanel::Projection MaskingPanel::project(const Dovovo6State& state, const QUuid& layerID,
                                               const CaptureDeviceDirectory& devices) {
    auto found = panels::findLayer(state, layerID);
    if (!found) return {};
    const auto& s = found->layer.state();
    return {true, editorsFor(s, devices), appearance::background(s), appearance::backgroundMask(s)};
}

MaskingPanel::MaskingPanel(Dovovo6Store& store, QUuid layerID, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());
    background_ = new FillEditor(tr("Background"),
                                 tr("Background color to apply (visible if the layer has some transparency)"), this);
    mask_ = new FillEditor(tr("Mask"),
                           tr("Mask to apply to the whole layer. Can be used to apply cutouts/shapes to the layer"), this);
    column->addWidget(background_);
    column->addWidget(mask_);
    connect(background_, &FillEditor::fillEdited, this, [this](const ColourURLGradientOrSymbol& f) { storeFill(false, f); });
    connect(mask_, &FillEditor::fillEdited, this, [this](const ColourURLGradientOrSymbol& f) { storeFill(true, f); });
    kit::bindProjection<Dovovo6State, Projection>(
        this, store_, [id = layerID_, devices = store_.captureDeviceDirectory()](const Dovovo6State& s) {
            return project(s, id, *devices);
        },
        [this](const Projection& p) { apply(p); });
}

void MaskingPanel::apply(const Projection& p) {
    background_->setVisible(p.found && p.editors.background.has_value());
    mask_->setVisible(p.found && p.editors.mask.has_value());
    if (p.editors.background) background_->setOptions(*p.editors.background);
    if (p.editors.mask) mask_->setOptions(*p.editors.mask);
    background_->setFill(p.background);
    mask_->setFill(p.mask);
}

void MaskingPanel::storeFill(bool mask, const ColourURLGradientOrSymbol& fill) {
    const char* name = mask ? "Change Background Mask" : "Change Background";
    panels::dispatchCodeOnSpec(
        store_, layerID_, name,
        [mask, fill](InputSpecificationState& s) {
            if (mask) appearance::setBackgroundMask(s, fill);
            else appearance::setBackground(s, fill);
        },
        name);
}

}  // namespace dovovo
