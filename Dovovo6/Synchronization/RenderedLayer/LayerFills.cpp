// The layer's appearance: the background and mask fills and the remaining properties.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <QImage>
#include <QUrl>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
using Kind = ColourURLGradientOrSymbol::ContentType;
using LColor = qtr::platform::Color;
using qtr::platform::LayerRef;

qtr::LoggerPtr masking() { return qtr::Logging::loggerWithID("masking"); }

std::string layerName(const LayerRef& layer) {
    const auto name = layer ? layer->name() : std::nullopt;
    return name ? *name : std::string("<noname>");
}

qtr::platform::LayerImageRef layerImage(const QImage& image) {
    if (image.isNull()) return nullptr;
    const QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return qtr::platform::LayerImage::copyBGRA(premultiplied.width(), premultiplied.height(), premultiplied.constBits(),
                                                static_cast<std::size_t>(premultiplied.bytesPerLine()));
}

// The symbol drawn white on a clear square; nothing for a name the registry cannot draw.
qtr::platform::LayerImageRef symbolImage(const std::string& name, int hint) {
    const auto& symbols = qtr::SymbolRegistry::shared();
    if (hint < 1 || symbols.isPlaceholder(name)) return nullptr;
    // The picture is scaled to the layer anyway: a few thousand pixels are plenty.
    return layerImage(symbols.image(name, std::min(hint, 2048), Qt::white));
}

int truncatedHint(double height) {
    if (!std::isfinite(height)) return 0;
    return static_cast<int>(std::clamp(height, -1.0e9, 1.0e9));
}

std::string kindText(Kind kind) { return text(kind); }
}  // namespace

