#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

namespace qtr {
namespace {

using Fill = MetalTexturePreviewView::FillType;

MetalTextureWrapper frame(int w, int h, QColor c, double t) {
    auto pixels = platform::PixelBuffer::create(w, h);
    pixels->fillBGRA(std::uint8_t(c.blue()), std::uint8_t(c.green()), std::uint8_t(c.red()), 255);
    return MetalTextureWrapper{t, std::make_shared<MetalTexture>(pixels, std::uint64_t(t * 1000))};
}

// Runs the event loop until `done` holds, for at most five seconds: paints and deliveries
// come through it.
template <class F>
bool pumpUntil(F done) {
    return uitest::waitUntil(done, std::chrono::seconds(5));
}

TEST(PreviewGeometry, FitFillAndNativeKeepTheAspectRatio) {
    struct Case {
        QSizeF content;
        Fill mode;
        QSizeF available;
        QRectF expected;
    };
    const Case cases[] = {
        {{1920, 1080}, Fill::fit, {800, 300}, QRectF(800 / 2.0 - 533.333 / 2, 0, 533.333, 300)},
        {{1920, 1080}, Fill::fill, {800, 300}, QRectF(0, 150 - 225, 800, 450)},
        {{400, 300}, Fill::native, {800, 600}, QRectF(200, 150, 400, 300)},  // never enlarged
        {{400, 300}, Fill::native, {200, 300}, QRectF(0, 75, 200, 150)},     // shrunk, aspect kept
        {{0, 0}, Fill::fit, {300, 100}, QRectF(100, 0, 100, 100)},           // 0x0: ratio 1
    };
    for (const auto& c : cases) {
        const QRectF r = MetalTexturePreviewView::pictureRect(c.content, c.mode, c.available);
        EXPECT_NEAR(r.x(), c.expected.x(), 0.01) << int(c.mode);
        EXPECT_NEAR(r.y(), c.expected.y(), 0.01) << int(c.mode);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.01) << int(c.mode);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.01) << int(c.mode);
    }
    EXPECT_EQ(MetalTexturePreviewView::aspectRatio({0, 0}), 1.0);
}

TEST(PreviewView, PaintsTheNewestFrameInsideTheBoxAndBarsOutside) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({1920, 1080}, Fill::fit, holder, "test");
    view.resize(800, 300);
    view.show();
    holder->setTexturePublisher(frames.publisher());
    frames.send(frame(192, 108, QColor(200, 30, 40), 1));
    frames.send(frame(192, 108, QColor(20, 180, 60), 2));
    ASSERT_TRUE(pumpUntil([&] { return view.paintCount() > 0 && view.lastTexture() && view.lastTexture()->timestamp == 2; }));
    const QImage shot = uitest::grab(&view);
    EXPECT_TRUE(uitest::near(shot.pixelColor(400, 150), QColor(20, 180, 60), 3));
    EXPECT_TRUE(uitest::near(shot.pixelColor(140, 150), QColor(20, 180, 60), 3));  // 533 wide from x 133
    EXPECT_TRUE(uitest::near(shot.pixelColor(60, 150), Qt::black, 0));               // bar
    EXPECT_TRUE(uitest::near(shot.pixelColor(760, 20), Qt::black, 0));

    // Variant 1 keeps its picture when the stream sends an absent value.
    frames.send(std::nullopt);
    // An absent value leaves no trace to wait for: the loop is given time in which a view
    // that cleared would have.
    QTest::qWait(30);
    ASSERT_TRUE(view.lastTexture());
    EXPECT_EQ(view.lastTexture()->timestamp, 2);
}

