// A published frame: the texture and the moment it belongs to (seconds on the host clock,
// set by the producer). Two wrappers are equal, and hash alike, when their timestamps are,
// whatever their textures.
#pragma once

#include <cstddef>
#include <functional>

#include "QTRVideo2/Metal/MetalTexture.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

struct QTR_VIDEO2_EXPORT MetalTextureWrapper {
    double timestamp = 0;     // seconds on the host clock
    MetalTextureRef texture;  // may be empty ("let nil textures through")

    // No texture, stamped with the host time of its first use (kept for the process, unless
    // assigned).
    static MetalTextureWrapper& empty();

    friend bool operator==(const MetalTextureWrapper& a, const MetalTextureWrapper& b) { return a.timestamp == b.timestamp; }
    std::size_t hashValue() const { return std::hash<double>{}(timestamp == 0 ? 0.0 : timestamp); }
};

}  // namespace qtr

template <>
struct std::hash<qtr::MetalTextureWrapper> {
    std::size_t operator()(const qtr::MetalTextureWrapper& w) const { return w.hashValue(); }
};
