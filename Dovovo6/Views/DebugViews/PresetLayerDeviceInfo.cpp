#include "Dovovo6/Views/DebugViews/PresetLayerDeviceInfo.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

namespace {

QString kindName(qtr::ScreenCaptureKind kind) {
    switch (kind) {
    case qtr::ScreenCaptureKind::singleWindow: return "Single Window";
    case qtr::ScreenCaptureKind::entireScreen: return "Entire Screen";
    case qtr::ScreenCaptureKind::applications: return "Applications";
    case qtr::ScreenCaptureKind::cropRectOnScreen: return "Selected Area";
    }
    return "Unknown";
}

bool isConnected(const InputSpecificationState& s) {
    auto value = s.parameter("isConnected");
    return value && *value != "false";
}

}  // namespace

QString PresetLayerDeviceInfo::typeName(const LayerType& type) {
    using C = LayerType::Case;
    switch (type.kindOfCase()) {
    case C::scKit: return kindName(type.captureKind());
    case C::avfDevice: return "AVF Device " + QString::fromStdString(type.deviceID());
    case C::image: return "Image";
    case C::keypress: return "Keypress";
    case C::uiSeparator:
    case C::uiSeparator2:
    case C::uiSeparator3: return "Separator";
    case C::empty: return "Empty";
    }
    return "Empty";
}

QStringList PresetLayerDeviceInfo::linesFor(const InputSpecificationState& s, const std::optional<qtr::Size>& nativeSize,
                                            double fps) {
    const auto& type = s.layerType();
    QStringList lines{"Type: " + typeName(type),
                      "Native Size From Device: " +
                          (nativeSize ? QString::fromStdString(nativeSize->descriptionWithAccuracy(0)) : "<not set>")};
    if (type.isSCKit()) {
        lines << ".scKit: " + kindName(type.captureKind());
        if (type.captureKind() == qtr::ScreenCaptureKind::applications) {
            QStringList ids;
            for (const auto& id : sckit::appIDs(s)) ids << QString::fromStdString(id);
            lines << "Applications: " + ids.join(", ");
        }
    } else {
        lines << "Type: " + typeName(type);
        if (type.isAVFDevice()) lines << "AVF Primary ID: " + QString::fromStdString(type.deviceID());
    }
    const bool useSelected = s.parameter("useSelected") == std::optional<std::string>("true");
    lines << QString("Use Display?: ") + (useSelected ? "YES" : "NO");
    const auto screen = s.parameter("screen") ? sckit::decodeScreen(s) : std::nullopt;
    lines << "Display: " + (screen ? QString::fromStdString(screen->displayName()) : "<not set>");
    const auto crop = appearance::cropArea(s);
    lines << "Crop Area: " + (crop ? QString::fromStdString(crop->description()) : "not set");
    lines << QString("Frame Rate: %1").arg(fps, 0, 'f', 6);
    return lines;
}

PresetLayerDeviceInfo::PresetLayerDeviceInfo(std::shared_ptr<LayerDebugObservable> layerProjection,
                                             std::shared_ptr<RenderingStore> rendering, QWidget* parent)
    : QWidget(parent), layerProjection_(std::move(layerProjection)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);
    auto* column = debugtext::column(content_);
    connected_ = new OptionIndicator("Connected", OptionIndicator::State::off, content_);
    column->addWidget(connected_);
    lines_ = new QWidget(content_);
    debugtext::column(lines_);
    column->addWidget(lines_);
    if (rendering) renderer_ = rendering->rendererForPresetObservable();
    if (layerProjection_) changes_ = layerProjection_->objectDidChange.sink(debugtext::onMain(alive_, [this] { redraw(); }));
    connect(&timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_.start(1000);
    refresh();
}

PresetLayerDeviceInfo::~PresetLayerDeviceInfo() { changes_ = {}; }

void PresetLayerDeviceInfo::refresh() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    if (projection && projection->specification) {
        try {
            // A size no longer derivable (a window that closed) keeps the last one.
            if (auto size = deriveNativeFrameSize(projection->specification->state(),
                                                  *projection->store->captureDeviceDirectory()))
                nativeSize_ = size;
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "Cant get native size for the layer: {}", error.what());
        }
        const auto renderer = renderer_ ? renderer_->current() : nullptr;
        if (auto sync = renderer ? renderer->layerSynchronizer() : nullptr; sync && projection->layerID) {
            std::weak_ptr<bool> alive = alive_;
            qtr::spawn(qtr::mainQueue(),
                       [](PresetLayerDeviceInfo* view, std::weak_ptr<bool> alive,
                          std::shared_ptr<PresetLayerSynchronization> sync, QUuid id) -> qtr::Task<void> {
                           auto asking = sync->syncInfo(id);
                           auto record = co_await std::move(asking);
                           if (alive.expired() || !record) co_return;
                           auto source = record->source();
                           view->fps_ = source && source->fps() ? source->fps()->fps() : 0.0;
                           view->redraw();
                       }(this, alive, sync, *projection->layerID));
        }
    }
    redraw();
}

void PresetLayerDeviceInfo::redraw() {
    const auto projection = layerProjection_ ? layerProjection_->current() : std::nullopt;
    const bool shown = projection && projection->specification;
    content_->setVisible(shown);
    if (!shown) return;
    const auto& state = projection->specification->state();
    connected_->setState(OptionIndicator::from(isConnected(state)));
    const QStringList wanted = linesFor(state, nativeSize_, fps_);
    if (wanted == shown_) return;
    shown_ = wanted;
    debugtext::setLines(lines_, wanted);
    auto fresh = lines_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    debugtext::setRed(fresh[1], !nativeSize_);
}

QStringList PresetLayerDeviceInfo::lines() const { return debugtext::visibleLines(this); }

}  // namespace dovovo