TEST(PreviewView, TellsOnceOfItsFirstPictureNotOfTheBlackBeforeIt) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({1920, 1080}, Fill::fit, holder, "test");
    int told = 0;
    std::uint64_t paintsWhenTold = 0;
    view.setFirstPictureHandler([&] {
        ++told;
        paintsWhenTold = view.paintCount();
    });
    view.resize(320, 180);
    view.show();
    holder->setTexturePublisher(frames.publisher());
    // Painted without a frame: only the black background.
    ASSERT_TRUE(pumpUntil([&] { return view.paintCount() > 0; }));
    view.repaint();
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(view.hasShownPicture());
    const auto blackPaints = view.paintCount();

    frames.send(frame(192, 108, QColor(200, 30, 40), 1));
    ASSERT_TRUE(pumpUntil([&] { return told > 0; }));
    EXPECT_EQ(told, 1);
    EXPECT_GT(paintsWhenTold, blackPaints);  // told by the paint that showed the picture
    EXPECT_TRUE(view.hasShownPicture());
    frames.send(frame(192, 108, QColor(20, 180, 60), 2));
    ASSERT_TRUE(pumpUntil([&] { return view.lastTexture() && view.lastTexture()->timestamp == 2 && view.paintCount() > paintsWhenTold; }));
    view.repaint();
    EXPECT_EQ(told, 1);
}

TEST(PreviewView, FastProducerIsPaintedAtMostOncePerRefreshWithoutBacklog) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({320, 180}, Fill::fit, holder, "test");
    view.resize(320, 180);
    view.show();
    holder->setTexturePublisher(frames.publisher());
    std::atomic<bool> sent{false};
    std::thread producer([&] {
        // 200 frames a second from another thread, for half a second (longer on a busy
        // machine: every frame is sent whatever the time it takes).
        for (int i = 1; i <= 100; ++i) {
            frames.send(frame(32, 18, QColor(i, 0, 0), i));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a producer's real pace
        }
        sent = true;
    });
    QElapsedTimer clock;
    clock.start();
    // The screen's turns, for at least the 600 ms of a paced run and until every frame is sent.
    uitest::waitUntil([&] { return clock.elapsed() >= 600 && sent.load(); }, std::chrono::seconds(60));
    producer.join();
    // A backlog of paints would go on after the producer stopped: three refreshes' time.
    QTest::qWait(50);
    pumpUntil([&] { return view.receivedCount() >= 101u; });
    EXPECT_EQ(view.receivedCount(), 101u);  // the holder's first (empty) value and ours
    // At most once per 60 Hz refresh over the run (plus the first paint and one late one).
    EXPECT_LE(view.paintCount(), std::uint64_t(clock.elapsed() / 16.6) + 3);
    pumpUntil([&] { return view.lastTexture() && view.lastTexture()->timestamp == 100; });
    ASSERT_TRUE(view.lastTexture());
    EXPECT_EQ(view.lastTexture()->timestamp, 100);  // the newest, nothing left behind
}

TEST(PreviewView, Variant2FollowsOnlyTheNewestStreamAndClearsOnAbsent) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> first, second;
    MetalTexturePreviewView view({100, 100}, Fill::fit, holder, "test", nullptr, true);
    view.resize(100, 100);
    view.show();
    holder->setTexturePublisher(first.publisher());
    holder->setTexturePublisher(second.publisher());
    second.send(frame(10, 10, Qt::red, 5));
    first.send(frame(10, 10, Qt::blue, 9));  // a replaced renderer: ignored
    ASSERT_TRUE(view.lastTexture());
    EXPECT_EQ(view.lastTexture()->timestamp, 5);
    second.send(std::nullopt);
    EXPECT_FALSE(view.lastTexture());
    ASSERT_TRUE(pumpUntil([&] { return view.paintCount() > 0; }));
    EXPECT_TRUE(uitest::near(uitest::grab(&view).pixelColor(50, 50), Qt::black, 0));
}

