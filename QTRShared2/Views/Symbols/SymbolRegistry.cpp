#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStandardPaths>
#include <QSvgRenderer>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {

const std::map<std::string, const char*>& ownShapes() {
    static const std::map<std::string, const char*> shapes = {
#include "QTRShared2/Views/Symbols/SymbolShapes.inc"
    };
    return shapes;
}

// Names served by the icon theme's symbolic icons (freedesktop names, without the
// "-symbolic" suffix).
const std::map<std::string, const char*>& themedNames() {
    static const std::map<std::string, const char*> names = {
        {"info.bubble", "dialog-information"},
        {"gearshape.fill", "emblem-system"},
        {"gear", "preferences-system"},
        {"doc.text.magnifyingglass", "edit-find"},
        {"speaker.wave.2", "audio-volume-high"},
        {"mic", "audio-input-microphone"},
        {"eye", "view-reveal"},
        {"timer", "alarm"},
        {"arrow.clockwise", "view-refresh"},
        {"gobackward", "edit-undo"},
        {"ellipsis", "view-more-horizontal"},
        {"photo", "image-x-generic"},
        {"waveform", "audio-x-generic"},
        {"lock.open", "changes-allow"},
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"arrow.right", "go-next"},
        {"chart.bar.doc.horizontal", "x-office-spreadsheet"},
        {"menubar.dock.rectangle", "video-display"},
        {"viewfinder", "camera-photo"},
        {"scope", "find-location"},
        {"engine.combustion.fill", "system-run"},
        {"engine.combustion.badge.exclamationmark.fill", "dialog-error"},
        {"rectangle.2.swap", "object-flip-horizontal"},
        {"square.stack.3d.up", "view-paged"},
        {"selection.rect", "edit-select-all"},
        {"keyboard", "input-keyboard"},
        {"video", "camera-web"},
        {"trash", "user-trash"},
        {"folder", "folder"},
        {"plus", "list-add"},
        {"minus", "list-remove"},
    };
    return names;
}

const char* kPlaceholder =
    R"(<rect x="2" y="2" width="20" height="20" fill="none" stroke="black" stroke-width="2" stroke-dasharray="3 2"/>)"
    R"(<path d="M9 9.5 A3 3 0 1 1 13 12.3 C12.3 12.6 12 13.2 12 14 V15" fill="none" stroke="black" stroke-width="2"/>)"
    R"(<rect x="11" y="17" width="2" height="2"/>)";

QByteArray wrapOwn(const char* body) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") + body + "</svg>";
}

// The symbolic icon file of the first installed theme that has it.
std::optional<QString> themedFile(const QString& iconName) {
    static std::mutex mutex;
    static std::map<QString, std::optional<QString>> cache;
    std::lock_guard lock(mutex);
    if (auto it = cache.find(iconName); it != cache.end()) return it->second;
    QStringList roots = QIcon::themeSearchPaths();
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots << d + "/icons";
    roots << "/usr/share/icons";
    std::optional<QString> found;
    for (const QString& root : roots) {
        for (const char* theme : {"Adwaita", "breeze"}) {
            const QString base = root + "/" + theme;
            if (!QFileInfo(base).isDir()) continue;
            for (const char* folder : {"actions", "status", "devices", "emblems", "places", "mimetypes", "categories",
                                       "apps", "ui", "legacy"}) {
                for (const QString& candidate :
                     {base + "/scalable/" + folder + "/" + iconName + "-symbolic.svg",
                      base + "/" + folder + "/16/" + iconName + "-symbolic.svg",
                      base + "/" + folder + "/22/" + iconName + ".svg"}) {
                    if (QFileInfo::exists(candidate)) {
                        found = candidate;
                        break;
                    }
                }
                if (found) break;
            }
            if (found) break;
        }
        if (found) break;
    }
    cache[iconName] = found;
    return found;
}

QImage render(const QByteArray& svg, QSize pixels, const QColor& colour) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keep the square drawing square inside a non-square box.
    const int side = std::min(pixels.width(), pixels.height());
    renderer.render(&painter, QRectF((pixels.width() - side) / 2.0, (pixels.height() - side) / 2.0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return image;
}

QColor paletteColour(QIcon::Mode mode) {
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Active, QPalette::WindowText);
    }
}

// Draws the SVG anew for every size, ratio and palette: nothing cached, nothing blurred.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QByteArray svg) : svg_(std::move(svg)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        QImage image = render(svg_, (QSizeF(rect.size()) * ratio).toSize(), paletteColour(mode));
        image.setDevicePixelRatio(ratio);
        painter->drawImage(rect, image);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return QPixmap::fromImage(render(svg_, size, paletteColour(mode)));
    }
    QIconEngine* clone() const override { return new SymbolIconEngine(svg_); }
    QString key() const override { return QStringLiteral("qtr-symbol"); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

private:
    QByteArray svg_;
};

}  // namespace

const SymbolRegistry& SymbolRegistry::shared() {
    static const SymbolRegistry registry;
    return registry;
}

SymbolRegistry::SymbolRegistry() = default;

std::vector<std::string> SymbolRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, body] : ownShapes()) out.push_back(name);
    for (const auto& [name, icon] : themedNames()) out.push_back(name);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool SymbolRegistry::contains(const std::string& name) const {
    return ownShapes().contains(name) || themedNames().contains(name);
}

std::optional<std::string> SymbolRegistry::source(const std::string& name) const {
    if (ownShapes().contains(name)) return std::string("own");
    if (auto it = themedNames().find(name); it != themedNames().end()) return "theme:" + std::string(it->second);
    return std::nullopt;
}

std::vector<std::string> SymbolRegistry::missing() const {
    std::vector<std::string> out;
    for (const auto& name : names())
        if (!svgFor(name)) out.push_back(name);
    return out;
}

std::optional<QByteArray> SymbolRegistry::svgFor(const std::string& name) const {
    if (auto it = ownShapes().find(name); it != ownShapes().end()) return wrapOwn(it->second);
    if (auto it = themedNames().find(name); it != themedNames().end()) {
        auto file = themedFile(QString::fromLatin1(it->second));
        if (!file) return std::nullopt;
        QFile f(*file);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        return f.readAll();
    }
    return std::nullopt;
}

void SymbolRegistry::warnUnknown(const std::string& name) const {
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        std::lock_guard lock(mutex);
        if (!warned.insert(name).second) return;
    }
    QTR_LOG_WARNING(Shared2::app(), "No symbol named \"{}\"; showing the placeholder", name);
}

QIcon SymbolRegistry::icon(const std::string& name) const {
    auto svg = contains(name) ? svgFor(name) : std::nullopt;
    if (!svg) {
        warnUnknown(name);
        svg = wrapOwn(kPlaceholder);
    }
    return QIcon(new SymbolIconEngine(*svg));
}

QImage SymbolRegistry::image(const std::string& name, int pixels, const QColor& colour) const {
    if (pixels < 1) return {};
    auto svg = contains(name) ? svgFor(name) : std::nullopt;
    if (!svg) {
        warnUnknown(name);
        svg = wrapOwn(kPlaceholder);
    }
    return render(*svg, QSize(pixels, pixels), colour);
}

}  // namespace qtr
