// A published frame: the texture and the time its render request was taken up. Two
// wrappers are equal when their timestamps are.
#pragma once

#include "QTRVideo2/Metal/MetalTexture.h"

namespace qtr {

struct MetalTextureWrapper {
    double timestamp = 0;     // seconds on the host clock
    MetalTextureRef texture;  // may be empty ("let nil textures through")

    static const MetalTextureWrapper& empty() {
        static const MetalTextureWrapper value{};
        return value;
    }
    friend bool operator==(const MetalTextureWrapper& a, const MetalTextureWrapper& b) { return a.timestamp == b.timestamp; }
};

}  // namespace qtr