// Runs what is already posted to the main thread (the jobs frames would post included).
void drainPosted() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A picture of noise (every pixel unlike its neighbours), and the same with `area` painted anew.
platform::PixelBufferRef noise(int w, int h, unsigned seed) {
    auto pixels = platform::PixelBuffer::create(w, h);
    std::uint32_t v = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pixels->data() + y * pixels->stride() + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t((v = v * 1664525u + 1013904223u) >> 24);
            p[3] = 255;
        }
    pixels->markModified();
    return pixels;
}
platform::PixelBufferRef repainted(const platform::PixelBuffer& before, QRect area, unsigned seed) {
    auto pixels = platform::PixelBuffer::create(before.width(), before.height());
    auto fresh = noise(before.width(), before.height(), seed);
    area = area.intersected(QRect(0, 0, before.width(), before.height()));
    for (int y = 0; y < before.height(); ++y) {
        std::memcpy(pixels->data() + y * pixels->stride(), before.data() + y * before.stride(), before.width() * 4);
        if (y >= area.top() && y <= area.bottom())
            std::memcpy(pixels->data() + y * pixels->stride() + area.left() * 4,
                        fresh->data() + y * fresh->stride() + area.left() * 4, area.width() * 4);
    }
    pixels->markModified();
    return pixels;
}

// What a fresh view of `viewSize` shows of `pixels` alone: the whole scale of it.
QImage wholeScaleOf(const platform::PixelBufferRef& pixels, QSize viewSize) {
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView fresh({double(pixels->width()), double(pixels->height())}, Fill::fit, holder, "fresh");
    fresh.resize(viewSize);
    fresh.show();
    holder->setTexturePublisher(frames.publisher());
    frames.send(MetalTextureWrapper{2, std::make_shared<MetalTexture>(pixels, 2)});
    EXPECT_TRUE(pumpUntil([&] { return fresh.scaleCount() == 1; }));
    return uitest::grab(&fresh);
}

TEST(PreviewView, ScalesAndRepaintsOnlyWhereAFrameSaysItChanged) {
    uitest::ensureApplication();
    struct Case {
        const char* name;
        QRect painted;                            // texels painted anew in the second frame
        std::optional<std::vector<platform::SampleRect>> said;  // what its texture says
        bool namesTheFirst;                       // the change is since the first frame
        bool partial;                             // only the area is scaled and painted again
    };
    const Case cases[] = {
        {"a small change", {60, 40, 10, 8}, std::vector<platform::SampleRect>{{60, 40, 10, 8}}, true, true},
        {"two changes at the edges", {0, 0, 6, 5}, std::vector<platform::SampleRect>{{0, 0, 6, 5}, {186, 100, 6, 8}}, true, true},
        {"a change since another picture", {60, 40, 10, 8}, std::vector<platform::SampleRect>{{60, 40, 10, 8}}, false, false},
        {"a frame saying nothing", {60, 40, 10, 8}, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<MetalTexturePublisherObservable>();
        rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
        MetalTexturePreviewView view({192, 108}, Fill::fit, holder, "test");
        view.resize(800, 300);  // 533x300 from x 133: enlarged about 2.8 times
        view.show();
        holder->setTexturePublisher(frames.publisher());
        const auto first = std::make_shared<MetalTexture>(noise(192, 108, 1), 1);
        frames.send(MetalTextureWrapper{1, first});
        ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 1; }));
        auto secondPixels = repainted(*first->pixels(), c.painted, 2);
        if (c.said && c.said->size() > 1) secondPixels = repainted(*secondPixels, QRect(186, 100, 6, 8), 3);
        std::optional<TextureChange> change;
        if (c.said) change = TextureChange{c.namesTheFirst ? first->pictureNumber() : first->pictureNumber() + 1000, *c.said};
        const auto second = std::make_shared<MetalTexture>(secondPixels, 2, std::nullopt, false, change);
        const auto paints = view.paintCount();
        frames.send(MetalTextureWrapper{2, second});
        ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 2 && view.paintCount() > paints; }));
        const QRect whole(0, 0, 533, 300);
        const QRect scaled = view.lastScaledArea().boundingRect();
        const QRect painted = view.lastPaintedArea().boundingRect();
        if (c.partial) {
            // Each change's texels, enlarged, and a few pixels for the filter.
            int area = 0;
            for (const QRect& r : view.lastScaledArea()) area += r.width() * r.height();
            EXPECT_LT(area, whole.width() * whole.height() / 20)
                << "scaled " << area << " pixels within " << scaled.width() << "x" << scaled.height();
            const QRect enlarged(int(c.painted.x() * 533 / 192.0) + 1, int(c.painted.y() * 300 / 108.0) + 1,
                                 int(c.painted.width() * 533 / 192.0) - 2, int(c.painted.height() * 300 / 108.0) - 2);
            EXPECT_TRUE(QRegion(enlarged).subtracted(view.lastScaledArea()).isEmpty()) << "the change was not scaled";
            EXPECT_FALSE(QRegion(0, 0, 800, 300).subtracted(view.lastPaintedArea()).isEmpty()) << "the whole view was painted";
            EXPECT_TRUE(view.lastScaledArea().translated(133, 0).subtracted(view.lastPaintedArea()).isEmpty())
                << "the scaled area was not painted";
        } else {
            EXPECT_EQ(view.lastScaledArea(), QRegion(whole));
            EXPECT_EQ(painted, QRect(0, 0, 800, 300));
        }
        // Whatever was scaled again, the picture is the whole scale of the second frame.
        EXPECT_TRUE(uitest::grab(&view) == wholeScaleOf(secondPixels, {800, 300}))
            << "the partly scaled picture differs from the whole scale";
    }
}

