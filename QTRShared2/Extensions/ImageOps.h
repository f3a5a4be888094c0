// Picture operations: bundle images, system symbols, tinting, application icons and PNG
// output. Pictures are QImages; a missing picture is an absent value.
#pragma once

#include <optional>
#include <string>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QUrl>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class Bundle;

struct QTR_SHARED2_EXPORT ImageOps {
    // The bundle's image resource of that full name.
    static std::optional<QImage> imageNamed(const std::string& name, const Bundle& bundle);
    static QImage imageNamed(const std::string& name, const Bundle& bundle, const QImage& defaultImage);

    // The symbol of that name ("circle.fill", "record.circle", ...) drawn in black on a
    // transparent square of `pointSizeHint` pixels (32 when not given), tinted when a
    // colour is given. Names come from our own symbol set, then the icon theme. Absent,
    // with one warning on the app logger, when no symbol has that name.
    static std::optional<QImage> sfSymbol(const std::string& symbolName, std::optional<int> pointSizeHint,
                                          std::optional<QColor> tinted);
    // The names of our own symbol set.
    static std::vector<std::string> builtInSymbolNames();

    // A copy of the image scaled to a square of `newSize` pixels; absent for a null image
    // or a size below 1.
    static std::optional<QImage> resizedSystemIcon(const QImage& image, int newSize);

    // A copy in which every pixel keeps its alpha and takes the colour (source-atop); the
    // image itself is not changed.
    static QImage tint(const QImage& image, const QColor& color);

    // The icon of the installed application with that desktop-file id at the size (the
    // icon's own size when none is given); absent, with one error line on the general
    // logger, when no application has that id.
    static std::optional<QImage> applicationIcon(const std::string& bundleID, std::optional<QSize> size);

    // Writes the image as PNG to the file URL atomically. Throws Error when the write
    // fails; writes nothing and raises nothing for a null image.
    static void saveToPath(const QImage& image, const QUrl& path);
};

// A random opaque sRGB colour; each channel uniform over 0...1.
QTR_SHARED2_EXPORT QColor randomColor();

}  // namespace qtr
