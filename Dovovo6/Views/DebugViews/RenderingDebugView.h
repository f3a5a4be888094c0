// The second panel of the "Preset Debugging" window: a "Rendering" divider, "Render Frame: "
// with the render signals seen while the panel lives (whatever renderer raised them), and,
// while a renderer exists, "Compositor canvasSize: WxH" with "Force Compositor Relayout"
// (the composition's root lays its sublayers out again) and "Force Renderer Update" (the
// layer renderer takes the selected preset's video settings again); then the texture
// counts. Opened before start-up, it shows the divider and fills in once start-up completes.
//
// AudioDebuggingView shows the audio conductor in use and the screen-capture sound it takes
// ("Audio Debugging View: (N)", "Using coordinator: ...", one line per contribution). The
// conductor announces no change of its contributions, so the view reads them twice a second.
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

namespace dovovo {

class ApplicationContext;
class Audio2Conductor;
class RenderingTextureDebugView;

class DOVOVO6_EXPORT RenderingDebugView : public QWidget {
    Q_OBJECT
public:
    explicit RenderingDebugView(ApplicationContext& context, QWidget* parent = nullptr);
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

    ApplicationContext& context_;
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
    explicit AudioDebuggingView(ApplicationContext& context, QWidget* parent = nullptr);

    // The lines for a conductor's name and contributions.
    static QStringList linesFor(const std::string& conductorName, const std::vector<SCKitAudioContributorSpec>& audio);
    QStringList lines() const;
    // Reads the conductor again (the view does so on its own twice a second).
    void refresh();

private:
    ApplicationContext& context_;
    std::shared_ptr<Audio2Conductor> conductor_;
    QWidget* body_ = nullptr;
    QStringList shown_;
    QTimer timer_;
};

}  // namespace dovovo
