// Layers that show the text of text-carrying frames instead of a picture.
#pragma once

#include <string>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT RenderedStreamLayerAcceptingText {
public:
    virtual ~RenderedStreamLayerAcceptingText() = default;
    virtual void setText(const std::string& text) = 0;
};

}  // namespace qtr