void v6RenderedStreamLayer::forgetDrawRecords(const std::string& layerName) {
    // A fresh layer shows nothing yet: what the replaced one drew must be drawn again.
    std::lock_guard safety(renderSafety());
    const std::string prefix = layerName + "_";
    std::erase_if(transientState_, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
}

// ---------------------------------------------------------------- the whole appearance

qtr::Task<void> v6RenderedStreamLayer::applyLayerProperties(PresetLayer layer, bool presenterModeIsActive,
                                                            std::shared_ptr<const CaptureDeviceDirectory> devices) {
    auto self = std::static_pointer_cast<v6RenderedStreamLayer>(shared_from_this());
    co_await qtr::on(qtr::mainQueue());
    applyLayerPropertiesOnMain(layer, presenterModeIsActive, *devices);
}

void v6RenderedStreamLayer::applyLayerPropertiesOnMain(const PresetLayer& layer, bool presenterModeIsActive,
                                                       const CaptureDeviceDirectory& devices) {
    const auto& p = layer.state();
    const bool doingResize = layer.uiState.isInResize;
    const std::optional<qtr::Size> lastFrameSize = discovery::nativeFrameSize(p);
    const auto& t = layer.transform;
    const qtr::Size sizeBasedOnScale{t.realtimeScale().x * (t.scale().x * t.initialSize().width),
                                     t.realtimeScale().y * (t.scale().y * t.initialSize().height)};
    auto number = [&p](const char* key) { return p.doubleParameter(key).value_or(0.0); };
    setLastOpacity(static_cast<float>(number("opacity")));

    applyBackgroundToLayers(appearance::background(p), doingResize, lastFrameSize, sizeBasedOnScale);
    applyMaskToLayers(appearance::backgroundMask(p), doingResize, lastFrameSize, sizeBasedOnScale);

    const double corner = number("cornerRadius");
    if (auto back = backOfContentLayer()) back->setCornerRadius(corner);
    fullMask()->setCornerRadius(corner);
    setZPosition(static_cast<double>(layer.order));
    const auto offset = p.pointParameter("shadowOffset").value_or(qtr::Point{0, 0});
    const double distance = number("shadowDistance");
    qtr::platform::LayerShadow shadow;
    shadow.offset = {offset.x * distance, offset.y * distance};
    shadow.opacity = static_cast<float>(appearance::shadowOpacity(p) / 100.0);
    shadow.radius = number("shadowRadius");
    shadow.color = layerColor(CodableColor(appearance::shadowColor(p)));
    setShadow(shadow);
    const bool keypress = layer.layerType().kindOfCase() == LayerType::Case::keypress;
    setOpacity(keypress ? 0.0f : static_cast<float>(number("opacity")));
    setHidden(!layer.isVisible(presenterModeIsActive, devices));
    const auto& content = contentLayer();
    content->setMasksToBounds(true);
    content->setCornerRadius(corner);
    content->setBorder({number("borderWidth"), layerColor(CodableColor(appearance::borderColour(p)))});
    const bool singleWindow =
        layer.layerType().isSCKit() && layer.layerType().captureKind() == qtr::ScreenCaptureKind::singleWindow;
    content->setContentsGravity(singleWindow ? qtr::platform::ContentsGravity::resizeAspect
                                             : qtr::platform::ContentsGravity::resize);
}

// ---------------------------------------------------------------- background and mask

void v6RenderedStreamLayer::resetBackgroundLayer(const ColourURLGradientOrSymbol& fill, const LayerRef& maskLayer) {
    LayerRef fresh;
    switch (fill.contentType) {
    case Kind::Colour:
    case Kind::Gradient: fresh = GradientLayer::make(); break;
    case Kind::SFSymbol:
        fresh = qtr::platform::Layer::make();
        fresh->setMask(maskLayer);
        break;
    case Kind::None:
    case Kind::URL: fresh = qtr::platform::Layer::make(); break;
    }
    const auto replaced = backOfContentLayer();
    replaceBackOfContentLayer(fresh, false);
    // The new back layer goes below the content again.
    setZPosition(zPosition());
    forgetDrawRecords(layerName(replaced));
}

void v6RenderedStreamLayer::resetFullMaskLayer(const ColourURLGradientOrSymbol& fill) {
    LayerRef fresh = fill.contentType == Kind::Colour || fill.contentType == Kind::Gradient
                         ? LayerRef(GradientLayer::make())
                         : qtr::platform::Layer::make();
    std::lock_guard safety(renderSafety());
    const auto size = bounds().size;
    fresh->setAnchorPoint({0.5, 0.5});
    fresh->setBounds(qtr::Rect(0, 0, size.width, size.height));
    fresh->setPosition({size.width * 0.5, size.height * 0.5});
    fresh->setContentsGravity(qtr::platform::ContentsGravity::resizeAspect);
    fresh->setName(std::string("fullMask"));
    LayerRef replaced;
    {
        std::lock_guard lock(stateMutex_);
        replaced = std::exchange(fullMask_, std::move(fresh));
    }
    forgetDrawRecords(layerName(replaced));
}

void v6RenderedStreamLayer::applyBackgroundToLayers(const ColourURLGradientOrSymbol& fill, bool doingResize,
                                                    std::optional<qtr::Size> lastFrameSize, qtr::Size sizeBasedOnScale) {
    const auto last = lastBackground();
    if (!last || last->contentType != fill.contentType) {
        QTR_LOG_INFO(masking(), "Type changed to: {}, resetting background layer", kindText(fill.contentType));
        resetBackgroundLayer(fill, backOfContentMaskLayer_);
    }
    const auto back = backOfContentLayer();
    switch (fill.contentType) {
    case Kind::None: break;
    case Kind::Colour:
    case Kind::Gradient: applyGradient(fill, back, sizeBasedOnScale); break;
    case Kind::URL: applyURL(fill, back); break;
    case Kind::SFSymbol: applySFSymbol(fill, doingResize, lastFrameSize, back, backOfContentMaskLayer_); break;
    }
}

void v6RenderedStreamLayer::applyMaskToLayers(const std::optional<ColourURLGradientOrSymbol>& fill, bool doingResize,
                                              std::optional<qtr::Size> lastFrameSize, qtr::Size sizeBasedOnScale) {
    if (fill) {
        const auto last = lastFullMask();
        if (!last || last->contentType != fill->contentType) {
            const auto name = this->name();
            QTR_LOG_INFO(masking(), "Type changed to: {}, resetting full mask layer on {}", kindText(fill->contentType),
                         name ? *name : std::string("<no name>"));
            resetFullMaskLayer(*fill);
        }
        const auto target = fullMask();
        switch (fill->contentType) {
        case Kind::None: break;
        case Kind::Colour:
        case Kind::Gradient: applyGradient(*fill, target, sizeBasedOnScale); break;
        case Kind::URL: applyURL(*fill, target); break;
        case Kind::SFSymbol: applySFSymbol(*fill, doingResize, lastFrameSize, target, nullptr); break;
        }
    }
    std::lock_guard safety(renderSafety());
    if (!fill || fill->contentType == Kind::None) {
        if (mask()) setMask(nullptr);
        return;
    }
    const auto target = fullMask();
    if (mask() == target) return;
    QTR_LOG_DEBUG(masking(), "Apply the mask: {} to the layer: {}", qtr::layerDescription(*target),
                  qtr::layerDescription(*this));
    setMask(target);
}

// ---------------------------------------------------------------- the kinds of fill

void v6RenderedStreamLayer::applyGradient(const ColourURLGradientOrSymbol& fill, const LayerRef& toLayer,
                                          qtr::Size sizeBasedOnScale) {
    auto target = std::dynamic_pointer_cast<GradientLayer>(toLayer);
    if (!target) {
        QTR_LOG_INFO(masking(), "Specified target layer isn't of type CAGradientLayer! Ignoring");
        return;
    }
    if (!fill.colour) {
        target->clearContents();
        target->setBackgroundColor(std::nullopt);
        target->setGradient(std::nullopt);
        return;
    }
    if (fill.contentType == Kind::Colour) {
        target->clearContents();
        target->setBackgroundColor(layerColor(*fill.colour));
        QTR_LOG_INFO(masking(), "Showing single colour: {}", fill.colour->description());
        return;
    }
    if (fill.contentType != Kind::Gradient) {
        QTR_LOG_DEBUG(masking(), "What? content type isn't gradient!");
        return;
    }
    qtr::platform::LayerGradient gradient;
    gradient.colors = {layerColor(*fill.colour), fill.colour2 ? layerColor(*fill.colour2) : LColor::clear()};
    gradient.locations = {0, 1};
    std::string log = "Apply Gradient, colors: " + fill.colour->description() + " / " +
                      (fill.colour2 ? fill.colour2->description() : std::string("clear"));
    if (fill.gradientType == ColourURLGradientOrSymbol::GradientType::Radial) {
        gradient.kind = qtr::platform::LayerGradient::Kind::radial;
        const double w = sizeBasedOnScale.width, h = sizeBasedOnScale.height;
        const double m = h < w ? h : w;
        gradient.startPoint = {0.5, 0.5};
        gradient.endPoint = w > 0 && h > 0 ? qtr::Point{(0.5 * w + 0.5 * m) / w, (0.5 * h + 0.5 * m) / h}
                                           : qtr::Point{1, 1};
        const double focus = std::isfinite(fill.gradientFocus) ? std::clamp(fill.gradientFocus, 0.0, 1.0) : 0.0;
        gradient.locations = {focus, 1};
        log += ", Focus: " + std::to_string(focus);
    } else {
        gradient.kind = qtr::platform::LayerGradient::Kind::axial;
        const double angle = std::isfinite(fill.gradientAngle) ? fill.gradientAngle : 0.0;
        const double theta = angle * std::numbers::pi / 180.0;
        gradient.startPoint = {0.5 + 0.5 * std::cos(theta), 0.5 + 0.5 * std::sin(theta)};
        gradient.endPoint = {0.5 - 0.5 * std::cos(theta), 0.5 - 0.5 * std::sin(theta)};
        log += ", Angle: " + std::to_string(angle) + "°";
    }
    log += ", start: (" + std::to_string(gradient.startPoint.x) + ", " + std::to_string(gradient.startPoint.y) +
           "), end: (" + std::to_string(gradient.endPoint.x) + ", " + std::to_string(gradient.endPoint.y) + ")";
    QTR_LOG_DEBUG(masking(), "{}", log);
    target->setGradient(gradient);
}

void v6RenderedStreamLayer::applyURL(const ColourURLGradientOrSymbol& fill, const LayerRef& toLayer) {
    if (!toLayer) return;
    const std::string key = layerName(toLayer) + "_image";
    const QUrl url = fill.url ? QUrl(QString::fromStdString(*fill.url)) : QUrl();
    const std::string value = fill.url ? (url.isLocalFile() ? url.toLocalFile() : url.path()).toStdString()
                                       : std::string("<nil>");
    {
        std::lock_guard safety(renderSafety());
        auto it = transientState_.find(key);
        if (it != transientState_.end() && it->second == value) return;
    }
    imageLoads_.fetch_add(1);
    const auto image = fill.image();  // an image that cannot be read shows as empty contents
    const auto contents = image ? layerImage(*image) : nullptr;
    std::weak_ptr<qtr::platform::Layer> weakTarget = toLayer;
    const std::string shownURL = fill.url ? url.toString().toStdString() : std::string("nil");
    qtr::mainQueue().post([weakTarget, contents, shownURL] {
        auto target = weakTarget.lock();
        if (!target) return;
        if (contents) {
            target->setContents(contents);
        } else {
            target->clearContents();
        }
        QTR_LOG_INFO(masking(), "Showing image from: {} - {}", shownURL,
                     contents ? std::to_string(contents->width()) + "x" + std::to_string(contents->height())
                              : std::string("no contents"));
    });
    std::lock_guard safety(renderSafety());
    transientState_[key] = value;
}

void v6RenderedStreamLayer::applySFSymbol(const ColourURLGradientOrSymbol& fill, bool doingResize,
                                          std::optional<qtr::Size> lastFrameSize, const LayerRef& toLayer,
                                          const LayerRef& withMaskLayer) {
    if (!toLayer) return;
    const int hint = lastFrameSize ? truncatedHint(lastFrameSize->height) : 1080;
    const std::string n = layerName(toLayer);
    const std::string hintKey = n + "_pointHint", nameKey = n + "_symbolName";
    int lastHint = 0;
    std::optional<std::string> lastName;
    {
        std::lock_guard safety(renderSafety());
        if (auto it = transientState_.find(hintKey); it != transientState_.end()) {
            try {
                lastHint = std::stoi(it->second);
            } catch (const std::exception&) {
                lastHint = 0;
            }
        }
        if (auto it = transientState_.find(nameKey); it != transientState_.end()) lastName = it->second;
    }
    const LayerRef target = withMaskLayer ? withMaskLayer : toLayer;
    const bool draw = fill.sfSymbol && (fill.sfSymbol != lastName || std::abs(lastHint - hint) > 100 ||
                                        (lastHint == 0 && hint > 0 && !doingResize));
    if (draw) {
        symbolDraws_.fetch_add(1);
        QTR_LOG_INFO(masking(), "Set new symbol: {} with scale: {} to stateName: {}/{}", *fill.sfSymbol, fill.scale,
                     hintKey, nameKey);
        if (auto image = symbolImage(*fill.sfSymbol, hint)) {
            target->setContents(image);
        } else {
            target->clearContents();
        }
        target->setContentsGravity(qtr::platform::ContentsGravity::resizeAspect);
        std::lock_guard safety(renderSafety());
        transientState_[hintKey] = std::to_string(hint);
        transientState_[nameKey] = *fill.sfSymbol;
    }
    if (withMaskLayer) toLayer->setBackgroundColor(fill.colour ? layerColor(*fill.colour) : LColor::white());
}

}  // namespace dovovo
