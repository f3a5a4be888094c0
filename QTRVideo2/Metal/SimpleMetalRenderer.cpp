#include "QTRVideo2/Metal/SimpleMetalRenderer.h"

#include <cmath>

#include <QPainter>
#include <QScreen>
#include <libyuv/scale_argb.h>

#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

void SimpleMetalRenderer::setDelegate(std::weak_ptr<SimpleRenderDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

void SimpleMetalRenderer::acceptSample(const platform::CaptureSampleRef& sample) {
    const platform::PixelBufferRef pixels = sample ? sample->pixels : nullptr;
    if (!pixels) return;
    QTR_LOG_DEBUG(V2Logging::rendering(), "Accepting sample with format: {}", static_cast<std::uint32_t>(pixels->format()));
    QTR_LOG_DEBUG(V2Logging::rendering(), "Accepting sample with colorspace: {}",
                  pixels->colorSpace() == platform::ColorSpace::srgb ? "sRGB" : "Rec. 709");
    QTR_LOG_DEBUG(V2Logging::rendering(), "Accepting sample with plane count: {}", pixels->planeCount());
    std::shared_ptr<SimpleRenderDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (pixels->format() != platform::PixelFormat::bgra8 || pixels->width() < 1 || pixels->height() < 1) {
            // No picture can be made of it: the previous one stays.
            originalSampleBuffer_.reset();
            return;
        }
        sampleTexture_ = pixels;
        originalSampleBuffer_ = sample;
        ++generation_;
        delegate = delegate_.lock();
    }
    if (delegate) delegate->didAcceptSample(pixels, sample);
}

std::uint64_t SimpleMetalRenderer::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool SimpleMetalRenderer::hasSample() const {
    std::lock_guard lock(mutex_);
    return sampleTexture_ != nullptr;
}

std::optional<QImage> SimpleMetalRenderer::draw(QSize pixels) {
    platform::PixelBufferRef texture;
    platform::CaptureSampleRef sample;
    std::shared_ptr<SimpleRenderDelegate> delegate;
    {
        std::lock_guard lock(mutex_);  // the frame and its sample, read together
        texture = sampleTexture_;
        sample = originalSampleBuffer_;
        delegate = delegate_.lock();
    }
    if (!texture || pixels.width() < 1 || pixels.height() < 1) return std::nullopt;
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    const double scale = std::min(double(pixels.width()) / texture->width(), double(pixels.height()) / texture->height());
    const int w = std::max(1, int(std::lround(texture->width() * scale)));
    const int h = std::max(1, int(std::lround(texture->height() * scale)));
    const int x = (pixels.width() - w) / 2, y = (pixels.height() - h) / 2;
    libyuv::ARGBScale(texture->data(), int(texture->stride()), texture->width(), texture->height(),
                      picture.bits() + std::size_t(y) * picture.bytesPerLine() + std::size_t(x) * 4,
                      int(picture.bytesPerLine()), w, h, libyuv::kFilterBox);
    // Frames are opaque pictures: the filter's rounding must not make them see-through.
    for (int row = y; row < y + h; ++row) {
        auto* px = reinterpret_cast<std::uint32_t*>(picture.scanLine(row)) + x;
        for (int i = 0; i < w; ++i) px[i] |= 0xFF000000u;
    }
    if (delegate) delegate->didDrawFrame(picture, sample);
    return picture;
}

SimpleRendererView::SimpleRendererView(std::shared_ptr<SimpleMetalRenderer> renderer, QWidget* parent)
    : QWidget(parent), renderer_(std::move(renderer)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&refresh_, &QTimer::timeout, this, [this] {
        if (renderer_->generation() != shown_) update();
    });
}

void SimpleRendererView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    refresh_.start(std::max(1, int(std::lround(1000.0 / hz))));
}

void SimpleRendererView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    shown_ = renderer_->generation();
    auto picture = renderer_->draw(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))));
    if (!picture) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    picture->setDevicePixelRatio(ratio);
    p.drawImage(QPointF(0, 0), *picture);
    ++draws_;
}

SimpleImageDisplayLayer::SimpleImageDisplayLayer() {
    QTR_LOG_VERBOSE(V2Logging::layerSync(), "SimpleImageDisplayLayer init");
}

SimpleImageDisplayLayer::SimpleImageDisplayLayer(const QImage& image) {
    QTR_LOG_VERBOSE(V2Logging::layerSync(), "SimpleImageDisplayLayer init");
    if (image.isNull()) return;
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    setContents(platform::LayerImage::copyBGRA(bgra.width(), bgra.height(), bgra.constBits(),
                                                std::size_t(bgra.bytesPerLine())));
    hasImage_ = true;
}

SimpleImageDisplayLayer::~SimpleImageDisplayLayer() {
    QTR_LOG_VERBOSE(V2Logging::layerSync(), "SimpleImageDisplayLayer deinit");
}

}  // namespace qtr
