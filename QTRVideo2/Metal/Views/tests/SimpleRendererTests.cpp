#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Metal/SimpleMetalRenderer.h"

namespace qtr {
namespace {

platform::CaptureSampleRef flatSample(int w, int h, QRgb colour, platform::PixelFormat format = platform::PixelFormat::bgra8) {
    auto s = std::make_shared<platform::CaptureSample>();
    s->pixels = platform::PixelBuffer::create(w, h, format);
    if (format == platform::PixelFormat::bgra8) {
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(s->pixels->data() + std::size_t(y) * s->pixels->stride());
            for (int x = 0; x < w; ++x) row[x] = colour;
        }
    }
    s->presentationTime = platform::MediaTime::hostNow();
    return s;
}

struct RecordingDelegate final : SimpleRenderDelegate {
    std::atomic<int> accepted{0}, drawn{0};
    platform::CaptureSampleRef lastDrawnSample;
    void didAcceptSample(const platform::PixelBufferRef&, const platform::CaptureSampleRef&) override { ++accepted; }
    void didDrawFrame(const QImage&, const platform::CaptureSampleRef& sample) override {
        ++drawn;
        lastDrawnSample = sample;
    }
};

TEST(SimpleRenderer, ShowsTheNewestFrameFittedAndCentred) {
    auto delegate = std::make_shared<RecordingDelegate>();
    SimpleMetalRenderer renderer;
    renderer.setDelegate(delegate);
    EXPECT_FALSE(renderer.draw(QSize(800, 300)));  // nothing before the first frame

    renderer.acceptSample(std::make_shared<platform::CaptureSample>());  // no pixels: nothing changes
    EXPECT_EQ(renderer.generation(), 0u);
    EXPECT_EQ(delegate->accepted.load(), 0);

    auto red = flatSample(1920, 1080, 0xFFFF0000);
    renderer.acceptSample(red);
    auto picture = renderer.draw(QSize(800, 300));
    ASSERT_TRUE(picture);
    // 1920 × 1080 fitted into 800 × 300 is 533 × 300, centred: x 133 … 666.
    EXPECT_TRUE(uitest::near(picture->pixelColor(140, 150), Qt::red, 4));  // the box filter rounds
    EXPECT_TRUE(uitest::near(picture->pixelColor(660, 10), Qt::red, 4));
    EXPECT_EQ(picture->pixelColor(120, 150), QColor(Qt::black));
    EXPECT_EQ(picture->pixelColor(680, 150), QColor(Qt::black));
    EXPECT_EQ(delegate->lastDrawnSample, red);

    // A frame that cannot be shown keeps the previous picture and forgets its sample.
    renderer.acceptSample(flatSample(64, 64, 0, platform::PixelFormat::nv12));
    picture = renderer.draw(QSize(800, 300));
    ASSERT_TRUE(picture);
    EXPECT_TRUE(uitest::near(picture->pixelColor(400, 150), Qt::red, 4));
    EXPECT_EQ(delegate->lastDrawnSample, nullptr);
    EXPECT_EQ(delegate->accepted.load(), 1);
}

TEST(SimpleRenderer, DrawsWholeFramesWhileFramesArrive) {
    SimpleMetalRenderer renderer;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        const QRgb colours[] = {0xFFFF0000, 0xFF0000FF, 0xFF00FF00};
        for (int i = 0; !stop.load(); ++i) renderer.acceptSample(flatSample(64, 36, colours[i % 3]));
    });
    int drawn = 0;
    while (drawn < 200) {
        auto picture = renderer.draw(QSize(64, 36));
        if (!picture) continue;
        ++drawn;
        // One frame, not parts of two: every pixel has the colour of the top-left one.
        const QRgb first = picture->pixel(0, 0);
        ASSERT_EQ(picture->pixel(63, 35), first);
        ASSERT_EQ(picture->pixel(32, 18), first);
    }
    stop = true;
    producer.join();
}

TEST(SimpleRenderer, ViewPaintsTheFrameAndImageLayerShowsItsImage) {
    uitest::ensureApplication();
    auto renderer = std::make_shared<SimpleMetalRenderer>();
    SimpleRendererView view(renderer);
    view.resize(160, 90);
    view.show();
    renderer->acceptSample(flatSample(320, 180, 0xFF00FF00));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.drawCount() > 0; }, 10000));
    EXPECT_TRUE(uitest::near(uitest::grab(&view).pixelColor(80, 45), Qt::green, 4));

    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    SimpleImageDisplayLayer withImage(image);
    EXPECT_TRUE(withImage.hasImage());
    EXPECT_TRUE(std::holds_alternative<platform::LayerImageRef>(withImage.contents()));
    SimpleImageDisplayLayer plain;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(plain.contents()));
}

}  // namespace
}  // namespace qtr
