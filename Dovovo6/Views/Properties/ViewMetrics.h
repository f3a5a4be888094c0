// The layout values panel headers and settings views share, so their rows line up across
// panels (device-independent pixels).
#pragma once

#include <QFont>
#include <QLayout>
#include <QMargins>
#include <QVBoxLayout>
#include <QWidget>

namespace dovovo::metrics {

constexpr int standardInset = 12;           // leading and trailing padding of a header row
constexpr QFont::Weight headerFontWeight = QFont::Bold;
constexpr int headerStackSpacing = 0;       // between the rows of a properties header
constexpr int compactItemSpacing = 4;
constexpr int headingToControlSpacing = 2;  // between a slider's heading and the slider
constexpr int standardControlWidth = 300;   // a recording-options control
constexpr int headerRowBottom = 2;
constexpr int sectionVerticalPadding = 4;   // above and below an inspector section's rows

// An inspector section's padding: the standard inset either side (the header rows' inset, so
// every section's rows start on one line with the headers), 4 above and below.
inline QMargins sectionPadding() {
    return {standardInset, sectionVerticalPadding, standardInset, sectionVerticalPadding};
}

// A section that can be hidden whole: `view` holds only `body`, edge to edge, and `body`'s
// column, returned, has the section padding.
inline QVBoxLayout* sectionBody(QWidget* view, QWidget*& body) {
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    body = new QWidget(view);
    outer->addWidget(body);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(sectionPadding());
    return column;
}

// The header title's weight.
inline void applyHeaderTitleWeight(QWidget* w) {
    QFont f = w->font();
    f.setWeight(headerFontWeight);
    w->setFont(f);
}
// The header row's padding: 0 above, the standard inset either side, 2 below.
inline void applyHeaderRowPadding(QLayout* layout) {
    layout->setContentsMargins(standardInset, 0, standardInset, headerRowBottom);
}

}  // namespace dovovo::metrics