// A frame that comes after a repaint was asked for where the frame before it changed, and
// before that paint runs, is scaled by it: what it changed elsewhere is painted too.
TEST(PreviewView, AFrameThatComesWhileARepaintWaitsIsPaintedWhereverItChanged) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({192, 108}, Fill::fit, holder, "test");
    view.resize(800, 300);  // 533x300 from x 133
    view.show();
    holder->setTexturePublisher(frames.publisher());
    const auto first = std::make_shared<MetalTexture>(noise(192, 108, 1), 1);
    frames.send(MetalTextureWrapper{1, first});
    ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 1; }));
    drainPosted();
    // Paints are paced by the screen's refresh: the next request must come a refresh later to
    // ask for its paint at once, so this waits real time.
    QElapsedTimer sincePaint;
    sincePaint.start();
    ASSERT_TRUE(pumpUntil([&] { return sincePaint.elapsed() > 40; }));
    const QRect a(20, 20, 8, 8), b(150, 80, 8, 8);
    const auto secondPixels = repainted(*first->pixels(), a, 2);
    const auto second = std::make_shared<MetalTexture>(secondPixels, 2, std::nullopt, false,
                                                       TextureChange{first->pictureNumber(), {{20, 20, 8, 8}}});
    frames.send(MetalTextureWrapper{2, second});
    // The repaint request runs and asks for a paint where the second frame changed; the paint
    // itself has not run when the third frame comes.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    const auto third = std::make_shared<MetalTexture>(repainted(*secondPixels, b, 3), 3, std::nullopt, false,
                                                      TextureChange{second->pictureNumber(), {{150, 80, 8, 8}}});
    frames.send(MetalTextureWrapper{3, third});
    ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 2; }));
    drainPosted();
    // The third frame's change, enlarged into the widget (a pixel in from each side).
    const QRect changed(133 + int(b.x() * 533 / 192.0) + 1, int(b.y() * 300 / 108.0) + 1,
                        int(b.width() * 533 / 192.0) - 2, int(b.height() * 300 / 108.0) - 2);
    EXPECT_TRUE(QRegion(changed).subtracted(view.lastPaintedArea()).isEmpty())
        << "the third frame's change was scaled but never painted; last painted: "
        << view.lastPaintedArea().boundingRect().x() << "," << view.lastPaintedArea().boundingRect().y() << " "
        << view.lastPaintedArea().boundingRect().width() << "x" << view.lastPaintedArea().boundingRect().height();
}

