#include "Dovovo6/Panels/InfoPill.h"

#include <QHBoxLayout>
#include <QPainter>

#include "Dovovo6/Settings/PreferenceControls.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

InfoPill::InfoPill(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    setObjectName("infoPill");
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* pill = new QWidget(this);
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 4, 4, 4);
    auto* icon = new QLabel(pill);
    icon->setPixmap(QPixmap::fromImage(qtr::SymbolRegistry::shared().image(options_.symbol, 16, options_.foreground)));
    row->addWidget(icon);
    label_ = new QLabel(options_.text, pill);
    label_->setWordWrap(false);
    QPalette p = label_->palette();
    p.setColor(QPalette::WindowText, options_.foreground);
    label_->setPalette(p);
    row->addWidget(label_, 1);
    close_ = new QToolButton(pill);
    close_->setAutoRaise(true);
    close_->setAccessibleName("Close");
    close_->setIcon(QIcon(QPixmap::fromImage(qtr::SymbolRegistry::shared().image("xmark", 12, QColor(0, 0, 0, 178)))));
    row->addWidget(close_);
    if (options_.alignment & Qt::AlignHCenter) outer->addStretch(1);
    outer->addWidget(pill, 0);
    if (options_.alignment & (Qt::AlignHCenter | Qt::AlignLeft)) outer->addStretch(1);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (options_.closeAction) options_.closeAction();
        if (options_.preferences && options_.hiddenBy) options_.preferences->setValue(*options_.hiddenBy, true);
    });
    if (options_.preferences && options_.hiddenBy)
        settings::followPreference<bool>(this, *options_.preferences, *options_.hiddenBy,
                                         [this] {
                                             if (!wanted()) hide();
                                             else if (parentWidget()) show();
                                         });
}

bool InfoPill::wanted() const {
    if (!options_.preferences || !options_.hiddenBy) return true;
    return !options_.preferences->value(*options_.hiddenBy);
}

void InfoPill::paintEvent(QPaintEvent*) {
    if (auto* pill = layout()->itemAt(options_.alignment & Qt::AlignHCenter ? 1 : 0)->widget()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(options_.background);
        const QRectF r = pill->geometry();
        painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }
}

}  // namespace dovovo
