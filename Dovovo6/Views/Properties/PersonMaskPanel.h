// The inspector section that turns person masking on or off for one layer, picks its
// quality and, at the fast quality, sets how much the mask is smoothed. Each change is one
// undo step ("Change AI Person Mask", "Change AI Person Mask Quality", "Change AI Person
// Mask Smoothing"). Everything shown follows the store, undo and redo included; a layer
// that is not (or no longer) in the store shows the toggle off, the menu "None" and no
// slider. Main thread; the store must outlive the panel.
#pragma once

#include <QCheckBox>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/SubjectLiftingQuality.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"

namespace dovovo {

class DOVOVO6_EXPORT PersonMaskPanel : public QWidget {
    Q_OBJECT
public:
    // What the panel shows of the layer; published only when it changes.
    struct Projection {
        bool found = false;
        bool on = false;  // "doSubjectLifting" is exactly "true"
        SubjectLiftingQuality quality = SubjectLiftingQuality::fast;
        double smoothing = 5.0;
        friend bool operator==(const Projection&, const Projection&) = default;
    };
    static Projection project(const Dovovo6State& state, const QUuid& layerID);
    static QString qualityTitle(SubjectLiftingQuality quality);

    PersonMaskPanel(Dovovo6Store& store, QUuid layerID, QWidget* parent = nullptr);

    QCheckBox* toggle() const { return toggle_; }
    QToolButton* qualityMenu() const { return qualityMenu_; }
    UndoableDovovoSliderWithHeading* smoothing() const { return smoothing_; }
    void chooseQuality(SubjectLiftingQuality quality);

private:
    void apply(const Projection& p);

    Dovovo6Store& store_;
    QUuid layerID_;
    QCheckBox* toggle_;
    QToolButton* qualityMenu_;
    UndoableDovovoSliderWithHeading* smoothing_;
};

}  // namespace dovovo
