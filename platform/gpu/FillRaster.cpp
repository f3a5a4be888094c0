#include "platform/gpu/FillRaster.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::platform {

namespace {
struct Stop {
    double location;
    Color color;
};

Color mix(const Color& a, const Color& b, double t) {
    auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Color colourAt(const std::vector<Stop>& stops, double t) {
    if (t <= stops.front().location) return stops.front().color;
    if (t >= stops.back().location) return stops.back().color;
    for (std::size_t i = 1; i < stops.size(); ++i)
        if (t <= stops[i].location) {
            const double span = stops[i].location - stops[i - 1].location;
            return span > 0 ? mix(stops[i - 1].color, stops[i].color, (t - stops[i - 1].location) / span) : stops[i].color;
        }
    return stops.back().color;
}
}  // namespace

PixelBufferRef rasterizeGradient(const LayerGradient& gradient, int width, int height) {
    if (gradient.colors.empty() || width <= 0 || height <= 0) return nullptr;
    std::vector<Stop> stops;
    const std::size_t n = gradient.colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        double location = n == 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1);
        if (gradient.locations.size() == n && std::isfinite(gradient.locations[i])) location = gradient.locations[i];
        stops.push_back({location, gradient.colors[i]});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.location < b.location; });

    auto buffer = PixelBuffer::create(width, height);
    if (!buffer) return nullptr;
    const double sx = gradient.startPoint.x * width, sy = gradient.startPoint.y * height;
    const double ex = gradient.endPoint.x * width, ey = gradient.endPoint.y * height;
    const double dx = ex - sx, dy = ey - sy, length2 = dx * dx + dy * dy;
    const double rx = std::abs(dx), ry = std::abs(dy);
    for (int y = 0; y < height; ++y) {
        auto* row = buffer->data() + y * buffer->stride();
        const double py = height - (y + 0.5);  // y up
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5;
            double t = 0;
            if (gradient.kind == LayerGradient::Kind::axial) {
                t = length2 > 0 ? ((px - sx) * dx + (py - sy) * dy) / length2 : 0;
            } else {
                const double u = rx > 0 ? (px - sx) / rx : 0, v = ry > 0 ? (py - sy) / ry : 0;
                t = (rx > 0 || ry > 0) ? std::sqrt(u * u + v * v) : 0;
            }
            const Color c = colourAt(stops, std::clamp(t, 0.0, 1.0));
            const double a = std::clamp(static_cast<double>(c.a), 0.0, 1.0);
            auto ch = [a](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(static_cast<double>(v), 0.0, 1.0) * a * 255)); };
            row[x * 4 + 0] = ch(c.b);
            row[x * 4 + 1] = ch(c.g);
            row[x * 4 + 2] = ch(c.r);
            row[x * 4 + 3] = static_cast<std::uint8_t>(std::lround(a * 255));
        }
    }
    buffer->markModified();
    return buffer;
}

PixelBufferRef rasterizeText(const LayerText& text, int width, int height) {
    if (width <= 0 || height <= 0 || text.string.empty()) return nullptr;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        static bool logged = false;
        if (!logged) QTR_LOG_ERROR(Logging::loggerWithID("rendering"), "Text layers need a GUI application for fonts; drawn without text");
        logged = true;
        return nullptr;
    }
    auto buffer = PixelBuffer::create(width, height);
    if (!buffer) return nullptr;
    // Premultiplied ARGB32 is B, G, R, A in memory: the buffer's own layout.
    QImage image(buffer->data(), width, height, static_cast<qsizetype>(buffer->stride()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font(QString::fromStdString(text.fontName));
    if (text.fontName.empty()) font = QGuiApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(text.fontSize))));
    font.setBold(text.bold);
    const QFontMetricsF metrics(font);
    QString string = QString::fromStdString(text.string);
    const Qt::TextElideMode elide = text.truncation == LayerText::Truncation::start    ? Qt::ElideLeft
                                    : text.truncation == LayerText::Truncation::middle ? Qt::ElideMiddle
                                    : text.truncation == LayerText::Truncation::end    ? Qt::ElideRight
                                                                                        : Qt::ElideNone;
    if (elide != Qt::ElideNone) string = metrics.elidedText(string, elide, width);
    const Qt::Alignment horizontal = text.alignment == LayerText::Alignment::left    ? Qt::AlignLeft
                                     : text.alignment == LayerText::Alignment::right ? Qt::AlignRight
                                                                                      : Qt::AlignHCenter;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const Color& c = text.foreground;
    painter.setPen(QColor::fromRgbF(c.r, c.g, c.b, c.a));
    painter.drawText(QRectF(0, 0, width, height), horizontal | Qt::AlignVCenter, string);
    painter.end();
    buffer->markModified();
    return buffer;
}

}  // namespace qtr::platform
