// The inspector section that edits a layer's background fill and mask fill. Which editor
// shows, and which fill choices it offers, follows the layer's type; the centring button is
// offered disabled unless person masking is on. A change is one undo step ("Change
// Background", "Change Background Mask"). A layer that is not in the store leaves the
// section empty. Main thread; the store must outlive the panel.
#pragma once

#include <cstdint>
#include <optional>

#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/FillEditor.h"

namespace dovovo {

class DOVOVO6_EXPORT MaskingPanel : public QWidget {
    Q_OBJECT
public:
    // The fill choices of the two editors for a layer (none: no editor).
    struct Editors {
        std::optional<std::int64_t> background;
        std::optional<std::int64_t> mask;
        friend bool operator==(const Editors&, const Editors&) = default;
    };
    // A device layer's device is found in `devices` (the panel's store's directory).
    static Editors editorsFor(const InputSpecificationState& state, const CaptureDeviceDirectory& devices);

    struct Projection {
        bool found = false;
        Editors editors;
        ColourURLGradientOrSymbol background;
        ColourURLGradientOrSymbol mask;
        friend bool operator==(const Projection&, const Projection&) = default;
    };
    static Projection project(const Dovovo6State& state, const QUuid& layerID, const CaptureDeviceDirectory& devices);

    MaskingPanel(Dovovo6Store& store, QUuid layerID, QWidget* parent = nullptr);

    FillEditor* backgroundEditor() const { return background_; }
    FillEditor* maskEditor() const { return mask_; }

private:
    void apply(const Projection& p);
    void storeFill(bool mask, const ColourURLGradientOrSymbol& fill);

    Dovovo6Store& store_;
    QUuid layerID_;
    FillEditor* background_;
    FillEditor* mask_;
};

}  // namespace dovovo
