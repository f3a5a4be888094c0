#include "QTRVideo2/Capture2/V2Logging.h"

#include <memory>
#include <mutex>

namespace qtr::V2Logging {

namespace {
// One category: made once on first read. Never destroyed: threads still logging while the
// process exits find it as it was. A plain lock: the race checker cannot follow the lock bit
// that the library's atomic shared pointer keeps inside the pointer.
class Slot {
public:
    explicit Slot(const char* identifier) : identifier_(identifier) {}
    LoggerPtr get() {
        std::lock_guard lock(mutex_);
        if (!logger_) logger_ = Logging::loggerWithID(identifier_, true);
        return logger_;
    }
    void set(LoggerPtr logger) {
        std::lock_guard lock(mutex_);
        logger_ = std::move(logger);
    }

private:
    const char* identifier_;
    std::mutex mutex_;
    LoggerPtr logger_;
};
}  // namespace

#define QTR_V2_LOGGER_DEF(fn, setter, id)         \
    namespace {                                   \
    Slot& fn##Slot() {                            \
        static Slot* slot = new Slot(id);         \
        return *slot;                             \
    }                                             \
    }                                             \
    LoggerPtr fn() { return fn##Slot().get(); }   \
    void setter(LoggerPtr logger) { fn##Slot().set(std::move(logger)); }
QTR_V2_LOGGER_DEF(monitoring, setMonitoring, "monitoring")
QTR_V2_LOGGER_DEF(rendering, setRendering, "rendering")
QTR_V2_LOGGER_DEF(state, setState, "state")
QTR_V2_LOGGER_DEF(audio, setAudio, "audio")
QTR_V2_LOGGER_DEF(streaming, setStreaming, "streaming")
QTR_V2_LOGGER_DEF(undo, setUndo, "undo")
QTR_V2_LOGGER_DEF(capture, setCapture, "capture")
QTR_V2_LOGGER_DEF(capturePreview, setCapturePreview, "capturePreview")
QTR_V2_LOGGER_DEF(avfCapture, setAvfCapture, "avfSessionCapture")
QTR_V2_LOGGER_DEF(layers, setLayers, "layers")
QTR_V2_LOGGER_DEF(layerSync, setLayerSync, "layerSync")
QTR_V2_LOGGER_DEF(layerCache, setLayerCache, "layerCache")
QTR_V2_LOGGER_DEF(mapping, setMapping, "mapping")
QTR_V2_LOGGER_DEF(video, setVideo, "video")
QTR_V2_LOGGER_DEF(avSampleBufferDisplay, setAvSampleBufferDisplay, "avSampleBufferDisplay")
QTR_V2_LOGGER_DEF(permissions, setPermissions, "permissions")
QTR_V2_LOGGER_DEF(movieWriting, setMovieWriting, "movieWriting")
QTR_V2_LOGGER_DEF(scenes, setScenes, "scenes")
QTR_V2_LOGGER_DEF(highlighting, setHighlighting, "highlighting")
QTR_V2_LOGGER_DEF(objectFreeChasing, setObjectFreeChasing, "ObjectFreeChasing")
QTR_V2_LOGGER_DEF(ui, setUi, "ui")
QTR_V2_LOGGER_DEF(transforms, setTransforms, "transforms")
QTR_V2_LOGGER_DEF(picking, setPicking, "picking")
#undef QTR_V2_LOGGER_DEF

const std::vector<std::string>& identifiers() {
    static const std::vector<std::string> ids{
        "monitoring", "rendering", "state", "audio", "streaming", "undo", "capture", "capturePreview",
        "avfSessionCapture", "layers", "layerSync", "layerCache", "mapping", "video", "avSampleBufferDisplay",
        "permissions", "movieWriting", "scenes", "highlighting", "ObjectFreeChasing", "ui", "transforms", "picking"};
    return ids;
}

void accessAllLoggers() {
    monitoring(); rendering(); state(); audio(); streaming(); undo(); capture(); capturePreview(); avfCapture();
    layers(); layerSync(); layerCache(); mapping(); video(); avSampleBufferDisplay(); permissions(); movieWriting();
    scenes(); highlighting(); objectFreeChasing(); ui(); transforms(); picking();
}

}  // namespace qtr::V2Logging
