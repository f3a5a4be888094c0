// The layout manager that applies constraints (LayoutConstraint.h), and the shorthand that
// ties a layer to its superlayer:
//
//   parent->setLayoutManager(std::make_shared<ConstraintLayoutManager>());
//   constrainToSuperlayer(*child, 10);   // the child follows the parent's bounds, moved by 10
//   parent->layoutIfNeeded();
#pragma once

#include "platform/layertree/Layer.h"
#include "platform/layertree/LayoutConstraint.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

// Sets each sublayer's frame from its constraints, in sublayer order; a constraint whose
// source names no sibling (nor "superlayer") is skipped. Main thread, as layout is.
class QTR_PLATFORM_LAYERTREE_EXPORT ConstraintLayoutManager : public LayoutManager {
public:
    Size preferredSize(Layer& layer) override;
    void layoutSublayers(Layer& layer) override;
};

// Replaces the layer's constraints with four tied to the layer named "superlayer", each
// attribute to the same attribute plus `offset`, in this order: minimum y, minimum x,
// width, height.
QTR_PLATFORM_LAYERTREE_EXPORT void constrainToSuperlayer(Layer& layer, double offset);

}  // namespace qtr::platform
