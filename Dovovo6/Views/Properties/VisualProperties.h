// The visual groups of a layer that draws a picture: opacity and the two flips, the border
// with its colour and the corner radius, and the drop shadow (radius, opacity, colour,
// distance, angle).
//
//   column->addWidget(new CommonVisualPropertiesView(store, preferences, layerID));
//   column->addWidget(new BorderPropertiesView(store, preferences, layerID));
//   column->addWidget(new ShadowPropertiesView(store, preferences, layerID));
//
// Each group follows only its own values of the layer (a small dictionary of texts), so an
// edit elsewhere leaves it quiet. Every slider drag and every switch is one named undo
// step; the border colour is one step "Change Border Color"; the shadow colour is stored
// without one. A group whose layer has gone shows nothing (the opacity slider stays,
// sending nothing). Main thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Views/Properties/ColorWell.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

// A layer of the selected preset reduced to the texts one group shows.
struct PresetAndLayerPropertiesProjection {
    using PropertyState = std::map<std::string, std::string>;
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    std::optional<QUuid> layerID;
    PropertyState propertyState;
    friend bool operator==(const PresetAndLayerPropertiesProjection&, const PresetAndLayerPropertiesProjection&) = default;
};
using PropertyStateMapping = std::function<PresetAndLayerPropertiesProjection::PropertyState(const PresetLayer&)>;

// The store's states mapped (nothing while the layer is not in the selected preset),
// duplicates dropped, throttled 10 ms.
std::shared_ptr<ObservableValue<std::optional<PresetAndLayerPropertiesProjection>>> layerPropertiesObservable(
    Dovovo6Store& store, const QUuid& layerID, PropertyStateMapping mapping);

// "opacity" (percent), "flipVertical", "flipHorizontal".
DOVOVO6_EXPORT PresetAndLayerPropertiesProjection::PropertyState visualPropertyState(const PresetLayer& layer);
// "bw", "bc", "cr".
PresetAndLayerPropertiesProjection::PropertyState borderPropertyState(const PresetLayer& layer);
// "sr", "so", "sc", "sd", "sa".
PresetAndLayerPropertiesProjection::PropertyState shadowPropertyState(const PresetLayer& layer);

class DOVOVO6_EXPORT VisualGroup : public QWidget {
    Q_OBJECT
public:
    // How many times the group took a new value of its projection (tests).
    int refreshes() const { return refreshes_; }
    const std::optional<PresetAndLayerPropertiesProjection>& projection() const { return observable_->current(); }

protected:
    VisualGroup(Dovovo6Store& store, Preferences& preferences, QUuid layerID, PropertyStateMapping mapping,
                QWidget* parent);
    ~VisualGroup() override;
    UndoableDovovoSliderWithHeading* slider(UndoableDovovoSliderWithHeading::Options options,
                                            std::shared_ptr<UndoableBinding<Dovovo6State, double>> binding);
    void follow();
    virtual void showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) = 0;

    Dovovo6Store& store_;
    Preferences& preferences_;
    QUuid layerID_;

private:
    std::shared_ptr<ObservableValue<std::optional<PresetAndLayerPropertiesProjection>>> observable_;
    qtr::rx::CancellableSet subscriptions_;
    int refreshes_ = 0;
};

// The help of a flip toggle for a layer of this type: "If enabled, the window's picture is
// flipped horizontally" (the camera's, the display's, the area's, the applications', the
// image, the typed keys; the layer's for any other).
DOVOVO6_EXPORT QString flipHelp(const LayerType& type, Qt::Orientation orientation);

class DOVOVO6_EXPORT CommonVisualPropertiesView : public VisualGroup {
    Q_OBJECT
public:
    CommonVisualPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID, QWidget* parent = nullptr);
    UndoableDovovoSliderWithHeading* opacity() const { return opacity_; }
    QCheckBox* flipHorizontal() const { return flipHorizontal_; }
    QCheckBox* flipVertical() const { return flipVertical_; }

private:
    void showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) override;
    UndoableDovovoSliderWithHeading* opacity_ = nullptr;
    QWidget* flips_ = nullptr;
    QCheckBox* flipHorizontal_ = nullptr;
    QCheckBox* flipVertical_ = nullptr;
    std::shared_ptr<void> bindings_[2];
};

class DOVOVO6_EXPORT BorderPropertiesView : public VisualGroup {
    Q_OBJECT
public:
    BorderPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID, QWidget* parent = nullptr);
    UndoableDovovoSliderWithHeading* borderWidth() const { return width_; }
    UndoableDovovoSliderWithHeading* cornerRadius() const { return radius_; }
    ColorWell* borderColor() const { return colour_; }

private:
    void showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) override;
    QWidget* body_ = nullptr;
    UndoableDovovoSliderWithHeading* width_ = nullptr;
    UndoableDovovoSliderWithHeading* radius_ = nullptr;
    ColorWell* colour_ = nullptr;
};

class DOVOVO6_EXPORT ShadowPropertiesView : public VisualGroup {
    Q_OBJECT
public:
    ShadowPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID, QWidget* parent = nullptr);
    UndoableDovovoSliderWithHeading* shadowRadius() const { return radius_; }
    UndoableDovovoSliderWithHeading* shadowOpacity() const { return opacity_; }
    UndoableDovovoSliderWithHeading* shadowDistance() const { return distance_; }
    UndoableDovovoSliderWithHeading* shadowAngle() const { return angle_; }
    ColorWell* shadowColor() const { return colour_; }

private:
    void showProjection(const std::optional<PresetAndLayerPropertiesProjection>& projection) override;
    QWidget* body_ = nullptr;
    UndoableDovovoSliderWithHeading* radius_ = nullptr;
    UndoableDovovoSliderWithHeading* opacity_ = nullptr;
    UndoableDovovoSliderWithHeading* distance_ = nullptr;
    UndoableDovovoSliderWithHeading* angle_ = nullptr;
    ColorWell* colour_ = nullptr;
};

}  // namespace dovovo
