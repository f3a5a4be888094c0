// Developer captures of what the renderer makes of one frame, written to the user's
// desktop: a PNG through a pixel buffer, a TIFF through a video sample buffer, a movie of
// one frame, and a movie writer opened on a new desktop file. A file of the same name is
// replaced. They touch only the periodic renderer's layer renderer and run on the caller's
// thread.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "QTRVideo2/Metal/LayerRenderer.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"
#include "QTRVideo2/Writing/VideoWriter.h"

namespace qtr {

class PeriodicLayerRenderer;

class QTR_VIDEO2_EXPORT SaveError : public std::runtime_error {
public:
    enum class Kind {
        couldNotConvertToCIImage,  // the pixel buffer made from the texture is no image
        noPreviewFrameTexture,     // no texture was given
        couldNotWriteImage,        // the image file could not be written
    };
    explicit SaveError(Kind kind, const std::string& detail = {});
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

namespace RendererDesktopCaptures {

// Each returns the path of the file written.
QTR_VIDEO2_EXPORT std::string saveCurrentMetalTextureToPixelBufferOnDesktop(LayerRenderer& renderer, const std::string& named,
                                                          const MetalTextureRef& tex);
QTR_VIDEO2_EXPORT std::string saveCurrentMetalTextureToCMSampleBufferOnDesktop(LayerRenderer& renderer, const std::string& named,
                                                             const MetalTextureRef& tex);
// "<named>.m4v" with the settings of CommonVideoSettings::basic4K; none without a texture.
QTR_VIDEO2_EXPORT std::optional<std::string> saveCurrentMetalTextureToSingleFrameMovieOnDesktop(LayerRenderer& renderer,
                                                                              const std::string& named,
                                                                              const MetalTextureRef& tex);
// A started queue-form writer on "<named>.m4v" (no audio), with the file's path.
std::pair<std::shared_ptr<VideoWriter>, std::string> startMovieWriterToDesktop(const std::string& named,
                                                                               const VideoRenderSettings& settings);

// The same on a periodic renderer's layer renderer.
QTR_VIDEO2_EXPORT std::string saveCurrentMetalTextureToPixelBufferOnDesktop(PeriodicLayerRenderer& renderer, const std::string& named,
                                                          const MetalTextureRef& tex);
QTR_VIDEO2_EXPORT std::string saveCurrentMetalTextureToCMSampleBufferOnDesktop(PeriodicLayerRenderer& renderer, const std::string& named,
                                                             const MetalTextureRef& tex);
QTR_VIDEO2_EXPORT std::optional<std::string> saveCurrentMetalTextureToSingleFrameMovieOnDesktop(PeriodicLayerRenderer& renderer,
                                                                              const std::string& named,
                                                                              const MetalTextureRef& tex);

}  // namespace RendererDesktopCaptures
}  // namespace qtr
