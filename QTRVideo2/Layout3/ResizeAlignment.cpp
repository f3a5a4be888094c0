#include "QTRVideo2/Layout3/ResizeAlignment.h"

#include <iostream>

namespace qtr {

using H = HorizontalAlignment;
using V = VerticalAlignment;

layout::Size Alignment::viewSignsForResizeOffset() const {
    if (vertical == V::top && horizontal == H::leading) return {-1, -1};
    if (vertical == V::top && horizontal == H::center) return {0, -1};
    if (vertical == V::top && horizontal == H::trailing) return {1, -1};
    if (vertical == V::center && horizontal == H::leading) return {-1, 0};
    if (vertical == V::bottom && horizontal == H::leading) return {-1, 1};
    return layout::Size::one();
}

layout::Size Alignment::signsForResizeOffset() const {
    const layout::Size s = viewSignsForResizeOffset();
    return {s.width, -s.height};
}

layout::Size Alignment::translationModifier() const {
    double x = 0;
    double y = 0;
    switch (horizontal) {
        case H::leading: x = 1; break;
        case H::trailing: x = -1; break;
        case H::center: x = 0; break;
    }
    switch (vertical) {
        case V::top: y = 1; break;
        case V::bottom: y = -1; break;
        default: y = 0; break;
    }
    // Baselines combine with no horizontal part in the table: only the eight handles count.
    if (vertical != V::top && vertical != V::bottom && vertical != V::center) return {0, 0};
    return {x, y};
}

layout::Rect Alignment::resize(const layout::Rect& rect, layout::Size delta) const {
    layout::Size sizeAdjust{0, 0};
    layout::Point originAdjust{0, 0};
    if (vertical == V::top) {
        sizeAdjust.height += delta.height;
        originAdjust.y -= delta.height;
    } else if (vertical == V::bottom) {
        sizeAdjust.height += delta.height;
    }
    if (horizontal == H::leading) {
        sizeAdjust.width += delta.width;
    } else if (horizontal == H::trailing) {
        sizeAdjust.width += delta.width;
        originAdjust.x -= delta.width;
    }
    std::cout << "with align: " << explain() << " size adjust: " << layout::defaultText(sizeAdjust)
              << ", origin adjust: " << layout::defaultText(originAdjust) << std::endl;
    return layout::Rect{rect.origin.add(originAdjust),
                        {rect.size.width + sizeAdjust.width, rect.size.height + sizeAdjust.height}};
}

std::string Alignment::explain() const {
    std::string text = "h:";
    switch (horizontal) {
        case H::leading: text += "leading"; break;
        case H::trailing: text += "trailing"; break;
        case H::center: text += "center"; break;
        default: text += "<h?" "?>"; break;
    }
    switch (vertical) {
        case V::top: text += ", v:top"; break;
        case V::bottom: text += ", v:bottom"; break;
        case V::center: text += ", v:center"; break;
        case V::lastTextBaseline: text += ", v:lastTextBaseline"; break;
        case V::firstTextBaseline: text += ", v:firstTextBaseline"; break;
        default: text += ", <v?" "?>"; break;
    }
    return text;
}

}  // namespace qtr
