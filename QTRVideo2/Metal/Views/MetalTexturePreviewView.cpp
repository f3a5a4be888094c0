#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <libyuv/scale_argb.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace qtr {

MetalTexturePreviewView::MetalTexturePreviewView(QSizeF contentSizeInPoints, FillType fillMode,
                                                 std::shared_ptr<MetalTexturePublisherObservable> texturePublisher,
                                                 QString context, QWidget* parent, bool useVersion2)
    : QWidget(parent), contentSize_(contentSizeInPoints), fillMode_(fillMode), holder_(std::move(texturePublisher)),
      context_(std::move(context)), useVersion2_(useVersion2) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    repaintTimer_.setSingleShot(true);
    repaintTimer_.setTimerType(Qt::PreciseTimer);
    connect(&repaintTimer_, &QTimer::timeout, this, [this] {
        if (shared_->onScreen.load()) requestRepaint();  // not when the view went away meanwhile
    });
    if (!useVersion2_) {
        // Variant 1 starts with a wrapper without texture, stamped now: a cleared view.
        MetalTextureWrapper first;
        first.timestamp = static_cast<double>(monotonicNanoseconds()) / 1e9;
        shared_->slot = first;
    }
    if (holder_) {
        std::weak_ptr<bool> alive = alive_;
        auto shared = shared_;
        const bool v2 = useVersion2_;
        MetalTexturePreviewView* self = this;
        subscription_ = holder_->texturePublisherStream().switchToLatest().sink(
            [shared, alive, self, v2](const std::optional<MetalTextureWrapper>& value) {
                if (!value && !v2) return;  // variant 1 keeps its picture
                {
                    std::lock_guard lock(shared->mutex);
                    shared->slot = value;
                    // Each frame's change is since the frame before it: their union is
                    // the change since the picture scaled last, while every one follows.
                    const MetalTextureRef texture = value ? value->texture : nullptr;
                    const auto change = texture ? texture->change() : std::nullopt;
                    // Many changes before a paint (the view away, or its paints late) cover
                    // about the whole picture anyway, and kept they would pile up per frame
                    // for as long as no paint comes.
                    if (shared->area && change && shared->slotPicture != 0 && change->since == shared->slotPicture &&
                        shared->area->size() + change->rects.size() <= mostFollowedChangeRects)
                        shared->area->insert(shared->area->end(), change->rects.begin(), change->rects.end());
                    else
                        shared->area.reset();
                    shared->slotPicture = texture ? texture->pictureNumber() : 0;
                }
                shared->received.fetch_add(1);
                // Nobody sees the view: the slot is enough until it shows again.
                if (!shared->onScreen.load()) return;
                // One repaint pending at most: later frames just replace the slot.
                if (shared->repaintPending.exchange(true)) return;
                shared->repaintRequests.fetch_add(1);
                qtr::mainQueue().post([alive, self] {
                    if (alive.lock()) self->requestRepaint();
                });
            });
    }
    if (useVersion2_) {
        updateFPS_ = std::make_unique<FPSCounterLogic>(1.0, std::nullopt, false);
        rateTimer_.setInterval(1000);
        QObject::connect(&rateTimer_, &QTimer::timeout, this, [this] { logRate(); });
        rateTimer_.start();
    }
}

bool MetalTexturePreviewView::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::WindowStateChange:  // the view is a window itself
            watchWindow();
            updateOnScreen();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            reportArea();
            break;
        default:
            break;
    }
    return QWidget::event(e);
}

