#include "Dovovo6/Rendering/CaptureKindTint.h"

namespace dovovo {

std::optional<QColor> iconTint(qtr::ScreenCaptureKind kind) {
    switch (kind) {
        case qtr::ScreenCaptureKind::singleWindow:
            return QColor::fromRgb(0x1f, 0xb6, 0xd9);
        case qtr::ScreenCaptureKind::entireScreen:
            return std::nullopt;
        case qtr::ScreenCaptureKind::applications:
            return QColor::fromRgb(0x3d, 0xbe, 0x5a);
        case qtr::ScreenCaptureKind::cropRectOnScreen:
            return QColor::fromRgb(0xf5, 0xc5, 0x18);
    }
    return std::nullopt;
}

}  // namespace dovovo
