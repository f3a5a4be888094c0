// The live preview: paints the newest rendered frame of a texture holder (the rendering
// owner's MetalTexturePublisherObservable) keeping the content's aspect ratio.
//
//   auto* preview = new qtr::MetalTexturePreviewView(QSizeF(1920, 1080),
//       qtr::MetalTexturePreviewView::FillType::fit, holder, "capture preview");
//
// Frames arrive on the renderer's thread and are not queued: each one replaces the one
// before in a shared slot, and at most one repaint is pending, so a producer faster than
// the screen is painted at most once per refresh with no backlog. Downscaling is a box
// filter (libyuv), cheap enough for 1080p at display rate on the main thread.
//
// fit: the whole picture, as large as fits, centred, black bars outside. fill: covers the
// widget, centred, cut at two sides. native: as fit, but never larger than the content
// size in points.
//
// Variant 1 (default) ignores absent values (the picture stays). Variant 2 (the switch
// `useVersion2`) shows absent values as a cleared view and logs its update rate once a
// second on the rendering logger. Both follow the holder with switch-to-latest: a newly
// assigned stream replaces the old subscription. Main thread for everything but the
// frame slot.
//
// While no screen shows the view (it or its window hidden, the window minimised) frames
// only replace the slot: nothing wakes the main thread, scales or paints (a paint the
// platform still asks for, of a minimised window, draws the picture scaled before); the
// newest is scaled and painted as soon as the view shows again. The holder hears where a
// screen shows the view (or that none does), so its renderer can rest meanwhile.
//
// Where the renderer says a frame differs from the one before (MetalTexture::change), the
// view follows it from the frame it scaled last: only that area is scaled again and only its
// part of the widget is repainted. A frame that does not follow (unknown, or naming another
// picture), another size or another place scales and repaints the whole picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QElapsedTimer>
#include <QRegion>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Metal/TexturePublication.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class FPSCounterLogic;

class QTR_VIDEO2_EXPORT MetalTexturePreviewView : public QWidget {
public:
    enum class FillType { native, fit, fill };

    MetalTexturePreviewView(QSizeF contentSizeInPoints, FillType fillMode,
                            std::shared_ptr<MetalTexturePublisherObservable> texturePublisher, QString context,
                            QWidget* parent = nullptr, bool useVersion2 = false);
    ~MetalTexturePreviewView() override;

    // width / height of the content, 1 when both are 0.
    static double aspectRatio(QSizeF contentSizeInPoints);
    // Where the picture goes in a widget of `available` size (may reach outside it for fill).
    static QRectF pictureRect(QSizeF contentSizeInPoints, FillType fillMode, QSizeF available);

    FillType fillMode() const { return fillMode_; }
    void setFillMode(FillType mode);
    void setContentSize(QSizeF contentSizeInPoints);
    // Frames painted, and frames received since creation.
    std::uint64_t paintCount() const { return paints_; }
    std::uint64_t receivedCount() const { return shared_->received.load(); }
    // Repaints asked of the main thread by arriving frames.
    std::uint64_t repaintRequestCount() const { return shared_->repaintRequests.load(); }
    // Frames scaled to the widget's size (a frame painted again at the same size is not
    // scaled again).
    std::uint64_t scaleCount() const { return scales_; }
    // The part of the scaled picture (device pixels of the widget) the last scale wrote:
    // all of it for a whole scale.
    QRegion lastScaledArea() const { return lastScaled_; }
    // The part of the widget the last paint was asked for.
    QRegion lastPaintedArea() const { return lastPainted_; }
    // The rectangles kept of the frames' changes since the picture scaled last, to scale
    // only them at the next paint. More than mostFollowedChangeRects and the next paint
    // scales the whole picture instead: a view that stays away keeps none per frame.
    std::size_t followedChangeRects() const;
    static constexpr std::size_t mostFollowedChangeRects = 64;
    // Whether a screen shows the view (main thread's view of it).
    bool onScreen() const { return shared_->onScreen.load(); }
    // The newest wrapper held (variant 2: absent after an absent value).
    std::optional<MetalTextureWrapper> lastTexture() const;
    // Called once, right after the first paint that showed a picture (not just the black
    // background); main thread.
    void setFirstPictureHandler(std::function<void()> handler) { firstPicture_ = std::move(handler); }
    bool hasShownPicture() const { return shownPicture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void logRate();
    void requestRepaint();
    void updateOnScreen();
    // Tells the holder where a screen shows the view, or that none does.
    void reportArea();
    void watchWindow();
    // Where the newest frame differs from the picture scaled last, in the widget's
    // coordinates (none: the whole widget).
    std::optional<QRegion> changedSinceScaled() const;

    QSizeF contentSize_;
    FillType fillMode_;
    std::shared_ptr<MetalTexturePublisherObservable> holder_;
    QString context_;
    bool useVersion2_;

    // What the renderer's thread touches: the newest frame and the repaint flag. Owned by
    // the subscription too, so a frame arriving while the widget goes finds it alive.
    struct Shared {
        std::mutex mutex;
        std::optional<MetalTextureWrapper> slot;  // guarded by mutex
        // Guarded by mutex: where the slot's frame differs from picture `areaSince` (texture
        // pixels; none: unknown), and the picture number of the slot's frame (0: none).
        std::optional<std::vector<platform::SampleRect>> area;
        std::uint64_t areaSince = 0;
        std::uint64_t slotPicture = 0;
        std::atomic<bool> repaintPending{false};
        std::atomic<std::uint64_t> received{0};
        std::atomic<std::uint64_t> repaintRequests{0};
        std::atomic<bool> onScreen{false};
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // main thread only
    rx::Cancellable subscription_;
    std::uint64_t paints_ = 0;
    std::uint64_t scales_ = 0;
    bool shownPicture_ = false;
    std::function<void()> firstPicture_;
    QImage scaled_;
    MetalTextureRef scaledFrom_;
    QRect scaledRect_;
    QRect scaledSource_;  // the texture pixels scaled into scaledRect_
    QRegion lastScaled_;
    QRegion lastPainted_;
    std::unique_ptr<FPSCounterLogic> updateFPS_;
    QTimer rateTimer_;
    QElapsedTimer sincePaint_;
    // The wait for the next refresh while a paint came less than one ago.
    QTimer repaintTimer_;
    QWidget* watchedWindow_ = nullptr;
};

}  // namespace qtr
