#include "QTRVideo2/Highlighter/HighlightWindows.h"

#include <cmath>

#include <QBitmap>
#include <QPainter>

#include "platform/screens/ScreenSource.h"

namespace qtr {

TransparentWindow::TransparentWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(false);
    // Nothing for assistive technologies to read.
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

QPainterPath HighlightBand::path() const {
    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, radius, radius);
    const QRectF inner = outer.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);
    QPainterPath innerPath;
    if (inner.width() > 0 && inner.height() > 0) {
        const double r = std::max(0.0, radius - lineWidth);
        innerPath.addRoundedRect(inner, r, r);
    }
    return outerPath.subtracted(innerPath);
}

std::vector<HighlightBand> highlightBands(const std::vector<std::shared_ptr<HighlighterArea>>& areas,
                                          const Rect& display) {
    std::vector<HighlightBand> out;
    for (const auto& a : areas) {
        const Rect r = a->quad1Rect();
        if (r.isEmpty() || !(a->opacity() > 0)) continue;
        // Relative to the display's top-left corner, y down.
        const double x = r.origin.x - display.origin.x;
        const double y = (display.origin.y + display.size.height) - (r.origin.y + r.size.height);
        const double inset = a->inset();
        HighlightBand b;
        b.outer = QRectF(x - inset, y - inset, r.size.width + 2 * inset, r.size.height + 2 * inset);
        b.lineWidth = std::abs(a->thickness());
        b.radius = std::max(0.0, a->radius());
        b.color = a->color();
        b.opacity = std::clamp(a->opacity(), 0.0, 1.0);
        if (b.lineWidth > 0 && std::isfinite(b.lineWidth)) out.push_back(b);
    }
    return out;
}

QRect highlightWindowGeometry(const Rect& display, const platform::X11Rect& mainBounds, double ratio) {
    if (!(ratio > 0) || !std::isfinite(ratio)) ratio = 1.0;
    // Points to X11 pixels, then to the toolkit's pixels, which are points again on a scaled
    // screen: the frame lands on the display in pixels whatever the scale.
    const auto x11 = platform::toX11(platform::GlobalRect{display.origin.x, display.origin.y, display.size.width,
                                                          display.size.height},
                                     mainBounds, ratio);
    const auto logical = [ratio](std::int32_t v) { return static_cast<int>(std::lround(v / ratio)); };
    return {logical(x11.x), logical(x11.y), logical(x11.width), logical(x11.height)};
}

HighlightWindow_Qt::HighlightWindow_Qt() = default;

void HighlightWindow_Qt::showWithFrame(const Rect& quad1DisplayFrame) {
    display_ = quad1DisplayFrame;
    // The global space is anchored at the main display's bottom-left corner.
    const auto displays = platform::makeX11ScreenSource()->displays();
    const auto main = platform::mainDisplay(displays);
    const platform::X11Rect mainBounds = main ? main->bounds : platform::X11Rect{0, 0, 0, 0};
    setGeometry(highlightWindowGeometry(display_, mainBounds, devicePixelRatioF()));
    updateShape();
    show();
    raise();
    update();
}

void HighlightWindow_Qt::close() { hide(); }

void HighlightWindow_Qt::contentChanged(const std::vector<std::shared_ptr<HighlighterArea>>& areas) {
    areas_ = areas;
    if (!QWidget::isVisible()) return;
    updateShape();
    update();
}

void HighlightWindow_Qt::updateShape() {
    // The window's shape is the bands: the desktop shows through everywhere else even
    // without a compositing manager.
    QBitmap mask(std::max(1, width()), std::max(1, height()));
    mask.clear();
    QPainter p(&mask);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    for (const auto& band : highlightBands(areas_, display_)) p.drawPath(band.path());
    p.end();
    setMask(mask);
}

void HighlightWindow_Qt::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const auto& band : highlightBands(areas_, display_)) {
        QColor c = band.color;
        c.setAlphaF(c.alphaF() * band.opacity);
        p.setBrush(c);
        p.drawPath(band.path());
    }
}

Highlighter::WindowFactory qtHighlightWindowFactory() {
    return [](const HighlighterOwner&) -> std::unique_ptr<HighlightWindow> {
        return std::make_unique<HighlightWindow_Qt>();
    };
}

namespace {
// Loaded, these are the windows of a widgets application's highlighters made without a factory.
[[maybe_unused]] const bool widgetsWindowsNamed = [] {
    Highlighter::setWidgetsWindowFactory(qtHighlightWindowFactory());
    return true;
}();
}  // namespace

}  // namespace qtr
