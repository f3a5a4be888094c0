// The video library's category loggers. Each is the shared registry's logger of that
// identifier (so "permissions", "audio" and "rendering" are the shared library's own),
// made on first read; a setter replaces it for every later read.
//
//   QTR_LOG_DEBUG(qtr::V2Logging::ui(), "New viewFrame: {}", text);
#pragma once

#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr::V2Logging {

#define QTR_V2_LOGGER_DECL(fn, setter) \
    QTR_VIDEO2_EXPORT LoggerPtr fn();    \
    QTR_VIDEO2_EXPORT void setter(LoggerPtr logger);
QTR_V2_LOGGER_DECL(monitoring, setMonitoring)
QTR_V2_LOGGER_DECL(rendering, setRendering)
QTR_V2_LOGGER_DECL(state, setState)
QTR_V2_LOGGER_DECL(audio, setAudio)
QTR_V2_LOGGER_DECL(streaming, setStreaming)
QTR_V2_LOGGER_DECL(undo, setUndo)
QTR_V2_LOGGER_DECL(capture, setCapture)
QTR_V2_LOGGER_DECL(capturePreview, setCapturePreview)
QTR_V2_LOGGER_DECL(avfCapture, setAvfCapture)  // "avfSessionCapture"
QTR_V2_LOGGER_DECL(layers, setLayers)
QTR_V2_LOGGER_DECL(layerSync, setLayerSync)
QTR_V2_LOGGER_DECL(layerCache, setLayerCache)
QTR_V2_LOGGER_DECL(mapping, setMapping)
QTR_V2_LOGGER_DECL(video, setVideo)
QTR_V2_LOGGER_DECL(avSampleBufferDisplay, setAvSampleBufferDisplay)
QTR_V2_LOGGER_DECL(permissions, setPermissions)
QTR_V2_LOGGER_DECL(movieWriting, setMovieWriting)
QTR_V2_LOGGER_DECL(scenes, setScenes)
QTR_V2_LOGGER_DECL(highlighting, setHighlighting)
QTR_V2_LOGGER_DECL(objectFreeChasing, setObjectFreeChasing)  // "ObjectFreeChasing"
QTR_V2_LOGGER_DECL(ui, setUi)
QTR_V2_LOGGER_DECL(transforms, setTransforms)
QTR_V2_LOGGER_DECL(picking, setPicking)
#undef QTR_V2_LOGGER_DECL

// Reads all 23, in the order above, so that every category exists in the registry.
QTR_VIDEO2_EXPORT void accessAllLoggers();
// The 23 identifiers, in that order.
QTR_VIDEO2_EXPORT const std::vector<std::string>& identifiers();

}  // namespace qtr::V2Logging
