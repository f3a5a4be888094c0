// The colour the layer list tints a screen-capture layer's icon with, by what it captures:
// windows cyan, applications green, screen areas yellow; a whole display keeps the icon's
// own colour. The colours are fixed sRGB values, the same on every desktop theme.
#pragma once

#include <optional>

#include <QColor>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRVideo2/Capture2/ScreenCaptureKind.h"

namespace dovovo {

DOVOVO6_EXPORT std::optional<QColor> iconTint(qtr::ScreenCaptureKind kind);

}  // namespace dovovo
