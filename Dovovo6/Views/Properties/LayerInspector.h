// The body of the layer inspector: the panel of the layer's type (a capture layer's
// capture panel, a camera's or microphone's device panel, an image's panel, the rows other
// panels add for their types), then the properties every
// layer has: the application-audio section and, for a layer that draws a picture, the
// visual groups (opacity and flips, background and mask, the person mask, border, shadow).
//
//   sidePanel->properties()->setPanelFactory(layerInspectorFactory(preferences, hooks));
//
// The inspector frame makes a body anew whenever the selection changes; a body whose layer
// has gone shows nothing. Main thread.
#pragma once

#include <functional>

#include <QLabel>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/SCKitLayerProperties.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

struct LayerInspectorHooks {
    SCKitLayerProperties::Hooks capture;
    // The panel of a layer type, in place of the body's own (a capture device's device menu,
    // an image's panel) and for the types it has none of (keypress); null: the body's own.
    std::function<QWidget*(Dovovo6Store&, const Preset&, const PresetLayer&, QWidget* parent)> typePanel;
};

class CommonPropertiesView : public QWidget {
    Q_OBJECT
public:
    CommonPropertiesView(Dovovo6Store& store, Preferences& preferences, const Preset& preset, const PresetLayer& layer,
                         QWidget* parent = nullptr);
};

class DOVOVO6_EXPORT CurrentLayerPropertiesView : public QWidget {
    Q_OBJECT
public:
    CurrentLayerPropertiesView(Dovovo6Store& store, Preferences& preferences, const Preset& preset,
                               const PresetLayer& layer, const LayerInspectorHooks& hooks, QWidget* parent = nullptr);
    QWidget* typePanel() const { return typePanel_; }
    CommonPropertiesView* common() const { return common_; }

private:
    QWidget* typePanel_ = nullptr;
    CommonPropertiesView* common_ = nullptr;
};

// What the inspector frame calls for the selected layer.
DOVOVO6_EXPORT std::function<QWidget*(Dovovo6Store&, const Preset&, const PresetLayer&)> layerInspectorFactory(
    Preferences& preferences, LayerInspectorHooks hooks);

}  // namespace dovovo
