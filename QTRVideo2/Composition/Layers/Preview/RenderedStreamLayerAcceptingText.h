// Layers that show the text of text-carrying frames instead of a picture.
#pragma once

#include <string>

namespace qtr {

class RenderedStreamLayerAcceptingText {
public:
    virtual ~RenderedStreamLayerAcceptingText() = default;
    virtual void setText(const std::string& text) = 0;
};

}  // namespace qtr
