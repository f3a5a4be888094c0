#include "Dovovo6/Views/Extensions/ElidingToolButton.h"

#include <algorithm>

#include <QHelpEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolTip>

#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

ElidingToolButton::ElidingToolButton(QWidget* parent) : QToolButton(parent) {}

int ElidingToolButton::textWidth(const QString& text) const {
    // As the tool button measures its text for its own hint.
    return fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

int ElidingToolButton::naturalWidth() const { return QToolButton::sizeHint().width(); }

int ElidingToolButton::chromeWidth() const { return std::max(0, naturalWidth() - textWidth(text())); }

int ElidingToolButton::leastWidth() const {
    return chromeWidth() + std::min(textWidth(text()), fontMetrics().horizontalAdvance(QStringLiteral("Mmm\u2026")));
}

QString ElidingToolButton::shownText() const {
    const int room = width() - chromeWidth();
    if (textWidth(text()) <= room) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0), Qt::TextShowMnemonic);
}

// A tooltip takes no mnemonics: an escaped "&&" in the text is named as the "&" it shows.
QString ElidingToolButton::shownToolTip() const {
    return shownText() == text() ? toolTip() : qtr::kit::shownAmpersands(text());
}

bool ElidingToolButton::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && shownText() != text()) {
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), shownToolTip(), this);
        return true;
    }
    return QToolButton::event(event);
}

void ElidingToolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

}  // namespace dovovo