bool MetalTexturePreviewView::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watchedWindow_) {
        switch (e->type()) {
            case QEvent::WindowStateChange:
            case QEvent::Show:
            case QEvent::Hide:
                updateOnScreen();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                reportArea();
                break;
            case QEvent::Destroy:
                watchedWindow_ = nullptr;
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void MetalTexturePreviewView::watchWindow() {
    QWidget* top = window();
    if (top == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = top != this ? top : nullptr;
    if (watchedWindow_) watchedWindow_->installEventFilter(this);
}

void MetalTexturePreviewView::updateOnScreen() {
    const QWidget* top = window();
    const bool shown = isVisible() && top && !top->isMinimized();
    const bool changed = shared_->onScreen.exchange(shown) != shown;
    reportArea();
    if (!changed) return;
    // Back on screen: the newest frame, which nobody asked to paint meanwhile.
    if (shown) requestRepaint();
}

void MetalTexturePreviewView::reportArea() {
    if (!holder_) return;
    if (!shared_->onScreen.load()) {
        holder_->setViewerArea(this, std::nullopt);
        return;
    }
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    holder_->setViewerArea(this, Rect(origin.x(), origin.y(), width(), height()));
}

MetalTexturePreviewView::~MetalTexturePreviewView() {
    if (holder_) holder_->setViewerArea(this, std::nullopt);
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    subscription_.cancel();
    *alive_ = false;
    alive_.reset();
}

double MetalTexturePreviewView::aspectRatio(QSizeF size) {
    if (size.width() == 0 && size.height() == 0) return 1.0;
    if (!(size.height() > 0) || !std::isfinite(size.width() / size.height())) return 1.0;
    return size.width() / size.height();
}

QRectF MetalTexturePreviewView::pictureRect(QSizeF content, FillType mode, QSizeF available) {
    const double r = aspectRatio(content);
    if (available.isEmpty()) return {};
    QSizeF box = available;
    if (mode == FillType::native && content.width() > 0 && content.height() > 0)
        box = box.boundedTo(content);  // never larger than the content
    QSizeF size;
    const bool wider = box.width() / box.height() > r;
    if (mode == FillType::fill) size = wider ? QSizeF(box.width(), box.width() / r) : QSizeF(box.height() * r, box.height());
    else size = wider ? QSizeF(box.height() * r, box.height()) : QSizeF(box.width(), box.width() / r);
    return QRectF(QPointF((available.width() - size.width()) / 2, (available.height() - size.height()) / 2), size);
}

void MetalTexturePreviewView::setFillMode(FillType mode) {
    fillMode_ = mode;
    scaledFrom_.reset();
    update();
}

void MetalTexturePreviewView::setContentSize(QSizeF size) {
    contentSize_ = size;
    scaledFrom_.reset();
    update();
}

std::size_t MetalTexturePreviewView::followedChangeRects() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->area ? shared_->area->size() : 0;
}

std::optional<MetalTextureWrapper> MetalTexturePreviewView::lastTexture() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->slot;
}

void MetalTexturePreviewView::requestRepaint() {
    // At most one paint per refresh of the screen the widget is on.
    const QScreen* s = screen();
    const double hz = s && s->refreshRate() > 1 ? s->refreshRate() : 60.0;
    const qint64 interval = qint64(1000.0 / hz);
    const qint64 since = sincePaint_.isValid() ? sincePaint_.elapsed() : interval;
    if (since >= interval) {
        repaintTimer_.stop();
        auto changed = changedSinceScaled();
        if (changed && changed->isEmpty()) {
            // Nothing differs: no paint, and the next frame asks again. One that came while
            // this looked found a repaint pending and asked for none: look once more.
            shared_->repaintPending.store(false);
            changed = changedSinceScaled();
            if (changed && changed->isEmpty()) return;
        }
        if (changed) update(*changed);
        else update();
    } else if (!repaintTimer_.isActive()) {
        // One wait at a time, which looks again when it ends: a paint that came meanwhile
        // (another frame's, an expose) moves the next one a refresh later.
        repaintTimer_.start(int(interval - since));
    }
}

void MetalTexturePreviewView::logRate() {
    QTR_LOG_DEBUG(layout::logs::rendering(), "MetalTexturePreviewView View update FPS: {} - {}",
                  updateFPS_ ? updateFPS_->storedRate() : 0.0, context_.toStdString());
}

namespace {
// The destination pixels (of `dest`'s size) a box-filtered scale of `source` onto `dest`
// may change where `rects` of the texture changed: mapped, widened by a pixel for the
// filter's box, and kept inside the picture.
QRegion scaledArea(const std::vector<platform::SampleRect>& rects, const QRect& source, const QRect& dest) {
    QRegion area;
    const double sx = double(dest.width()) / source.width(), sy = double(dest.height()) / source.height();
    // A box shrinking the picture reads only its own texels; one enlarging it blends a
    // texel into the pixels up to a texel's width away.
    const int mx = 1 + int(std::ceil(std::max(sx, 1.0))), my = 1 + int(std::ceil(std::max(sy, 1.0)));
    for (const auto& r : rects) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
            return QRegion(0, 0, dest.width(), dest.height());
        const auto clampTo = [](double v, int hi) { return int(std::clamp(v, 0.0, double(hi))); };
        const int x0 = clampTo(std::floor((r.x - source.left()) * sx) - mx, dest.width());
        const int y0 = clampTo(std::floor((r.y - source.top()) * sy) - my, dest.height());
        const int x1 = clampTo(std::ceil((r.x + r.width - source.left()) * sx) + mx, dest.width());
        const int y1 = clampTo(std::ceil((r.y + r.height - source.top()) * sy) + my, dest.height());
        if (x1 > x0 && y1 > y0) area += QRect(x0, y0, x1 - x0, y1 - y0);
    }
    return area;
}
// The widget's points that device pixels `scaled` of the picture placed at `dest` cover,
// rounded outwards.
QRegion widgetRegionOf(const QRegion& scaled, const QRect& dest, qreal ratio) {
    QRegion widget;
    for (const QRect& r : scaled) {
        const QRectF f(QPointF((r.left() + dest.left()) / ratio, (r.top() + dest.top()) / ratio),
                       QSizeF(r.width() / ratio, r.height() / ratio));
        widget += f.toAlignedRect();
    }
    return widget;
}
}  // namespace

