// The live preview of the selected preset in the main window: the preview with its editing
// canvas (layer views to click, drag and resize, their menus, the whole-preset menu beside
// them) and its faces ("RECORDING", "NOT RENDERING (DEBUG)", "Audio Only"). A click on the
// picture that no layer takes deselects all layers (one step "Deselect All"). Disabled, with
// the guard text, for a simple-mode preset in the advanced view. The developer cards lie over
// the layers while the debug-layer setting is on. Main thread; needs the stores of the
// application context, started up.
#pragma once

#include <map>
#include <optional>

#include <QLabel>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {
class MetalTexturePreviewView;
}

namespace dovovo {

class ApplicationContext;
class CapturePreviewViewWithOverlay;
class EditingAndSelectionView;
class PresetLayerDebugOverlay;

class DOVOVO6_EXPORT PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PreviewCanvas(ApplicationContext& context, QWidget* parent = nullptr);
    ~PreviewCanvas() override;
    void refresh(const std::optional<Preset>& preset, bool guard);
    qtr::MetalTexturePreviewView* preview() const;
    CapturePreviewViewWithOverlay* container() const { return container_; }
    EditingAndSelectionView* editing() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDebugOverlays();

    ApplicationContext& context_;
    CapturePreviewViewWithOverlay* container_ = nullptr;
    std::map<QUuid, PresetLayerDebugOverlay*> debugOverlays_;
    qtr::rx::Cancellable debugSetting_;
    QLabel* guard_ = nullptr;
    std::optional<Preset> preset_;
};

}  // namespace dovovo
