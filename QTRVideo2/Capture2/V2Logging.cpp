#include "QTRVideo2/Capture2/V2Logging.h"

#include "QTRShared2/LoggingBridge/LoggerSlot.h"

namespace qtr::V2Logging {

QTR_DEFINE_LOGGER(monitoring, setMonitoring, "monitoring")
QTR_DEFINE_LOGGER(rendering, setRendering, "rendering")
QTR_DEFINE_LOGGER(state, setState, "state")
QTR_DEFINE_LOGGER(audio, setAudio, "audio")
QTR_DEFINE_LOGGER(streaming, setStreaming, "streaming")
QTR_DEFINE_LOGGER(undo, setUndo, "undo")
QTR_DEFINE_LOGGER(capture, setCapture, "capture")
QTR_DEFINE_LOGGER(capturePreview, setCapturePreview, "capturePreview")
QTR_DEFINE_LOGGER(avfCapture, setAvfCapture, "avfSessionCapture")
QTR_DEFINE_LOGGER(layers, setLayers, "layers")
QTR_DEFINE_LOGGER(layerSync, setLayerSync, "layerSync")
QTR_DEFINE_LOGGER(layerCache, setLayerCache, "layerCache")
QTR_DEFINE_LOGGER(mapping, setMapping, "mapping")
QTR_DEFINE_LOGGER(video, setVideo, "video")
QTR_DEFINE_LOGGER(avSampleBufferDisplay, setAvSampleBufferDisplay, "avSampleBufferDisplay")
QTR_DEFINE_LOGGER(permissions, setPermissions, "permissions")
QTR_DEFINE_LOGGER(movieWriting, setMovieWriting, "movieWriting")
QTR_DEFINE_LOGGER(scenes, setScenes, "scenes")
QTR_DEFINE_LOGGER(highlighting, setHighlighting, "highlighting")
QTR_DEFINE_LOGGER(objectFreeChasing, setObjectFreeChasing, "ObjectFreeChasing")
QTR_DEFINE_LOGGER(ui, setUi, "ui")
QTR_DEFINE_LOGGER(transforms, setTransforms, "transforms")
QTR_DEFINE_LOGGER(picking, setPicking, "picking")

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
