#include "QTRVideo2/Metal/MetalTextureHeap.h"
#include "QTRVideo2/Capture2/V2Logging.h"

// The statistics store brings the reactive kit, which must come before Qt's headers.
#include "QTRShared2/Utils/Statistics.h"

#include <cmath>
#include <vector>

#include <QImage>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRVideo2/Metal/MetalTexture.h"

namespace qtr {

namespace {
using V2Logging::rendering;
}  // namespace

const std::string MetalTextureHeap::stat_Textures = "Textures";

MetalTextureHeap::MetalTextureHeap(Size size, int maxTextures, double reclaimInterval)
    : maxAllocation_(maxTextures), reclaimInterval_(reclaimInterval) {
    const bool usable = std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 1 &&
                        size.height >= 1 && size.width <= 16384 && size.height <= 16384;
    if (!usable) throw Error(Errors::failedToCreateHeap, "texture size " + size.asString() + " cannot be allocated");
    if (maxTextures < 1) throw Error(Errors::failedToCreateHeap, "a heap needs at least one texture");
    width_ = static_cast<int>(size.width);
    height_ = static_cast<int>(size.height);
    pool_ = platform::PixelBufferPool::create(width_, height_, platform::PixelFormat::bgra8,
                                              static_cast<std::size_t>(maxTextures));
    if (!pool_) throw Error(Errors::failedToCreateHeap, "no memory for the texture heap");
    // The first allocation: min(max, 4) textures made up front.
    currentAllocation_ = std::min(maxTextures, 4);
    std::vector<platform::PixelBufferRef> first;
    for (int i = 0; i < currentAllocation_; ++i)
        if (auto t = pool_->acquire()) first.push_back(std::move(t));
    if (static_cast<int>(first.size()) != currentAllocation_) throw Error(Errors::failedToCreateHeap, "no memory for textures");
}

int MetalTextureHeap::currentAllocation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentAllocation_;
}

int MetalTextureHeap::usedSize() const { return static_cast<int>(pool_->inUseCount()); }

platform::PixelBufferRef MetalTextureHeap::takeLocked() {
    if (static_cast<int>(pool_->inUseCount()) >= currentAllocation_) return nullptr;
    auto texture = pool_->acquire();
    if (texture) texture->setColorSpace(platform::ColorSpace::bt709);
    return texture;
}

void MetalTextureHeap::recordStat() {
    if (!emitMetalStats_ || !Statistics::shared().enabled.load()) return;
    StatisticsBridge::addStatAsync(stat_Textures, static_cast<double>(usedSize()));
}

platform::PixelBufferRef MetalTextureHeap::newTexture() {
    platform::PixelBufferRef texture;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        texture = takeLocked();
        if (!texture && currentAllocation_ >= maxAllocation_) {
            QTR_LOG_WARNING(rendering(), "Could not get texture, using {} of {} textures.", currentAllocation_, maxAllocation_);
            return nullptr;
        }
    }
    if (!texture) return createLargerTextureHeap();
    recordStat();
    return texture;
}

platform::PixelBufferRef MetalTextureHeap::createLargerTextureHeap() {
    platform::PixelBufferRef texture;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        QTR_LOG_WARNING(rendering(), "Need more textures. Current allocation: {} of {}", currentAllocation_, maxAllocation_);
        if (currentAllocation_ >= maxAllocation_) {
            QTR_LOG_ERROR(rendering(), "Failed to increase the texture heap size: already at the maximum");
            throw Error(Errors::failedToReCreateHeap, "texture heap at its maximum");
        }
        ++currentAllocation_;
        texture = takeLocked();
        if (!texture) {
            QTR_LOG_ERROR(rendering(), "Failed to get a texture after increasing the heap size");
            QTR_LOG_ERROR(rendering(), "Failed to increase the texture heap size: no memory");
            throw Error(Errors::failedToReCreateHeap, "no texture after growing the heap");
        }
    }
    recordStat();
    return texture;
}

bool writeTexture(const MetalTexture& texture, const std::string& path) {
    const auto& px = texture.pixels();
    if (!px || px->format() != platform::PixelFormat::bgra8) return false;
    QImage image(px->data(), px->width(), px->height(), static_cast<qsizetype>(px->stride()),
                 QImage::Format_ARGB32_Premultiplied);
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace qtr
