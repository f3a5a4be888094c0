// Clicks made visible, the content zoom and the immediate mouse marker.
#include <cmath>
#include <iostream>

#include <QImage>
#include <QPainter>
#include <QUuid>

#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "platform/layertree/Transaction.h"

namespace dovovo {

namespace {
using qtr::platform::LayerAnimation;
using qtr::platform::TimingFunction;

qtr::LoggerPtr animations() { return qtr::Logging::loggerWithID("animations"); }

// The click's picture (symbol, tint and drawing mode as the settings say) on a clear
// square of `side` points, or nothing for a name that cannot be drawn.
qtr::platform::LayerImageRef clickPicture(const AnimationSettings& settings, double side, const qtr::platform::Color& colour) {
    const auto& symbols = qtr::SymbolRegistry::shared();
    if (!(side >= 1) || symbols.isPlaceholder(settings.symbolName)) return nullptr;
    const int pixels = static_cast<int>(std::ceil(std::min(side, 1024.0)));
    const QImage image = v6RenderedStreamLayer::clickSymbolImage(settings.symbolName, pixels,
                                                                 QColor::fromRgbF(colour.r, colour.g, colour.b, colour.a),
                                                                 settings.useHeirarchical)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return nullptr;
    return qtr::platform::LayerImage::copyBGRA(image.width(), image.height(), image.constBits(),
                                                static_cast<std::size_t>(image.bytesPerLine()));
}
}  // namespace

QImage v6RenderedStreamLayer::clickSymbolImage(const std::string& symbolName, int pixels, const QColor& tint,
                                               bool hierarchical) {
    const auto& symbols = qtr::SymbolRegistry::shared();
    if (!hierarchical) return symbols.image(symbolName, pixels, tint);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QColor soft = tint;
    soft.setAlphaF(tint.alphaF() * 0.35f);
    painter.drawImage(QRectF(0, 0, pixels, pixels), symbols.image(symbolName, pixels, soft));
    const double inset = pixels * kClickHaloMargin / (1 + 2 * kClickHaloMargin);
    const int inner = std::max(1, static_cast<int>(std::lround(pixels - 2 * inset)));
    painter.drawImage(QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset), symbols.image(symbolName, inner, tint));
    return out;
}

v6RenderedStreamLayer::ClickOpacity v6RenderedStreamLayer::clickOpacity(const std::string& name, double duration) {
    if (name == "easeIn") return {0, 1, false, duration, TimingFunction::easeIn()};
    if (name == "easeOut") return {1, 0, false, duration, TimingFunction::easeOut()};
    if (name == "easeInEaseOut") return {0, 1, true, duration / 2, TimingFunction::easeInEaseOut()};
    if (name == "linear") return {0, 1, true, duration / 2, TimingFunction::linear()};
    return {1, 1, false, duration, std::nullopt};  // "none" and any other name: fully shown throughout
}

void v6RenderedStreamLayer::addClickAnimation(qtr::Point position, const AnimationSettings& settings) {
    std::lock_guard safety(renderSafety());
    addAnimationAtPosition(position, settings);
}

void v6RenderedStreamLayer::addAnimationAtPosition(qtr::Point positionInLayer, const AnimationSettings& settings) {
    // The mark keeps its side; hierarchical drawing puts its second tone inside it.
    const double size = settings.scaling * 35.0;
    auto mark = qtr::platform::Layer::make();
    mark->setZPosition(1002);
    const auto colour = layerColor(settings.color);
    if (auto image = clickPicture(settings, size, colour)) {
        mark->setContentsGravity(qtr::platform::ContentsGravity::resizeAspect);
        mark->setContents(image);
    } else {
        // No picture for that name: a disc of the colour.
        mark->setBackgroundColor(colour);
        mark->setCornerRadius(size / 2);
    }
    auto b = mark->bounds();
    b.size = {size, size};
    mark->setBounds(b);

    const auto opacity = clickOpacity(settings.timingFunctionName, settings.duration);
    LayerAnimation animation;
    animation.keyPath = "opacity";
    animation.from = opacity.from;
    animation.to = opacity.to;
    animation.autoreverses = opacity.autoreverses;
    animation.duration = opacity.duration;
    if (opacity.timing) animation.timing = *opacity.timing;
    animation.repeatCount = 1;
    animation.removedOnCompletion = true;
    animation.beginTime = now();
    std::weak_ptr<v6RenderedStreamLayer> weakSelf =
        std::static_pointer_cast<v6RenderedStreamLayer>(shared_from_this());
    std::weak_ptr<qtr::platform::Layer> weakMark = mark;
    animation.didStop = [weakSelf, weakMark](bool finished) {
        if (auto self = weakSelf.lock()) self->animationDidStop(weakMark, finished);
    };

    const std::string name = "animation-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    mark->setName(name);
    QTR_LOG_DEBUG(animations(), "Started new animation: {}", name);
    mark->setOpacity(0);  // its value once the animation is gone
    addSublayer(mark);
    mark->setPosition(positionInLayer);
    mark->addAnimation(std::move(animation), "opacity");
}

void v6RenderedStreamLayer::animationDidStop(const std::weak_ptr<qtr::platform::Layer>& animationLayer,
                                             bool finished) {
    std::cout << "Animation finished: opacity animation = " << (finished ? "true" : "false") << std::endl;
    std::lock_guard safety(renderSafety());
    auto mark = animationLayer.lock();
    if (!mark) return;
    const auto name = mark->name();
    QTR_LOG_DEBUG(animations(), "Removed animation, bye bye layer: {}", name ? *name : std::string("no name"));
    mark->removeFromSuperlayer();
}

qtr::Task<void> v6RenderedStreamLayer::animateContentZoom(bool on, double scale, qtr::Point anchor) {
    auto self = std::static_pointer_cast<v6RenderedStreamLayer>(shared_from_this());
    co_await qtr::on(qtr::mainQueue());
    {
        std::lock_guard lock(stateMutex_);
        currentContentScale_ = on && std::isfinite(scale) ? scale : 1.0;
    }
    const auto size = bounds().size;
    const qtr::Point newAnchor = on && size.width > 0 && size.height > 0
                                     ? qtr::Point{anchor.x / size.width, anchor.y / size.height}
                                     : qtr::Point{0.5, 0.5};
    const auto& content = contentLayer();
    const double begin = now();
    {
        // The anchor and the transform change together and animate from where they are now
        // for 0.5 s, easing in and out, both ways.
        qtr::platform::TransactionScope transaction(/*disableActions*/ true);
        const auto fromAnchor = content->anchorPoint();
        const auto fromTransform = content->transform();
        content->setAnchorPoint(newAnchor);
        applyFlipAndScale();
        for (auto [key, from, to] : {std::tuple<const char*, LayerAnimation::Value, LayerAnimation::Value>{
                                         "anchorPoint", fromAnchor, newAnchor},
                                     {"transform", fromTransform, content->transform()}}) {
            LayerAnimation animation;
            animation.keyPath = key;
            animation.from = from;
            animation.to = to;
            animation.beginTime = begin;
            animation.duration = 0.5;
            animation.timing = TimingFunction::easeInEaseOut();
            content->addAnimation(std::move(animation), key);
        }
    }
    updateFillTransforms();
}

void v6RenderedStreamLayer::showMouseImmediately(bool shown, qtr::Point point) {
    immediateMouseLayer_->setOpacity(shown ? 1.0f : 0.0f);
    immediateMouseLayer_->setPosition(point);
}

}  // namespace dovovo