std::optional<QRegion> MetalTexturePreviewView::changedSinceScaled() const {
    if (!scaledFrom_ || !shared_->onScreen.load()) return std::nullopt;
    std::optional<std::vector<platform::SampleRect>> area;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->area || shared_->areaSince != scaledFrom_->pictureNumber() || !shared_->slot ||
            !shared_->slot->texture || !shared_->slot->texture->pixels() ||
            shared_->slot->texture->width() != scaledFrom_->width() || shared_->slot->texture->height() != scaledFrom_->height())
            return std::nullopt;
        area = shared_->area;
    }
    const qreal ratio = devicePixelRatioF();
    const QRectF target = pictureRect(contentSize_, fillMode_, QSizeF(size()));
    const QRectF visible = target.intersected(QRectF(rect()));
    const QRect dest((visible.topLeft() * ratio).toPoint(), (visible.size() * ratio).toSize());
    if (dest != scaledRect_) return std::nullopt;
    return widgetRegionOf(scaledArea(*area, scaledSource_, scaledRect_), dest, ratio);
}

void MetalTexturePreviewView::paintEvent(QPaintEvent* event) {
    shared_->repaintPending.store(false);
    lastPainted_ = event->region();
    sincePaint_.start();
    std::optional<MetalTextureWrapper> frame;
    std::optional<std::vector<platform::SampleRect>> area;
    std::uint64_t areaSince = 0;
    {
        std::lock_guard lock(shared_->mutex);
        frame = shared_->slot;
        area = shared_->area;
        areaSince = shared_->areaSince;
    }
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    ++paints_;
    if (updateFPS_) updateFPS_->anotherFrame();
    if (!frame || !frame->texture || !frame->texture->pixels()) return;
    const auto& pixels = frame->texture->pixels();
    const qreal ratio = devicePixelRatioF();
    const QRectF target = pictureRect(contentSize_, fillMode_, QSizeF(size()));
    // The part of the widget the picture covers, in device pixels, and the part of the
    // source that lands there (fill cuts the source).
    const QRectF visible = target.intersected(QRectF(rect()));
    if (visible.isEmpty()) return;
    const QRect dest((visible.topLeft() * ratio).toPoint(), (visible.size() * ratio).toSize());
    if (dest.isEmpty()) return;
    // No screen shows the view, yet the platform paints it (some keep drawing a minimised
    // window): the picture scaled last, while a newer frame waits until the view shows again.
    const bool away = !shared_->onScreen.load();
    if (away && (!scaledFrom_ || scaledRect_ != dest)) return;
    if (!away && (scaledFrom_ != frame->texture || scaledRect_ != dest)) {
        const double sx = pixels->width() / target.width(), sy = pixels->height() / target.height();
        QRect source(int(std::floor((visible.left() - target.left()) * sx)),
                     int(std::floor((visible.top() - target.top()) * sy)), int(std::lround(visible.width() * sx)),
                     int(std::lround(visible.height() * sy)));
        source = source.intersected(QRect(0, 0, pixels->width(), pixels->height()));
        if (source.isEmpty()) return;
        // Only where the frame differs from the picture scaled last, when that is known and
        // lands on the same pixels; the clipped scale writes what the whole one would there.
        const bool follows = scaledFrom_ && area && areaSince == scaledFrom_->pictureNumber() && scaledRect_ == dest &&
                             scaledSource_ == source && scaled_.size() == dest.size();
        if (scaled_.size() != dest.size()) scaled_ = QImage(dest.size(), QImage::Format_ARGB32_Premultiplied);
        const std::uint8_t* from = pixels->data() + source.top() * pixels->stride() + source.left() * 4;
        if (follows) {
            lastScaled_ = scaledArea(*area, source, dest);
            // The clipped scale reads each source row from a little left of the clip and
            // rounds the width it reads up from there, so a clip at the right edge reads a
            // few pixels past the end of its rows: on the frame's last rows, past the frame's
            // memory. Such a clip starts at the left edge instead; the pixels it adds are the
            // ones already there, as nothing changed under them.
            const int lastRows = 2 + int(std::ceil(3.0 * dest.height() / source.height()));
            const int lastColumns = 2 + int(std::ceil(8.0 * dest.width() / source.width()));
            for (QRect r : lastScaled_) {
                if (r.bottom() >= dest.height() - lastRows && r.right() >= dest.width() - lastColumns) r.setLeft(0);
                libyuv::ARGBScaleClip(from, int(pixels->stride()), source.width(), source.height(), scaled_.bits(),
                                      int(scaled_.bytesPerLine()), dest.width(), dest.height(), r.x(), r.y(), r.width(),
                                      r.height(), libyuv::kFilterBox);
            }
        } else {
            libyuv::ARGBScale(from, int(pixels->stride()), source.width(), source.height(), scaled_.bits(),
                              int(scaled_.bytesPerLine()), dest.width(), dest.height(), libyuv::kFilterBox);
            lastScaled_ = QRegion(0, 0, dest.width(), dest.height());
        }
        ++scales_;
        // The paint was asked for where an earlier frame changed (or by an expose); a frame
        // that came meanwhile may have changed elsewhere too. What this scale wrote outside
        // this paint's region is painted next, so the screen never keeps stale pixels.
        const QRegion unpainted = widgetRegionOf(lastScaled_, dest, ratio).subtracted(event->region());
        if (!unpainted.isEmpty()) update(unpainted);
        scaledFrom_ = frame->texture;
        scaledRect_ = dest;
        scaledSource_ = source;
        {
            // What comes after this frame is followed from it (what came meanwhile already
            // joined the area, which then covers more than needed, never less).
            std::lock_guard lock(shared_->mutex);
            if (shared_->slotPicture == scaledFrom_->pictureNumber()) shared_->area.emplace();
            shared_->areaSince = scaledFrom_->pictureNumber();
        }
    }
    QImage shown = scaled_;
    shown.setDevicePixelRatio(ratio);
    p.drawImage(visible.topLeft(), shown);
    if (!shownPicture_) {
        shownPicture_ = true;
        if (auto handler = std::move(firstPicture_)) handler();
    }
}

}  // namespace qtr
