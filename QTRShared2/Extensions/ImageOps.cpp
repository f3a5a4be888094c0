#include "QTRShared2/Extensions/ImageOps.h"

#include <map>
#include <random>

#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QSaveFile>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "platform/desktop/DesktopEntry.h"

namespace qtr {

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

std::vector<std::string> ImageOps::builtInSymbolNames() { return SymbolRegistry::shared().names(); }

std::optional<QImage> ImageOps::sfSymbol(const std::string& symbolName, std::optional<int> pointSizeHint,
                                         std::optional<QColor> tinted) {
    if (pointSizeHint && *pointSizeHint < 1) {
        QTR_LOG_WARNING(Shared2::app(), "failed to get an image resized to pointSize: {}", *pointSizeHint);
        return std::nullopt;
    }
    const int size = pointSizeHint.value_or(32);
    QImage image;
    if (const auto& symbols = SymbolRegistry::shared(); !symbols.isPlaceholder(symbolName)) {
        image = symbols.image(symbolName, size, Qt::black);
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
