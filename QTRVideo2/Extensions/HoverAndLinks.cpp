#include "QTRVideo2/Extensions/HoverAndLinks.h"

#include <cctype>

#include <QEvent>

namespace qtr {

MouseInsideModifier::MouseInsideModifier(QWidget* widget, std::function<void(bool)> mouseIsInside)
    : QObject(widget), mouseIsInside_(std::move(mouseIsInside)) {
    widget->installEventFilter(this);
}

bool MouseInsideModifier::eventFilter(QObject*, QEvent* event) {
    if (!mouseIsInside_) return false;
    if (event->type() == QEvent::Enter) mouseIsInside_(true);
    if (event->type() == QEvent::Leave) mouseIsInside_(false);
    return false;
}

QWidget* whenHovered(QWidget* widget, std::function<void(bool)> mouseIsInside) {
    if (widget) new MouseInsideModifier(widget, std::move(mouseIsInside));
    return widget;
}

bool isWebAddress(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = address.substr(0, colon);
    // A scheme is a letter followed by letters, digits, "+", "-" or ".".
    if (scheme.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") !=
            std::string::npos ||
        !std::isalpha(static_cast<unsigned char>(scheme[0]))) {
        return false;
    }
    return scheme == "http" || scheme == "https";
}

bool isWebAddress(const QUrl& url) { return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"); }

}  // namespace qtr