// Many frames, each changed a little since the one before, before the view paints again (it
// is hidden, or the main thread does not get to it): the changes kept to follow stay few,
// and the paint that comes shows the newest frame as its whole scale does.
TEST(PreviewView, ChangesBetweenPaintsStayFewAndTheNewestFrameIsShown) {
    uitest::ensureApplication();
    for (const bool hidden : {true, false}) {
        SCOPED_TRACE(hidden ? "view hidden" : "on screen, no paint between the frames");
        auto holder = std::make_shared<MetalTexturePublisherObservable>();
        rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
        MetalTexturePreviewView view({192, 108}, Fill::fit, holder, "test");
        view.resize(800, 300);
        view.show();
        holder->setTexturePublisher(frames.publisher());
        auto last = std::make_shared<MetalTexture>(noise(192, 108, 1), 1);
        frames.send(MetalTextureWrapper{1, last});
        ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 1; }));
        drainPosted();
        if (hidden) {
            view.hide();
            ASSERT_TRUE(pumpUntil([&] { return !view.onScreen(); }));
        }
        const auto scales = view.scaleCount();
        // A minute at 60 Hz, each frame a small square somewhere else, none of them painted.
        for (int i = 0; i < 3600; ++i) {
            const QRect square((i * 37) % 188, (i * 23) % 104, 4, 4);
            auto next = std::make_shared<MetalTexture>(
                repainted(*last->pixels(), square, unsigned(i + 2)), std::uint64_t(i + 2), std::nullopt, false,
                TextureChange{last->pictureNumber(),
                              {{double(square.x()), double(square.y()), double(square.width()), double(square.height())}}});
            frames.send(MetalTextureWrapper{double(i + 2), next});
            last = std::move(next);
        }
        EXPECT_LE(view.followedChangeRects(), MetalTexturePreviewView::mostFollowedChangeRects);
        if (hidden) view.show();
        ASSERT_TRUE(pumpUntil([&] { return view.onScreen() && view.scaleCount() > scales; }));
        drainPosted();
        EXPECT_TRUE(uitest::grab(&view) == wholeScaleOf(last->pixels(), {800, 300}))
            << "the picture shown differs from the newest frame's whole scale";
    }
}

// A copy of `from` in memory that ends where an unreadable page begins: reading a byte past
// its last row stops the test.
platform::PixelBufferRef guarded(const platform::PixelBuffer& from) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    const std::size_t stride = std::size_t(from.width()) * 4, bytes = stride * std::size_t(from.height());
    const std::size_t pages = (bytes + page - 1) / page + 1;
    auto* base = static_cast<std::uint8_t*>(::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (base == MAP_FAILED) return nullptr;
    ::mprotect(base + (pages - 1) * page, page, PROT_NONE);
    std::uint8_t* plane = base + (pages - 1) * page - bytes;
    for (int y = 0; y < from.height(); ++y) std::memcpy(plane + y * stride, from.data() + y * from.stride(), stride);
    auto pixels = platform::PixelBuffer::wrap(from.width(), from.height(), platform::PixelFormat::bgra8, plane, stride,
                                              [base, pages, page] { ::munmap(base, pages * page); });
    pixels->markModified();
    return pixels;
}

