// The second panel of the "Preset Debugging" window: a "Rendering" divider, "Render Frame: "
// with the render signals seen while the panel lives (whatever renderer raised them), and,
// while a renderer exists, "Compositor canvasSize: WxH" with "Force Compositor Relayout"
// (the composition's root lays its sublayers out again) and "Force Renderer Update" (the
// layer renderer takes the selected preset's video settings again); then the texture
// counts. Opened before start-up, it shows the divider and fills in once start-up completes.
// It is handed the holders of the rendering and application stores and the start-up flag; it
// reads the holders when start-up completes and on "Force Renderer Update", so they outlive it.
//
// AudioDebuggingView shows the audio conductor in use and the screen-capture sound it takes
// ("Audio Debugging View: (N)", "Using coordinator: ...", one line per contribution). The
// conductor announces no change of its contributions, so the view reads them twice a second.
// It is handed the holder of the application state, read until it holds one with a conductor
// (the holder outlives the view).
// Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class Audio2Conductor;
class Dovovo6Store;
class GlobalApplicationState;
class RenderingStore;
class RenderingTextureDebugView;

class DOVOVO6_EXPORT RenderingDebugView : public QWidget {
    Q_OBJECT
public:
    RenderingDebugView(const std::shared_ptr<RenderingStore>& rendering, const std::shared_ptr<Dovovo6Store>& store,
                       const qtr::rx::CurrentValueSubject<bool>& startUpComplete, QWidget* parent = nullptr);
    ~RenderingDebugView() override;

    // "Compositor canvasSize: " and the size with no fraction digits (1919.6x1080 reads 1920x1080).
    static QString canvasSizeLine(const qtr::Size& size);
    std::int64_t frameNumber() const { return frameNumber_; }
    QStringList lines() const;
    QPushButton* relayoutButton() const { return relayout_; }
    QPushButton* updateButton() const { return update_; }

private:
    void attach();
    void followRenderer();
    void redraw();
    void forceRendererUpdate();

    const std::shared_ptr<RenderingStore>& rendering_;
    const std::shared_ptr<Dovovo6Store>& store_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> rfp_;
    std::shared_ptr<RendererForPreset> followed_;
    std::int64_t frameNumber_ = 0;
    QLabel* frame_ = nullptr;
    QWidget* rendererRows_ = nullptr;
    QLabel* canvas_ = nullptr;
    QPushButton* relayout_ = nullptr;
    QPushButton* update_ = nullptr;
    QWidget* texturesSlot_ = nullptr;
    RenderingTextureDebugView* textures_ = nullptr;
    qtr::rx::Cancellable started_;
    qtr::rx::Cancellable rendererChanges_;
    qtr::rx::Cancellable frames_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DOVOVO6_EXPORT AudioDebuggingView : public QWidget {
    Q_OBJECT
public:
    explicit AudioDebuggingView(const std::shared_ptr<GlobalApplicationState>& appState, QWidget* parent = nullptr);

    // The lines for a conductor's name and contributions.
    static QStringList linesFor(const std::string& conductorName, const std::vector<SCKitAudioContributorSpec>& audio);
    QStringList lines() const;
    // Reads the conductor again (the view does so on its own twice a second).
    void refresh();

private:
    const std::shared_ptr<GlobalApplicationState>& appState_;
    std::shared_ptr<Audio2Conductor> conductor_;
    QWidget* body_ = nullptr;
    QStringList shown_;
    QTimer timer_;
};

}  // namespace dovovo
