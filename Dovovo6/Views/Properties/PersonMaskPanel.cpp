#include "Dovovo6/Views/Properties/PersonMaskPanel.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

namespace {
constexpr SubjectLiftingQuality kQualities[] = {SubjectLiftingQuality::fast, SubjectLiftingQuality::balanced,
                                                SubjectLiftingQuality::high};
}

PersonMaskPanel::Projection PersonMaskPanel::project(const Dovovo6State& state, const QUuid& layerID) {
    auto found = panels::findLayer(state, layerID);
    if (!found) return {};
    const auto& s = found->layer.state();
    return {true, appearance::doSubjectLifting(s), appearance::subjectLiftQuality(s),
            appearance::subjectLiftSmoothing(s)};
}

QString PersonMaskPanel::qualityTitle(SubjectLiftingQuality quality) {
    switch (quality) {
        case SubjectLiftingQuality::balanced:
            return QStringLiteral("Balanced");
        case SubjectLiftingQuality::high:
            return QStringLiteral("High Quality");
        default:
            return QStringLiteral("Fast");
    }
}

PersonMaskPanel::PersonMaskPanel(Dovovo6Store& store, QUuid layerID, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID) {
    // The switch and the quality on one line, the smoothing slider across the section below.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());
    auto* row = new QHBoxLayout;
    toggle_ = new QCheckBox(tr("AI Person Mask"), this);
    toggle_->setAccessibleName("AI Person Mask");
    row->addWidget(toggle_);
    row->addStretch(1);
    qualityMenu_ = new QToolButton(this);
    qualityMenu_->setObjectName("qualityMenu");
    qualityMenu_->setAccessibleName("Quality");
    qualityMenu_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(qualityMenu_);
    for (auto quality : kQualities)
        menu->addAction(qualityTitle(quality), this, [this, quality] { chooseQuality(quality); });
    qualityMenu_->setMenu(menu);
    row->addWidget(qualityMenu_);
    column->addLayout(row);
    smoothing_ = panels::bindUndoableSliderRow(
        {.heading = tr("Smoothing"), .units = "px", .minimum = 0, .maximum = 25}, store_, Preferences::shared(),
        [id = layerID_](const Dovovo6State& s) { return project(s, id).smoothing; },
        [id = layerID_](const Dovovo6State& s, double v) -> std::unique_ptr<Action> {
            auto found = panels::findLayer(s, id);
            if (!found) return nullptr;
            return panels::specChangeAction(*found, "Change AI Person Mask Smoothing", [v](InputSpecificationState& st) {
                st.setParameter("subjectLiftSmoothing", panels::shortestDecimalText(v));
            });
        },
        "Change AI Person Mask Smoothing", this);
    smoothing_->setMinimumWidth(200);
    column->addWidget(smoothing_);

    kit::bindProjection<Dovovo6State, Projection>(
        this, store_, [id = layerID_](const Dovovo6State& s) { return project(s, id); },
        [this](const Projection& p) { apply(p); });

    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        panels::dispatchCodeOnSpec(
            store_, layerID_, "Change AI Person Mask",
            [on](InputSpecificationState& s) { s.setParameter("doSubjectLifting", on ? "true" : "false"); },
            "Change AI Person Mask");
    });
}

void PersonMaskPanel::chooseQuality(SubjectLiftingQuality quality) {
    panels::dispatchCodeOnSpec(
        store_, layerID_, "Change AI Person Mask Quality",
        [quality](InputSpecificationState& s) { s.setParameter("subjectLiftQuality", std::to_string(int(quality))); },
        "Change AI Person Mask Quality");
}

void PersonMaskPanel::apply(const Projection& p) {
    toggle_->setChecked(p.on);
    qualityMenu_->setText(p.found ? qualityTitle(p.quality) : QStringLiteral("None"));
    // The slider follows the value through its own binding.
    smoothing_->setVisible(p.found && p.quality == SubjectLiftingQuality::fast);
}

}  // namespace dovovo
