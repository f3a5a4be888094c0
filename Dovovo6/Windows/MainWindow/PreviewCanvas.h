// The live preview of the selected preset in the main window: the preview with its editing
// canvas (layer views to click, drag and resize, their menus, the whole-preset menu beside
// them) and its faces ("RECORDING", "NOT RENDERING (DEBUG)", "Audio Only"). A click on the
// picture that no layer takes deselects all layers (one step "Deselect All"). Disabled, with
// the guard text, for a simple-mode preset in the advanced view. The developer cards lie over
// the layers while the debug-layer setting is on. Main thread; needs the stores started up.
// It is handed the holders of the application store (with its installations and devices), the
// rendering store, the interface flags and the recording store; it reads the application
// store's and the recording store's when it is made, the others' whenever it asks for the
// renderer or the flags, so they outlive it.
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QLabel>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {
class MetalTexturePreviewView;
}

namespace dovovo {

class CapturePreviewViewWithOverlay;
class EditingAndSelectionView;
class GlobalApplicationState;
class PresetLayerDebugOverlay;
class RenderingStore;

class DOVOVO6_EXPORT PreviewCanvas : public QWidget {
    Q_OBJECT
public:
    PreviewCanvas(const ApplicationStoreHolder& stores, const std::shared_ptr<RenderingStore>& rendering,
                  const std::shared_ptr<GlobalApplicationState>& appState,
                  const std::shared_ptr<V6VideoRecordingStore>& recording, QWidget* parent = nullptr);
    ~PreviewCanvas() override;
    void refresh(const std::optional<Preset>& preset, bool guard);
    qtr::MetalTexturePreviewView* preview() const;
    CapturePreviewViewWithOverlay* container() const { return container_; }
    EditingAndSelectionView* editing() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDebugOverlays();

    ApplicationStoreHolder stores_;
    const std::shared_ptr<RenderingStore>& rendering_;
    const std::shared_ptr<GlobalApplicationState>& appState_;
    CapturePreviewViewWithOverlay* container_ = nullptr;
    std::map<QUuid, PresetLayerDebugOverlay*> debugOverlays_;
    qtr::rx::Cancellable debugSetting_;
    QLabel* guard_ = nullptr;
    std::optional<Preset> preset_;
};

}  // namespace dovovo