// A change along the picture's last rows and columns is scaled again from a frame whose
// memory ends with its last row: nothing past it is read, enlarged or shrunk, and the picture
// is the whole scale's.
TEST(PreviewView, AChangeAtThePicturesEdgeReadsNothingPastTheFrame) {
    uitest::ensureApplication();
    struct Case {
        const char* name;
        int width, height;  // the picture
        QSize view;
    };
    const Case cases[] = {
        {"enlarged", 192, 108, {800, 300}},
        {"shrunk", 640, 360, {300, 169}},
        {"shrunk to two thirds", 640, 360, {437, 246}},
        {"shrunk a little", 1280, 720, {706, 397}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<MetalTexturePublisherObservable>();
        rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
        MetalTexturePreviewView view({double(c.width), double(c.height)}, Fill::fit, holder, "test");
        view.resize(c.view);
        view.show();
        holder->setTexturePublisher(frames.publisher());
        const auto firstPixels = guarded(*noise(c.width, c.height, 1));
        ASSERT_TRUE(firstPixels);
        const auto first = std::make_shared<MetalTexture>(firstPixels, 1);
        frames.send(MetalTextureWrapper{1, first});
        ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 1; }));
        const QRect corner(c.width - 9, c.height - 7, 9, 7);
        const auto secondPixels = guarded(*repainted(*firstPixels, corner, 2));
        const auto second = std::make_shared<MetalTexture>(
            secondPixels, 2, std::nullopt, false,
            TextureChange{first->pictureNumber(),
                          {{double(corner.x()), double(corner.y()), double(corner.width()), double(corner.height())}}});
        frames.send(MetalTextureWrapper{2, second});
        ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 2; }));
        drainPosted();
        const QRect scaled = view.lastScaledArea().boundingRect();
        EXPECT_LT(scaled.width() * scaled.height(), c.view.width() * c.view.height() / 10)
            << "scaled " << scaled.x() << "," << scaled.y() << " " << scaled.width() << "x" << scaled.height();
        EXPECT_TRUE(uitest::grab(&view) == wholeScaleOf(secondPixels, c.view))
            << "the partly scaled picture differs from the whole scale";
    }
}

// A frame that says nothing changed since the picture shown is neither scaled nor painted;
// the next change is followed from the picture shown.
TEST(PreviewView, AFrameWithoutChangeIsNotPainted) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({192, 108}, Fill::fit, holder, "test");
    view.resize(800, 300);
    view.show();
    holder->setTexturePublisher(frames.publisher());
    const auto first = std::make_shared<MetalTexture>(noise(192, 108, 1), 1);
    frames.send(MetalTextureWrapper{1, first});
    ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 1; }));
    const auto paints = view.paintCount();
    const auto same = std::make_shared<MetalTexture>(first->pixels(), 2, std::nullopt, false,
                                                     TextureChange{first->pictureNumber(), {}});
    frames.send(MetalTextureWrapper{2, same});
    const auto changedPixels = repainted(*first->pixels(), QRect(100, 20, 8, 8), 5);
    const auto next = std::make_shared<MetalTexture>(changedPixels, 3, std::nullopt, false,
                                                     TextureChange{same->pictureNumber(), {{100, 20, 8, 8}}});
    drainPosted();
    frames.send(MetalTextureWrapper{3, next});
    ASSERT_TRUE(pumpUntil([&] { return view.scaleCount() == 2; }));
    EXPECT_EQ(view.paintCount(), paints + 1) << "the frame without change was painted";
    EXPECT_LT(view.lastScaledArea().boundingRect().width(), 60);
}

