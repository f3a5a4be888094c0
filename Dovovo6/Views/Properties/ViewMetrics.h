// The layout values panel headers and settings views share, so their rows line up across
// panels (device-independent pixels).
#pragma once

#include <QFont>
#include <QLayout>
#include <QWidget>

namespace dovovo::metrics {

constexpr int standardInset = 12;           // leading and trailing padding of a header row
constexpr QFont::Weight headerFontWeight = QFont::Bold;
constexpr int headerStackSpacing = 0;       // between the rows of a properties header
constexpr int compactItemSpacing = 4;
constexpr int headingToControlSpacing = 2;  // between a slider's heading and the slider
constexpr int standardControlWidth = 300;   // a recording-options control
constexpr int headerRowBottom = 2;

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
