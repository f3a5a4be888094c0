// How a keypress layer's text is drawn: the font, the fill and outline colours and the
// outline width (negative: outline and fill; positive: outline only; 0: fill only).
#pragma once

#include <QColor>
#include <QFont>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace dovovo {

struct DOVOVO6_EXPORT TextAttributes {
    QFont font;
    QColor foregroundColor;
    QColor strokeColor;
    double strokeWidth = 0;
};

}  // namespace dovovo