// While the view or its window is hidden or the window minimised, frames neither wake the
// main thread nor get scaled and painted; shown again, the view scales and paints the newest
// frame once, and the next frame after it as it comes.
TEST(PreviewView, NothingIsPaintedOrAskedForWhileNoScreenShowsTheView) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    QWidget window;
    window.resize(400, 300);
    auto* view = new MetalTexturePreviewView({320, 180}, Fill::fit, holder, "test", &window);
    view->resize(320, 180);
    window.show();
    holder->setTexturePublisher(frames.publisher());
    ASSERT_TRUE(pumpUntil([&] { return view->onScreen(); }));
    frames.send(frame(32, 18, QColor(200, 0, 0), 1));
    ASSERT_TRUE(pumpUntil([&] { return view->scaleCount() > 0 && view->lastTexture()->timestamp == 1; }));

    struct Case {
        const char* name;
        std::function<void()> away, back;
        std::function<bool()> isAway;
    };
    const Case cases[] = {
        {"window hidden", [&] { window.hide(); }, [&] { window.show(); }, [&] { return !window.isVisible(); }},
        {"view hidden", [&] { view->hide(); }, [&] { view->show(); }, [&] { return !view->isVisible(); }},
        {"window minimised", [&] { window.showMinimized(); }, [&] { window.showNormal(); },
         [&] { return window.isMinimized(); }},
    };
    double t = 1;
    for (const auto& c : cases) {
        c.away();
        ASSERT_TRUE(pumpUntil([&] { return c.isAway() && !view->onScreen(); })) << c.name;
        // The holder hears it: its renderer may rest.
        EXPECT_FALSE(holder->anyViewerOnScreen()) << c.name;
        EXPECT_TRUE(holder->viewerAreas().empty()) << c.name;
        drainPosted();
        const auto paints = view->paintCount();
        const auto scales = view->scaleCount();
        const auto requests = view->repaintRequestCount();
        for (int i = 0; i < 20; ++i) {
            frames.send(frame(32, 18, QColor(0, 10 * i, 0), ++t));
            drainPosted();
        }
        EXPECT_EQ(view->repaintRequestCount(), requests) << c.name;
        EXPECT_EQ(view->paintCount(), paints) << c.name;
        // A paint the platform still makes (this one paints a minimised window) scales nothing.
        view->repaint();
        EXPECT_EQ(view->scaleCount(), scales) << c.name;
        EXPECT_EQ(view->lastTexture()->timestamp, t) << c.name;  // the slot still follows
        c.back();
        // The newest frame at once, scaled once: none of the twenty was scaled meanwhile.
        ASSERT_TRUE(pumpUntil([&] { return view->onScreen() && view->scaleCount() > scales; })) << c.name;
        EXPECT_EQ(view->scaleCount(), scales + 1) << c.name;
        // Where the screens show it: the view's own rectangle in global points.
        EXPECT_TRUE(holder->anyViewerOnScreen()) << c.name;
        const QPoint origin = view->mapToGlobal(QPoint(0, 0));
        ASSERT_EQ(holder->viewerAreas().size(), 1u) << c.name;
        EXPECT_EQ(holder->viewerAreas()[0], Rect(origin.x(), origin.y(), 320, 180)) << c.name;
        EXPECT_GT(view->paintCount(), paints) << c.name;
        EXPECT_TRUE(uitest::near(uitest::grab(view).pixelColor(160, 90), QColor(0, 190, 0), 2)) << c.name;
        // And the next rendered frame as it comes.
        frames.send(frame(32, 18, QColor(0, 0, 200), ++t));
        ASSERT_TRUE(pumpUntil([&] { return view->scaleCount() == scales + 2; })) << c.name;
        EXPECT_TRUE(uitest::near(uitest::grab(view).pixelColor(160, 90), QColor(0, 0, 200), 2)) << c.name;
    }
}

TEST(HostView, LayerFollowsTheWidgetAndIsDrawnOnlyWhenTheTreeChanges) {
    uitest::ensureApplication();
    auto layer = platform::Layer::make("hosted");
    layer->setBackgroundColor(platform::Color::rgba8(250, 10, 10));
    RenderedStreamHostView host(layer);
    host.resize(300, 200);
    host.show();
    EXPECT_EQ(layer->frame(), platform::Rect(0, 0, 300, 200));
    host.renderIfNeeded();
    const auto drawn = host.renderCount();
    ASSERT_GE(drawn, 1u);
    host.renderIfNeeded();
    EXPECT_EQ(host.renderCount(), drawn);  // nothing changed, nothing drawn
    EXPECT_TRUE(uitest::near(host.picture().pixelColor(150, 100), QColor(250, 10, 10), 2));

    layer->setBackgroundColor(platform::Color::rgba8(10, 10, 250));
    host.renderIfNeeded();
    EXPECT_EQ(host.renderCount(), drawn + 1);
    EXPECT_TRUE(uitest::near(host.picture().pixelColor(10, 190), QColor(10, 10, 250), 2));

    host.resize(120, 80);
    EXPECT_EQ(layer->frame(), platform::Rect(0, 0, 120, 80));
}

}  // namespace
}  // namespace qtr
