#include "platform/gpu/FillRaster.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRawFont>
#include <QTextBoundaryFinder>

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

namespace {
QFont fontNamed(const std::string& family, const LayerText& text) {
    QFont font = family.empty() ? QGuiApplication::font() : QFont(QString::fromStdString(family));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(text.fontSize))));
    font.setBold(text.bold);
    return font;
}

// Characters that shape a neighbour without a glyph of their own: fonts may lack them.
bool drawsNothing(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool drawsWhole(const QRawFont& font, const QString& cluster) {
    for (const char32_t c : cluster.toUcs4())
        if (!drawsNothing(c) && !font.supportsCharacter(c)) return false;
    return true;
}

// Format ranges giving each character the font cannot draw whole to the first fallback
// family that can; characters no family can draw are left to the system's fallback.
QList<QTextLayout::FormatRange> fallbackRanges(const QString& string, const QFont& font, const LayerText& text) {
    QList<QTextLayout::FormatRange> ranges;
    if (text.fallbackFamilies.empty()) return ranges;
    const QRawFont own = QRawFont::fromFont(font);
    struct Fallback {
        QFont font;
        QRawFont raw;
    };
    std::vector<Fallback> fallbacks;
    for (const auto& family : text.fallbackFamilies) {
        if (!QFontDatabase::hasFamily(QString::fromStdString(family))) continue;
        QFont f = fontNamed(family, text);
        fallbacks.push_back({f, QRawFont::fromFont(f)});
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > start; start = end, end = finder.toNextBoundary()) {
        const QString cluster = string.mid(start, end - start);
        if (own.isValid() && drawsWhole(own, cluster)) continue;
        for (const auto& fallback : fallbacks) {
            if (!fallback.raw.isValid() || !drawsWhole(fallback.raw, cluster)) continue;
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(start);
            range.length = static_cast<int>(end - start);
            range.format.setFont(fallback.font);
            ranges.append(range);
            break;
        }
    }
    return ranges;
}
}  // namespace

std::unique_ptr<QTextLayout> layOutText(const LayerText& text, int width) {
    const QFont font = fontNamed(text.fontName, text);
    QString string = QString::fromStdString(text.string);
    const Qt::TextElideMode elide = text.truncation == LayerText::Truncation::start    ? Qt::ElideLeft
                                    : text.truncation == LayerText::Truncation::middle ? Qt::ElideMiddle
                                    : text.truncation == LayerText::Truncation::end    ? Qt::ElideRight
                                                                                        : Qt::ElideNone;
    if (elide != Qt::ElideNone) string = QFontMetricsF(font).elidedText(string, elide, width);
    const Qt::Alignment horizontal = text.alignment == LayerText::Alignment::left    ? Qt::AlignLeft
                                     : text.alignment == LayerText::Alignment::right ? Qt::AlignRight
                                                                                      : Qt::AlignHCenter;
    auto layout = std::make_unique<QTextLayout>(string, font);
    QTextOption option(horizontal);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->setFormats(fallbackRanges(string, font, text));
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition({0, 0});
    }
    layout->endLayout();
    return layout;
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
    const auto layout = layOutText(text, width);
    // Centred on the text font's own line, so that a taller fallback font moves nothing.
    const QFontMetricsF metrics(layout->font());
    double top = (height - (metrics.ascent() + metrics.descent())) / 2;
    if (layout->lineCount() > 0) top += metrics.ascent() - layout->lineAt(0).ascent();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // An outline wider than the picture is high draws nothing more than one that wide.
    const double outline =
        std::isfinite(text.strokeWidth) ? std::min(std::abs(text.strokeWidth), static_cast<double>(height)) : 0.0;
    if (outline == 0 || text.strokeWidth < 0) {
        const Color& c = text.foreground;
        painter.setPen(QColor::fromRgbF(c.r, c.g, c.b, c.a));
        layout->draw(&painter, QPointF(0, top));
    }
    if (outline > 0) {
        // The glyphs' outlines where the layout placed them (fallback fonts included).
        QPainterPath path;
        for (const QGlyphRun& run : layout->glyphRuns()) {
            const QRawFont font = run.rawFont();
            const auto glyphs = run.glyphIndexes();
            const auto positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                QPainterPath glyph = font.pathForGlyph(glyphs[i]);
                glyph.translate(positions[i] + QPointF(0, top));
                path.addPath(glyph);
            }
        }
        const Color& c = text.stroke;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(path, QPen(QColor::fromRgbF(c.r, c.g, c.b, c.a), outline, Qt::SolidLine, Qt::RoundCap,
                                      Qt::RoundJoin));
    }
    painter.end();
    buffer->markModified();
    return buffer;
}

}  // namespace qtr::platform
