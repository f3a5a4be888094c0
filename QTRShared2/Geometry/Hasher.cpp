#include "QTRShared2/Geometry/Hasher.h"

#include <random>

namespace qtr {

Hasher Hasher::processSeeded() {
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    return Hasher(seed);
}

}  // namespace qtr
