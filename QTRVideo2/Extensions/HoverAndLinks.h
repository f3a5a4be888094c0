// Two conveniences for views and links: hearing the pointer enter and leave a widget, and
// telling a web address from other addresses.
//
//   qtr::whenHovered(button, [button](bool inside) { button->setFlat(!inside); });
#pragma once

#include <functional>
#include <string>

#include <QObject>
#include <QUrl>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Calls `mouseIsInside` with true when the pointer enters the widget, false when it
// leaves. Lives as the widget's child (ends with it).
class QTR_VIDEO2_EXPORT MouseInsideModifier final : public QObject {
public:
    MouseInsideModifier(QWidget* widget, std::function<void(bool)> mouseIsInside);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(bool)> mouseIsInside_;
};

// The widget itself, with a MouseInsideModifier for `mouseIsInside`.
QTR_VIDEO2_EXPORT QWidget* whenHovered(QWidget* widget, std::function<void(bool)> mouseIsInside);

// True when the address's scheme is exactly "http" or "https" (case matters: "HTTPS:" is
// not one); false without a scheme.
QTR_VIDEO2_EXPORT bool isWebAddress(const std::string& address);
// The same for a parsed address. QUrl has already lower-cased its scheme.
QTR_VIDEO2_EXPORT bool isWebAddress(const QUrl& url);

}  // namespace qtr
