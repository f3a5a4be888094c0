#include "Dovovo6/Windows/MainWindow/MainWindowFrame.h"

#include <algorithm>
#include <cmath>

#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
// Wider than any screen: a stored width beyond it is not a width a person dragged to.
constexpr int kWidestColumn = 100000;
}  // namespace

QRect mainWindowFirstFrame(const QRect& available) {
    const int width = std::min(available.width(), std::max(1100, available.width() * 3 / 4));
    const int height = std::min(available.height(), std::max(700, available.height() * 4 / 5));
    QRect frame(0, 0, width, height);
    frame.moveCenter(available.center());
    return frame;
}

std::optional<int> keptPropertiesColumnWidth(const qtr::UserDefaults& defaults) {
    const auto value = defaults.object(kPropertiesColumnWidthKey);
    if (!value || !value->is_number()) return std::nullopt;
    const double width = value->get<double>();
    if (!std::isfinite(width) || width != std::floor(width) || width <= 0 || width > kWidestColumn) return std::nullopt;
    return std::max(kPropertiesColumnLeastWidth, static_cast<int>(width));
}

void keepPropertiesColumnWidth(qtr::UserDefaults& defaults, int width) {
    defaults.set(kPropertiesColumnWidthKey, std::max(kPropertiesColumnLeastWidth, width));
}

}  // namespace dovovo
