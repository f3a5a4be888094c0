#include "Dovovo6/Views/Properties/InfoPill.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "Dovovo6/Views/Settings/PreferenceControls.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

namespace {
// A wrapping label that asks for the width of its text on one line, so it wraps only when
// the pill is narrower than that (a plain wrapping label asks for a narrow column).
class PillText final : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override {
        const QSize wrapped = QLabel::sizeHint();
        const int oneLine = fontMetrics().horizontalAdvance(text()) + 2 * margin() + 2;
        return {std::max(wrapped.width(), oneLine), wrapped.height()};
    }
};
}  // namespace

InfoPill::InfoPill(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    setObjectName("infoPill");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, options_.foreground);
    palette.setColor(QPalette::ButtonText, options_.foreground);
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    // The label: symbol and text, stretched over the width, placed by the alignment.
    auto* labelBox = new QWidget(this);
    auto* labelRow = new QHBoxLayout(labelBox);
    labelRow->setContentsMargins(4, 4, 4, 4);
    auto* icon = new QLabel(labelBox);
    icon->setPixmap(QPixmap::fromImage(qtr::SymbolRegistry::shared().image(options_.symbol, 16, options_.foreground)));
    icon->setAlignment(Qt::AlignTop);
    label_ = new PillText(options_.text, labelBox);
    label_->setWordWrap(true);
    label_->setPalette(palette);
    const bool leading = (options_.alignment & Qt::AlignLeft) != 0;
    const bool trailingEdge = (options_.alignment & Qt::AlignRight) != 0;
    if (!leading) labelRow->addStretch(1);
    labelRow->addWidget(icon, 0, Qt::AlignVCenter);
    labelRow->addWidget(label_, 0);
    if (!trailingEdge) labelRow->addStretch(1);
    row->addWidget(labelBox, 1);

    const bool tied = options_.preferences && options_.hiddenBy;
    if (tied) {
        close_ = new QToolButton(this);
        close_->setAutoRaise(true);
        close_->setAccessibleName("Close");
        close_->setContentsMargins(0, 0, 5, 0);
        close_->installEventFilter(this);
        setCloseHovered(false);
        row->addWidget(close_, 0, Qt::AlignVCenter);
        row->addSpacing(5);
        connect(close_, &QToolButton::clicked, this, [this] {
            if (options_.closeAction) options_.closeAction();
            options_.preferences->setValue(*options_.hiddenBy, true);
        });
    }
    if (options_.trailing) {
        trailing_ = options_.trailing(this);
        if (trailing_) row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    if (tied)
        settings::followPreference<bool>(this, *options_.preferences, *options_.hiddenBy, [this] {
            // Re-read rather than trust the notification's value.
            if (!wanted()) hide();
            else if (parentWidget()) show();
        });
}

void InfoPill::setCloseHovered(bool hovered) {
    if (!close_) return;
    const QColor mark(0, 0, 0, hovered ? 255 : 178);
    close_->setIcon(QIcon(QPixmap::fromImage(qtr::SymbolRegistry::shared().image("xmark", 12, mark))));
}

bool InfoPill::eventFilter(QObject* watched, QEvent* event) {
    if (watched == close_) {
        if (event->type() == QEvent::Enter) setCloseHovered(true);
        else if (event->type() == QEvent::Leave) setCloseHovered(false);
    }
    return QWidget::eventFilter(watched, event);
}

bool InfoPill::wanted() const {
    if (!options_.preferences || !options_.hiddenBy) return true;
    return !options_.preferences->value(*options_.hiddenBy);
}

void InfoPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(options_.background);
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
}

}  // namespace dovovo
