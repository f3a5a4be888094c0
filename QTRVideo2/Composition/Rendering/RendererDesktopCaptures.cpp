#include "QTRVideo2/Composition/Rendering/RendererDesktopCaptures.h"


#include <QImage>

#include "QTRShared2/Extensions/FileManager.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRVideo2/Writing/CommonVideoSettings.h"
#include "platform/media/ImageFile.h"

namespace qtr {
namespace {

const char* kindText(SaveError::Kind kind) {
    switch (kind) {
        case SaveError::Kind::couldNotConvertToCIImage: return "couldNotConvertToCIImage";
        case SaveError::Kind::noPreviewFrameTexture: return "noPreviewFrameTexture";
        case SaveError::Kind::couldNotWriteImage: return "couldNotWriteImage";
    }
    return "unknown";
}

// Host time now at millisecond resolution; every frame lasts 1/30 s.
platform::MediaTime frameTimeNow() { return platform::MediaTime::hostNow().convertScale(1000); }
constexpr platform::MediaTime kFrameDuration{1, 30};

}  // namespace

SaveError::SaveError(Kind kind, const std::string& detail)
    : std::runtime_error(detail.empty() ? kindText(kind) : std::string(kindText(kind)) + ": " + detail), kind_(kind) {}

namespace RendererDesktopCaptures {

std::string saveCurrentMetalTextureToPixelBufferOnDesktop(LayerRenderer& renderer, const std::string& named,
                                                          const MetalTextureRef& tex) {
    if (!tex) throw SaveError(SaveError::Kind::noPreviewFrameTexture);
    const auto pixels = renderer.convertTextureToPixelBuffer(tex);
    if (!pixels || pixels->format() != platform::PixelFormat::bgra8) throw SaveError(SaveError::Kind::couldNotConvertToCIImage);
    const QImage image(pixels->data(), pixels->width(), pixels->height(), static_cast<qsizetype>(pixels->stride()),
                       QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throw SaveError(SaveError::Kind::couldNotConvertToCIImage);
    const std::string path = FileManager::filenameOnDesktopNamedDeletingIfItExists(named, "png");
    // A file that was not written must not be reported as written.
    if (!image.save(QString::fromStdString(path), "PNG")) throw SaveError(SaveError::Kind::couldNotWriteImage, path);
    return path;
}

std::string saveCurrentMetalTextureToCMSampleBufferOnDesktop(LayerRenderer& renderer, const std::string& named,
                                                             const MetalTextureRef& tex) {
    if (!tex) throw SaveError(SaveError::Kind::noPreviewFrameTexture);
    const auto sample = renderer.convertTextureToCMSampleBuffer(tex, frameTimeNow(), kFrameDuration);
    const std::string path = FileManager::filenameOnDesktopNamedDeletingIfItExists(named, "tiff");
    if (sample.pixels) platform::writeTIFF(*sample.pixels, path);
    return path;
}

std::pair<std::shared_ptr<VideoWriter>, std::string> startMovieWriterToDesktop(const std::string& named,
                                                                               const VideoRenderSettings& settings) {
    // On the global queue, off the caller's executor, as a detached task; its errors come back here.
    auto open = [](std::string named, VideoRenderSettings settings)
        -> Task<std::pair<std::shared_ptr<VideoWriter>, std::string>> {
        co_await on(globalQueue());
        const std::string path = FileManager::filenameOnDesktopNamedDeletingIfItExists(named, "m4v");
        auto writer = VideoWriter::create(path, platform::MovieFileType::appleM4V, AudioSettingsImpl::none(), settings,
                                          false, std::nullopt);
        writer->startWriterSync(frameTimeNow());
        co_return std::make_pair(writer, path);
    };
    return syncWait(open(named, settings));
}

std::optional<std::string> saveCurrentMetalTextureToSingleFrameMovieOnDesktop(LayerRenderer& renderer,
                                                                              const std::string& named,
                                                                              const MetalTextureRef& tex) {
    if (!tex) return std::nullopt;
    auto [writer, path] = startMovieWriterToDesktop(named, CommonVideoSettings::basic4K());
    const auto sample = renderer.convertTextureToCMSampleBuffer(tex, frameTimeNow(), kFrameDuration);
    writer->appendVideoSampleBufferSync(sample);
    syncWait(writer->finishAsync());
    return path;
}

std::string saveCurrentMetalTextureToPixelBufferOnDesktop(PeriodicLayerRenderer& renderer, const std::string& named,
                                                          const MetalTextureRef& tex) {
    return saveCurrentMetalTextureToPixelBufferOnDesktop(renderer.layerRenderer(), named, tex);
}

std::string saveCurrentMetalTextureToCMSampleBufferOnDesktop(PeriodicLayerRenderer& renderer, const std::string& named,
                                                             const MetalTextureRef& tex) {
    return saveCurrentMetalTextureToCMSampleBufferOnDesktop(renderer.layerRenderer(), named, tex);
}

std::optional<std::string> saveCurrentMetalTextureToSingleFrameMovieOnDesktop(PeriodicLayerRenderer& renderer,
                                                                              const std::string& named,
                                                                              const MetalTextureRef& tex) {
    return saveCurrentMetalTextureToSingleFrameMovieOnDesktop(renderer.layerRenderer(), named, tex);
}

}  // namespace RendererDesktopCaptures
}  // namespace qtr
