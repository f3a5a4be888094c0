// The live picture of the selected preset with the editing canvas over exactly the picture,
// and the whole-preset commands as its context menu. The picture is shown at the preset's
// canvas size (the width taken down to a multiple of "makeWidthMultipleOfValue" while
// "makeWidthMultipleOf" is on), fitted into the view, or at its native size while the preset
// crops an area of a screen.
//
// CapturePreviewViewWithOverlay chooses the face: "RECORDING" while a recording counts down,
// starts, runs or is paused, "NOT RENDERING (DEBUG)" while previews are turned off, "Audio
// Only" while the audio-only projection it is given says the selected preset has no
// pictures, else the live picture (also while that projection is absent), where a click that no layer
// takes is handed to `onTap` (the hosts deselect all layers: "Deselect All").
//
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/AudioOnlyProjection.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Views/Editing/CanvasEnvironment.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {
class MetalTexturePreviewView;
class MetalTexturePublisherObservable;
}  // namespace qtr

namespace dovovo {

class EditingAndSelectionView;
class Preferences;

// "Reset All Layer Positions": every layer of the selected preset back to offset (0, 0) and
// scale 1, as one step "Reset All"; nothing without a selected preset.
struct DOVOVO6_EXPORT WholePresetCommands {
    static constexpr const char* title = "Reset All Layer Positions";
    static bool resetAllLayerPositions(Dovovo6Store& store);
    // A menu holding the command.
    static QMenu* menu(Dovovo6Store& store, QWidget* parent = nullptr);
};

// "Deselect All": the selected preset's layers all deselected, one step; false (nothing sent)
// without a selected preset.
DOVOVO6_EXPORT bool deselectAllLayers(Dovovo6Store& store);

class DOVOVO6_EXPORT CapturePreviewView final : public QWidget {
    Q_OBJECT
public:
    CapturePreviewView(CanvasEnvironment environment, std::shared_ptr<qtr::MetalTexturePublisherObservable> textures,
                       QString context, QWidget* parent = nullptr);

    void refresh(const std::optional<Preset>& preset);
    qtr::MetalTexturePreviewView* preview() const { return preview_; }
    EditingAndSelectionView* editing() const { return editing_; }
    QSizeF contentSize() const { return contentSize_; }
    const CanvasEnvironment& environment() const { return env_; }
    // Where the picture lies in the view now.
    QRectF pictureRect() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void place();

    CanvasEnvironment env_;
    qtr::MetalTexturePreviewView* preview_ = nullptr;
    EditingAndSelectionView* editing_ = nullptr;
    QSizeF contentSize_{1, 1};
};

class DOVOVO6_EXPORT CapturePreviewViewWithOverlay final : public QWidget {
    Q_OBJECT
public:
    enum class Face { blocked, audioOnly, live };

    CapturePreviewViewWithOverlay(CanvasEnvironment environment,
                                  std::shared_ptr<qtr::MetalTexturePublisherObservable> textures, QString context,
                                  Preferences& preferences, std::shared_ptr<V6VideoRecordingStore> recording,
                                  std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> audioOnly,
                                  std::function<void()> onTap, QWidget* parent = nullptr);
    ~CapturePreviewViewWithOverlay() override;

    // The live face follows the preset (none: it stays empty); the faces follow the settings,
    // the recording state and the audio-only projection.
    void refresh(const std::optional<Preset>& preset);
    Face face() const { return face_; }
    CapturePreviewView* live() const { return live_; }
    QLabel* faceLabel() const { return label_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyFace();

    Preferences& preferences_;
    std::shared_ptr<V6VideoRecordingStore> recording_;
    std::shared_ptr<ObservableValue<std::optional<AudioOnlyProjection>>> audioOnly_;
    std::function<void()> onTap_;
    CapturePreviewView* live_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* symbol_ = nullptr;
    std::optional<Preset> preset_;
    Face face_ = Face::live;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
