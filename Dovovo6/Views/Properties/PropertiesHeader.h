// The header row of a panel or list: a leading view, a bold title, a flexible gap and a
// trailing view in a 24 px high row inset 12 px on either side and 2 px below, then a
// divider across the full width. Either side view may be null (nothing there).
#pragma once

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"

namespace dovovo {

class DOVOVO6_EXPORT PropertiesHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 24;
    static constexpr int kRowInset = metrics::standardInset;  // leading and trailing inset of rows
    static constexpr int kBottomInset = metrics::headerRowBottom;

    PropertiesHeader(const QString& header, QWidget* lhs, QWidget* rhs, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QWidget* row() const { return row_; }

private:
    QLabel* title_;
    QWidget* row_;
};

}  // namespace dovovo
