#include "platform/layertree/ConstraintLayout.h"

#include <optional>

namespace qtr::platform {

double attributeValue(const Rect& rect, ConstraintAttribute attribute) {
    switch (attribute) {
    case ConstraintAttribute::minX: return rect.minX();
    case ConstraintAttribute::midX: return rect.midX();
    case ConstraintAttribute::maxX: return rect.maxX();
    case ConstraintAttribute::width: return rect.width();
    case ConstraintAttribute::minY: return rect.minY();
    case ConstraintAttribute::midY: return rect.midY();
    case ConstraintAttribute::maxY: return rect.maxY();
    case ConstraintAttribute::height: return rect.height();
    }
    return 0;
}

namespace {

struct Axis {
    std::optional<double> min, mid, max, size;
};

// The axis's origin and size after its constraints.
std::pair<double, double> resolve(const Axis& a, double origin, double size) {
    if (a.size) size = *a.size;
    else if (a.min && a.max) size = *a.max - *a.min;
    else if (a.min && a.mid) size = 2 * (*a.mid - *a.min);
    else if (a.mid && a.max) size = 2 * (*a.max - *a.mid);
    if (a.min) origin = *a.min;
    else if (a.mid) origin = *a.mid - size * 0.5;
    else if (a.max) origin = *a.max - size;
    return {origin, size};
}

}  // namespace

Rect applyConstraints(Rect current, const std::vector<std::pair<ConstraintAttribute, double>>& values) {
    Axis x, y;
    for (const auto& [attribute, value] : values) {
        switch (attribute) {
        case ConstraintAttribute::minX: x.min = value; break;
        case ConstraintAttribute::midX: x.mid = value; break;
        case ConstraintAttribute::maxX: x.max = value; break;
        case ConstraintAttribute::width: x.size = value; break;
        case ConstraintAttribute::minY: y.min = value; break;
        case ConstraintAttribute::midY: y.mid = value; break;
        case ConstraintAttribute::maxY: y.max = value; break;
        case ConstraintAttribute::height: y.size = value; break;
        }
    }
    const Rect r = current.standardized();
    const auto [ox, w] = resolve(x, r.minX(), r.width());
    const auto [oy, h] = resolve(y, r.minY(), r.height());
    return Rect(ox, oy, w, h);
}

Size ConstraintLayoutManager::preferredSize(Layer& layer) { return layer.bounds().size; }

void ConstraintLayoutManager::layoutSublayers(Layer& layer) {
    const Rect own = layer.bounds();
    for (const auto& sub : layer.sublayers()) {
        const auto constraints = sub->constraints();
        if (constraints.empty()) continue;
        std::vector<std::pair<ConstraintAttribute, double>> values;
        for (const auto& c : constraints) {
            std::optional<Rect> source;
            if (c.sourceName == "superlayer") source = own;
            else if (auto sibling = layer.sublayerNamed(c.sourceName); sibling && sibling != sub) source = sibling->frame();
            if (!source) continue;
            values.emplace_back(c.attribute, attributeValue(*source, c.sourceAttribute) * c.scale + c.offset);
        }
        if (!values.empty()) sub->setFrame(applyConstraints(sub->frame(), values));
    }
}

void constrainToSuperlayer(Layer& layer, double offset) {
    std::vector<LayoutConstraint> constraints;
    for (auto a : {ConstraintAttribute::minY, ConstraintAttribute::minX, ConstraintAttribute::width,
                   ConstraintAttribute::height})
        constraints.push_back(LayoutConstraint{a, "superlayer", a, 1, offset});
    layer.setConstraints(std::move(constraints));
}

}  // namespace qtr::platform
