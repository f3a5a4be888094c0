// The renderer and the previews that show its pictures: it rests while no screen shows
// any of them, and a frame whose changes all lie where a screen shows a preview (a capture
// of the screen the preview is on, seeing the preview's own repaint) asks for no render.
#include <algorithm>

#include "Dovovo6/Rendering/PresetRenderer.h"

namespace dovovo {

void PresetRenderer::followPreviews(std::shared_ptr<qtr::MetalTexturePublisherObservable> previews) {
    if (!env_.restsWhileNoPreviewShows || !previews) return;
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto subscription = previews->viewersOnScreen().sink([weak](bool onScreen) {
        auto self = weak.lock();
        if (!self) return;
        const bool wasResting = self->resting_.exchange(!onScreen);
        // Back on screen: the picture of now, which nothing composed meanwhile.
        if (wasResting && onScreen) self->produceFramePublisher_.send(false);
        self->followCapturesRest();
    });
    std::lock_guard lock(mutex_);
    previews_ = std::move(previews);
    previewsSubscription_ = std::move(subscription);
}

void PresetRenderer::followCapturesRest() {
    const int rest = capturesRest() ? 1 : 0;
    if (toldCapturesRest_.exchange(rest) == rest) return;
    // Read again on the renderer's actor: of changes from two threads, the last one told
    // says what holds now.
    qtr::spawn(plrActor(*env_.actors), [](std::weak_ptr<PresetRenderer> weak) -> qtr::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        if (auto sync = self->synchronizer()) co_await sync->setCapturesResting(self->capturesRest());
    }(weak_from_this()));
}

bool PresetRenderer::frameAsksForRender(const FrameReceived& received) const {
    if (resting_.load()) return false;
    std::shared_ptr<qtr::MetalTexturePublisherObservable> previews;
    {
        std::lock_guard lock(mutex_);
        previews = previews_;
    }
    if (!previews || pacedByRecording_.load() || !received.frame || !received.layerCopy) return true;
    // Only a capture of a whole display or an area of one has pictures that lie on the
    // screens as the frame's on-screen rectangle says, pixel for pixel scaled.
    const auto kind = received.layerCopy->layerType().captureKind();
    if (!received.layerCopy->layerType().isSCKit() ||
        (kind != qtr::ScreenCaptureKind::entireScreen && kind != qtr::ScreenCaptureKind::cropRectOnScreen))
        return true;
    const auto& frame = *received.frame;
    if (!frame.onScreenRect || !frame.onScreenRect->isInQuadrant4 || !frame.surface) return true;
    const auto change = frame.surface->contentChange();
    if (!change || change->rects.empty()) return true;  // not known where it changed
    const auto areas = previews->viewerAreas();
    if (areas.empty()) return true;
    const qtr::Rect screen = frame.onScreenRect->rectInPoints;
    const double sx = screen.size.width / frame.surface->width();
    const double sy = screen.size.height / frame.surface->height();
    for (const auto& r : change->rects) {
        const qtr::Rect global(screen.origin.x + r.x * sx, screen.origin.y + r.y * sy, r.width * sx, r.height * sy);
        if (std::none_of(areas.begin(), areas.end(), [&](const qtr::Rect& area) { return area.contains(global); }))
            return true;
    }
    return false;
}

}  // namespace dovovo
