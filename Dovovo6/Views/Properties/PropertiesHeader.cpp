#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "QTRShared2/Views/Kit/Look.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace dovovo {

PropertiesHeader::PropertiesHeader(const QString& header, QWidget* lhs, QWidget* rhs, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* padded = new QWidget(this);
    auto* paddedLayout = new QVBoxLayout(padded);
    metrics::applyHeaderRowPadding(paddedLayout);
    paddedLayout->setSpacing(metrics::headerStackSpacing);
    row_ = new QWidget(padded);
    row_->setObjectName("headerRow");
    row_->setFixedHeight(kRowHeight);
    auto* rowLayout = new QHBoxLayout(row_);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    if (lhs) rowLayout->addWidget(lhs, 0, Qt::AlignVCenter);
    title_ = new QLabel(header, row_);
    title_->setTextFormat(Qt::PlainText);
    metrics::applyHeaderTitleWeight(title_);
    rowLayout->addWidget(title_, 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    if (rhs) rowLayout->addWidget(rhs, 0, Qt::AlignVCenter);
    paddedLayout->addWidget(row_);
    outer->addWidget(padded);

    auto* divider = qtr::kit::divider(this);
    divider->setObjectName("headerDivider");
    outer->addWidget(divider);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

}  // namespace dovovo
