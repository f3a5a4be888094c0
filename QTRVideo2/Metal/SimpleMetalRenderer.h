// A small developer building block: shows the newest frame of a stream of samples, fitted
// into its view and centred; and a layer that shows one image.
//
//   auto renderer = std::make_shared<qtr::SimpleMetalRenderer>();
//   stream.setSampleHandler([renderer](auto& s) { renderer->acceptSample(s); });  // any thread
//   auto* view = new qtr::SimpleRendererView(renderer);                          // main thread
//
// The newest accepted frame is kept under a lock, so a draw reads one whole frame and its
// sample together; a drawn picture is complete before anyone sees it (the view paints it
// in one go, the delegate gets it after). Samples whose pixels are not BGRA cannot be shown:
// the previous frame stays, and the sample is forgotten.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/layertree/Layer.h"
#include "platform/media/CaptureSample.h"

namespace qtr {

class QTR_VIDEO2_EXPORT SimpleRenderDelegate {
public:
    virtual ~SimpleRenderDelegate() = default;
    // On the accepting thread, with the frame's pixels and its sample.
    virtual void didAcceptSample(const platform::PixelBufferRef& texture, const platform::CaptureSampleRef& sample) = 0;
    // After a draw, with the picture drawn and the sample of the frame it shows.
    virtual void didDrawFrame(const QImage& drawn, const platform::CaptureSampleRef& sample) = 0;
};

class QTR_VIDEO2_EXPORT SimpleMetalRenderer {
public:
    SimpleMetalRenderer() = default;

    void setDelegate(std::weak_ptr<SimpleRenderDelegate> delegate);
    // Takes a new frame. Any thread.
    void acceptSample(const platform::CaptureSampleRef& sample);
    // The newest frame fitted into `pixels` (aspect kept, box-filtered, centred on black);
    // nothing before the first frame or for an empty size.
    std::optional<QImage> draw(QSize pixels);
    // Changes whenever a frame is accepted.
    std::uint64_t generation() const;
    bool hasSample() const;

private:
    mutable std::mutex mutex_;  // guards the fields below
    platform::PixelBufferRef sampleTexture_;
    platform::CaptureSampleRef originalSampleBuffer_;
    std::uint64_t generation_ = 0;
    std::weak_ptr<SimpleRenderDelegate> delegate_;
};

// Paints the renderer's newest frame, checking for a new one at the screen's refresh.
class QTR_VIDEO2_EXPORT SimpleRendererView : public QWidget {
public:
    explicit SimpleRendererView(std::shared_ptr<SimpleMetalRenderer> renderer, QWidget* parent = nullptr);
    int drawCount() const { return draws_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<SimpleMetalRenderer> renderer_;
    QTimer refresh_;
    std::uint64_t shown_ = 0;
    int draws_ = 0;
};

// A layer whose contents are one image (none for the plain constructor).
class QTR_VIDEO2_EXPORT SimpleImageDisplayLayer : public platform::Layer {
public:
    SimpleImageDisplayLayer();
    explicit SimpleImageDisplayLayer(const QImage& image);
    ~SimpleImageDisplayLayer() override;
    bool hasImage() const { return hasImage_; }

private:
    bool hasImage_ = false;
};

}  // namespace qtr
