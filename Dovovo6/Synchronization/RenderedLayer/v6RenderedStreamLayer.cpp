#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRVideo2/Composition/Layers/Preview/LayerClearing.h"

namespace dovovo {

namespace {
using LColor = qtr::platform::Color;
using qtr::platform::LayerRef;
using qtr::platform::LayerText;

double clampUnit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Scale and offset of a fill: the scale counts only for images, symbols and radial gradients.
qtr::platform::AffineTransform fillTransform(const std::optional<ColourURLGradientOrSymbol>& fill) {
    using Kind = ColourURLGradientOrSymbol::ContentType;
    double k = 1.0;
    qtr::Point d{0, 0};
    if (fill) {
        const bool scaled = fill->contentType == Kind::URL || fill->contentType == Kind::SFSymbol ||
                            (fill->contentType == Kind::Gradient &&
                             fill->gradientType == ColourURLGradientOrSymbol::GradientType::Radial);
        if (scaled && std::isfinite(fill->scale)) k = fill->scale;
        if (std::isfinite(fill->backgroundOffsetFromCenter.x) && std::isfinite(fill->backgroundOffsetFromCenter.y))
            d = fill->backgroundOffsetFromCenter;
    }
    return qtr::platform::AffineTransform::translation(d.x, d.y).after(qtr::platform::AffineTransform::scale(k, k));
}

void keepOriginTakeSize(const LayerRef& layer, qtr::Size size) {
    if (!layer) return;
    auto b = layer->bounds();
    b.size = size;
    layer->setBounds(b);
}
}  // namespace

LColor layerColor(const CodableColor& colour) {
    const auto c = colour.genericRGBColor().components;
    if (c.size() < 4) return LColor::black();
    return LColor{static_cast<float>(clampUnit(c[0])), static_cast<float>(clampUnit(c[1])),
                 static_cast<float>(clampUnit(c[2])), static_cast<float>(clampUnit(c[3]))};
}

// ---------------------------------------------------------------- construction

v6RenderedStreamLayer::v6RenderedStreamLayer(std::string contextText) : contextText_(std::move(contextText)) {}

std::shared_ptr<v6RenderedStreamLayer> v6RenderedStreamLayer::make(const std::string& named,
                                                                   const std::string& additionalContext) {
    auto layer = qtr::RenderedStreamLayer::make<v6RenderedStreamLayer>(named, additionalContext + " for " + named);
    auto& prefs = Preferences::shared();
    layer->setMakeWidthMultipleOf(prefs.makeWidthMultipleOf());
    std::weak_ptr<v6RenderedStreamLayer> weak = layer;
    layer->subscriptions_.insert(prefs.publisher(prefs.makeWidthMultipleOfRecord()).sink([weak](const bool& on) {
        if (auto self = weak.lock()) self->setMakeWidthMultipleOf(on);
    }));
    return layer;
}

v6RenderedStreamLayer::~v6RenderedStreamLayer() { subscriptions_.cancelAll(); }

void v6RenderedStreamLayer::setClock(Clock clock) {
    std::lock_guard lock(stateMutex_);
    clock_ = std::move(clock);
}

double v6RenderedStreamLayer::now() const {
    Clock clock;
    {
        std::lock_guard lock(stateMutex_);
        clock = clock_;
    }
    return clock ? clock() : qtr::platform::hostTimeSeconds();
}

void v6RenderedStreamLayer::setupContentLayers(bool) {
    qtr::RenderedStreamLayer::setupContentLayers(true);  // an error goes to the caller
    std::lock_guard safety(renderSafety());

    auto& shape = *backgroundShapeRect_;
    shape.setName(std::string("shapePosition"));
    shape.setMasksToBounds(true);
    shape.setBackgroundColor(LColor{0, 1, 0, 0.2f});
    shape.setBorder({0, LColor{0, 1, 0, 1}});
    shape.setZPosition(1000);
    auto& locator = *backgroundShapePosition_;
    locator.setName(std::string("locator"));
    locator.setMasksToBounds(true);
    locator.setBackgroundColor(LColor{1, 0, 0, 1});
    locator.setCornerRadius(5);
    keepOriginTakeSize(backgroundShapePosition_, {30, 30});
    shape.addSublayer(backgroundShapePosition_);
    addSublayer(backgroundShapeRect_);
    backgroundShapeRect_->removeFromSuperlayer();  // a new layer starts with the shape hidden

    backOfContentMaskLayer_->setAnchorPoint({0.5, 0.5});
    backOfContentMaskLayer_->setName(std::string("Back of Content Mask"));
    const auto mask = fullMask();
    mask->setAnchorPoint({0.5, 0.5});
    mask->setContentsGravity(qtr::platform::ContentsGravity::resizeAspect);

    addSublayer(immediateMouseLayer_);
    immediateMouseLayer_->setName(std::string("showMouseImmediately"));
    immediateMouseLayer_->setBackgroundColor(LColor{1.0f, 0.584f, 0.0f, 1.0f});
    keepOriginTakeSize(immediateMouseLayer_, {30, 30});
    immediateMouseLayer_->setCornerRadius(15);
    immediateMouseLayer_->setPosition({100, 100});
    immediateMouseLayer_->setOpacity(0);
    immediateMouseLayer_->setZPosition(1002);

    textLayer_->setName(std::string("text"));
    textLayer_->setAnchorPoint({0.5, 0.5});
    textLayer_->setZPosition(1005);

    locator.setZPosition(1004);
}

void v6RenderedStreamLayer::layoutSublayers() {
    qtr::RenderedStreamLayer::layoutSublayers();
    // Layout runs inside the tree's transaction: no renderSafety here (it is always taken
    // outside the tree lock); only geometry of layers this layer owns changes.
    const auto size = bounds().size;
    const qtr::Point centre{size.width * 0.5, size.height * 0.5};
    const auto mask = fullMask();
    for (const auto& layer : {backOfContentLayer(), backOfContentMaskLayer_, mask, LayerRef(textLayer_)})
        keepOriginTakeSize(layer, size);
    mask->setPosition(centre);
    textLayer_->setPosition(centre);
    applyFlipAndScale();
    placeFills(size);
}

void v6RenderedStreamLayer::setCaptureFrame(const qtr::CapturedFrame& frame, const qtr::RectWithBacking& cropInfo,
                                            bool animation) {
    qtr::RenderedStreamLayer::setCaptureFrame(frame, cropInfo, animation);
    if (animation) return;
    auto hook = frameHook();
    if (!hook) return;
    std::lock_guard safety(renderSafety());
    hook->frameShown(frame);
}

void v6RenderedStreamLayer::setFrameHook(std::shared_ptr<FrameHook> hook) {
    std::lock_guard lock(stateMutex_);
    frameHook_ = std::move(hook);
}

std::shared_ptr<v6RenderedStreamLayer::FrameHook> v6RenderedStreamLayer::frameHook() const {
    std::lock_guard lock(stateMutex_);
    return frameHook_;
}

void v6RenderedStreamLayer::cleanupLayerAndMasking(bool makeTransaction) {
    if (auto hook = frameHook()) hook->layerCleanup();
    {
        std::lock_guard safety(renderSafety());
        for (const auto& layer : {fullMask(), backOfContentMaskLayer_, backgroundShapeRect_, backgroundShapePosition_})
            qtr::clearEverything(*layer, makeTransaction);
        {
            std::lock_guard lock(stateMutex_);
            lastBackground_.reset();
            lastFullMask_.reset();
        }
        transientState_.clear();
    }
    qtr::RenderedStreamLayer::cleanupLayerAndMasking(makeTransaction);
}

void v6RenderedStreamLayer::showBackgroundShape(bool show) {
    std::lock_guard safety(renderSafety());
    const bool shown = backgroundShapeRect_->superlayer().get() == this;
    if (show == shown) return;
    if (show) {
        addSublayer(backgroundShapeRect_);
    } else {
        backgroundShapeRect_->removeFromSuperlayer();
    }
}

// ---------------------------------------------------------------- flips, scale, fill placement

void v6RenderedStreamLayer::takeFillsAndFlips(const PresetLayer& layer) {
    std::lock_guard safety(renderSafety());
    const auto& s = layer.state();
    std::lock_guard lock(stateMutex_);
    lastBackground_ = appearance::background(s);
    lastFullMask_ = appearance::backgroundMask(s);
    flipHorizontal_ = s.parameter("flipHorizontal") == std::optional<std::string>("true");
    flipVertical_ = s.parameter("flipVertical") == std::optional<std::string>("true");
}

void v6RenderedStreamLayer::setFlips(bool horizontal, bool vertical) {
    std::lock_guard lock(stateMutex_);
    flipHorizontal_ = horizontal;
    flipVertical_ = vertical;
}

void v6RenderedStreamLayer::applyFlipAndScale() {
    double sx = 1, sy = 1;
    {
        std::lock_guard lock(stateMutex_);
        sx = flipHorizontal_ ? -currentContentScale_ : currentContentScale_;
        sy = flipVertical_ ? -currentContentScale_ : currentContentScale_;
    }
    contentLayer()->setTransform(qtr::platform::AffineTransform::scale(sx, sy));
}

void v6RenderedStreamLayer::updateFillTransforms() {
    std::lock_guard safety(renderSafety());
    placeFills(bounds().size);
}

void v6RenderedStreamLayer::placeFills(qtr::Size size) {
    std::optional<ColourURLGradientOrSymbol> background, mask;
    LayerRef maskLayer;
    {
        std::lock_guard lock(stateMutex_);
        background = lastBackground_;
        mask = lastFullMask_;
        maskLayer = fullMask_;
    }
    const qtr::Point centre{size.width * 0.5, size.height * 0.5};
    if (auto back = backOfContentLayer()) {
        back->setPosition(centre);
        back->setTransform(fillTransform(background));
    }
    backOfContentMaskLayer_->setPosition(centre);
    maskLayer->setPosition(centre);
    maskLayer->setTransform(fillTransform(mask));
}

std::optional<ColourURLGradientOrSymbol> v6RenderedStreamLayer::lastBackground() const {
    std::lock_guard lock(stateMutex_);
    return lastBackground_;
}
std::optional<ColourURLGradientOrSymbol> v6RenderedStreamLayer::lastFullMask() const {
    std::lock_guard lock(stateMutex_);
    return lastFullMask_;
}
bool v6RenderedStreamLayer::flipHorizontal() const {
    std::lock_guard lock(stateMutex_);
    return flipHorizontal_;
}
bool v6RenderedStreamLayer::flipVertical() const {
    std::lock_guard lock(stateMutex_);
    return flipVertical_;
}
double v6RenderedStreamLayer::currentContentScale() const {
    std::lock_guard lock(stateMutex_);
    return currentContentScale_;
}
LayerRef v6RenderedStreamLayer::fullMask() const {
    std::lock_guard lock(stateMutex_);
    return fullMask_;
}

std::map<std::string, std::string> v6RenderedStreamLayer::transientState() const {
    std::lock_guard safety(renderSafety());
    return transientState_;
}

// ---------------------------------------------------------------- text

void v6RenderedStreamLayer::showText(const std::string& text, const std::optional<TextAttributes>& attributes) {
    LayerText shown;
    shown.string = text;
    shown.alignment = LayerText::Alignment::center;
    shown.truncation = textLayer_->truncation();
    shown.fallbackFamilies = CenterTextLayer::symbolFallbackFamilies();
    if (attributes) {
        shown.fontName = attributes->font.family().toStdString();
        if (attributes->font.pointSizeF() > 0) shown.fontSize = attributes->font.pointSizeF();
        shown.bold = attributes->font.bold();
        const QColor& c = attributes->foregroundColor;
        shown.foreground = LColor{static_cast<float>(c.redF()), static_cast<float>(c.greenF()),
                                 static_cast<float>(c.blueF()), static_cast<float>(c.alphaF())};
        // "Stroked" (a width above 0) outlines the glyphs, "Both" (below 0) fills and outlines.
        shown.strokeWidth = attributes->strokeWidth;
        const QColor& e = attributes->strokeColor;
        shown.stroke = LColor{static_cast<float>(e.redF()), static_cast<float>(e.greenF()),
                             static_cast<float>(e.blueF()), static_cast<float>(e.alphaF())};
    }
    textLayer_->setText(shown);
}

void v6RenderedStreamLayer::setText(const std::string& text) {
    // Frames hand text over on their own thread while the renderer's pass may change the
    // attributes: both go through renderSafety.
    std::lock_guard safety(renderSafety());
    if (text.empty()) {
        textLayer_->setAllowActions(true);
        setOpacity(0);
    } else {
        textLayer_->setAllowActions(false);
        setOpacity(lastOpacity());
    }
    std::optional<TextAttributes> attributes;
    {
        std::lock_guard lock(stateMutex_);
        textLayerString_ = text;
        attributes = textLayerAttributes_;
    }
    showText(text, attributes);
}

void v6RenderedStreamLayer::applyTextAttributes(const PresetLayer& layer) {
    if (layer.layerType().kindOfCase() != LayerType::Case::keypress) return;
    // Fonts exist only in a GUI application (text is drawn without one anyway).
    const auto attributes = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? layer.textAttributes()
                                : std::nullopt;
    std::lock_guard safety(renderSafety());
    std::string text;
    {
        std::lock_guard lock(stateMutex_);
        textLayerAttributes_ = attributes;
        text = textLayerString_;
    }
    if (textLayer_->truncation() != LayerText::Truncation::start) textLayer_->setTruncation(LayerText::Truncation::start);
    showText(text, attributes);
}

std::string v6RenderedStreamLayer::textLayerString() const {
    std::lock_guard lock(stateMutex_);
    return textLayerString_;
}

bool v6RenderedStreamLayer::isShowingTextLayer() const {
    std::lock_guard safety(renderSafety());
    return textLayer_->superlayer() != nullptr;
}

void v6RenderedStreamLayer::setShowingTextLayer(bool show) {
    std::lock_guard safety(renderSafety());
    if (show == (textLayer_->superlayer() != nullptr)) return;
    if (!show) {
        auto text = textLayer_->text().value_or(LayerText{});
        text.string.clear();
        textLayer_->setText(text);
        textLayer_->removeFromSuperlayer();
        return;
    }
    const auto size = bounds().size;
    keepOriginTakeSize(textLayer_, size);
    textLayer_->setPosition({size.width * 0.5, size.height * 0.5});
    addSublayer(textLayer_);
}

}  // namespace dovovo
