// The device facts of a layer's debug card, in two columns: "Type: <name>" with a
// "Connected" tag, "Native Size From Device: WxH" (red "<not set>" until one is derived),
// the capture kind (and applications) or the type again (and the device id); then "Use
// Display?", "Display: ", "Crop Area: " and "Frame Rate: " of the layer's frame source.
// The native size and the frame rate are read again once a second; a size that can no longer
// be derived (a window that closed) keeps the last one. Empty without the layer. Main thread.
#pragma once

#include <memory>
#include <optional>

#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class OptionIndicator;

class DOVOVO6_EXPORT PresetLayerDeviceInfo : public QWidget {
    Q_OBJECT
public:
    PresetLayerDeviceInfo(std::shared_ptr<LayerDebugObservable> layerProjection, std::shared_ptr<RenderingStore> rendering,
                          QWidget* parent = nullptr);
    ~PresetLayerDeviceInfo() override;

    // The name a layer type is shown by.
    static QString typeName(const LayerType& type);
    // Both columns for a specification state, the derived size and the frame rate.
    static QStringList linesFor(const InputSpecificationState& state, const std::optional<qtr::Size>& nativeSize,
                                double fps);
    QStringList lines() const;
    // Reads the native size and the frame rate again (the view does it each second).
    void refresh();

private:
    void redraw();
    std::shared_ptr<LayerDebugObservable> layerProjection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    std::optional<qtr::Size> nativeSize_;
    double fps_ = 0;
    QWidget* content_ = nullptr;
    OptionIndicator* connected_ = nullptr;
    QWidget* lines_ = nullptr;
    QStringList shown_;
    QTimer timer_;
    qtr::rx::Cancellable changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
