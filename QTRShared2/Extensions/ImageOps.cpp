#include "QTRShared2/Extensions/ImageOps.h"

#include <map>
#include <random>

#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {

namespace {

// Our own symbols, drawn on a 24-unit grid.
const std::map<std::string, const char*>& symbolSet() {
    static const std::map<std::string, const char*> symbols = {
        {"circle", R"(<circle cx="12" cy="12" r="10" fill="none" stroke="black" stroke-width="2"/>)"},
        {"circle.fill", R"(<circle cx="12" cy="12" r="11" fill="black"/>)"},
        {"smallcircle.filled.circle",
         R"(<circle cx="12" cy="12" r="10" fill="none" stroke="black" stroke-width="2"/><circle cx="12" cy="12" r="4" fill="black"/>)"},
        {"record.circle",
         R"(<circle cx="12" cy="12" r="10" fill="none" stroke="black" stroke-width="2"/><circle cx="12" cy="12" r="6" fill="black"/>)"},
        {"square.fill", R"(<rect x="2" y="2" width="20" height="20" rx="3" fill="black"/>)"},
        {"stop.fill", R"(<rect x="4" y="4" width="16" height="16" rx="2" fill="black"/>)"},
        {"pause.fill", R"(<rect x="5" y="3" width="5" height="18" fill="black"/><rect x="14" y="3" width="5" height="18" fill="black"/>)"},
        {"play.fill", R"(<path d="M6 3 L21 12 L6 21 Z" fill="black"/>)"},
        {"star.fill", R"(<path d="M12 1 L15 9 L23 9 L17 14 L19 22 L12 17 L5 22 L7 14 L1 9 L9 9 Z" fill="black"/>)"},
        {"mic.fill", R"(<rect x="8" y="1" width="8" height="14" rx="4" fill="black"/><path d="M4 11 a8 8 0 0 0 16 0" fill="none" stroke="black" stroke-width="2"/><rect x="11" y="19" width="2" height="4" fill="black"/>)"},
        {"video.fill", R"(<rect x="1" y="6" width="15" height="12" rx="2" fill="black"/><path d="M17 10 L23 6 L23 18 L17 14 Z" fill="black"/>)"},
        {"display", R"(<rect x="1" y="3" width="22" height="14" rx="1" fill="none" stroke="black" stroke-width="2"/><rect x="8" y="19" width="8" height="2" fill="black"/>)"},
        {"xmark", R"(<path d="M4 4 L20 20 M20 4 L4 20" stroke="black" stroke-width="3"/>)"},
        {"checkmark", R"(<path d="M3 12 L9 18 L21 5" fill="none" stroke="black" stroke-width="3"/>)"},
    };
    return symbols;
}

QImage renderSvg(const QByteArray& svg, int size) {
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

}  // namespace

std::optional<QImage> ImageOps::imageNamed(const std::string& name, const Bundle& bundle) {
    auto path = bundle.pathForResource(name);
    if (!path) return std::nullopt;
    QImage image(QString::fromStdString(*path));
    if (image.isNull()) return std::nullopt;
    return image;
}

QImage ImageOps::imageNamed(const std::string& name, const Bundle& bundle, const QImage& defaultImage) {
    return imageNamed(name, bundle).value_or(defaultImage);
}

std::vector<std::string> ImageOps::builtInSymbolNames() {
    std::vector<std::string> names;
    for (const auto& [name, body] : symbolSet()) names.push_back(name);
    return names;
}

std::optional<QImage> ImageOps::sfSymbol(const std::string& symbolName, std::optional<int> pointSizeHint,
                                         std::optional<QColor> tinted) {
    if (pointSizeHint && *pointSizeHint < 1) {
        QTR_LOG_WARNING(Shared2::app(), "failed to get an image resized to pointSize: {}", *pointSizeHint);
        return std::nullopt;
    }
    const int size = pointSizeHint.value_or(32);
    QImage image;
    if (auto it = symbolSet().find(symbolName); it != symbolSet().end()) {
        const QByteArray svg = QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") +
                               it->second + "</svg>";
        image = renderSvg(svg, size);
    } else if (QIcon icon = QIcon::fromTheme(QString::fromStdString(symbolName)); !icon.isNull()) {
        image = icon.pixmap(size, size).toImage();
    }
    if (image.isNull()) {
        QTR_LOG_WARNING(Shared2::app(), "failed to load image: {})", symbolName);
        return std::nullopt;
    }
    if (tinted) return tint(image, *tinted);
    return image;
}

std::optional<QImage> ImageOps::resizedSystemIcon(const QImage& image, int newSize) {
    if (image.isNull() || newSize < 1) return std::nullopt;
    return image.scaled(newSize, newSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage ImageOps::tint(const QImage& image, const QColor& color) {
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRect(QPoint(0, 0), copy.size()), color);
    painter.end();
    return copy;
}

std::optional<QImage> ImageOps::applicationIcon(const std::string& bundleID, std::optional<QSize> size) {
    auto path = Bundle::urlForApplication(bundleID);
    if (!path) {
        QTR_LOG_ERROR(Shared2::general(), "Cannot find path for app with bundle ID: {}", bundleID);
        return std::nullopt;
    }
    const int wanted = size ? std::max(size->width(), size->height()) : 48;
    QImage icon;
    if (auto entry = platform::DesktopEntry::load(*path)) {
        if (auto iconName = entry->value("Icon")) {
            if (auto file = platform::ApplicationDirectory::findIcon(*iconName, wanted)) {
                QImageReader reader(QString::fromStdString(file->string()));
                if (size) reader.setScaledSize(*size);
                icon = reader.read();
            } else if (QIcon themed = QIcon::fromTheme(QString::fromStdString(*iconName)); !themed.isNull()) {
                icon = themed.pixmap(size.value_or(QSize(wanted, wanted))).toImage();
            }
        }
    }
    // An application without a usable icon still has one: the generic executable icon.
    if (icon.isNull()) {
        icon = QImage(size.value_or(QSize(wanted, wanted)), QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(128, 128, 128));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(icon.rect()).adjusted(1, 1, -1, -1), icon.width() / 6.0, icon.height() / 6.0);
    }
    if (size && icon.size() != *size) icon = icon.scaled(*size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return icon;
}

void ImageOps::saveToPath(const QImage& image, const QUrl& path) {
    if (image.isNull()) return;
    if (!path.isLocalFile()) throw FileError(FileError::Code::URLIsNotAFileBasedURL);
    QSaveFile file(path.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) throw Error::error("Cannot write " + path.toLocalFile().toStdString() + ": " + file.errorString().toStdString());
    if (!image.save(&file, "PNG")) {
        file.cancelWriting();
        return;
    }
    if (!file.commit()) throw Error::error("Cannot write " + path.toLocalFile().toStdString() + ": " + file.errorString().toStdString());
}

QColor randomColor() {
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_real_distribution<double> unit(0.0, std::nextafter(1.0, 2.0));
    return QColor::fromRgbF(static_cast<float>(unit(generator)), static_cast<float>(unit(generator)),
                            static_cast<float>(unit(generator)), 1.0f);
}

}  // namespace qtr
