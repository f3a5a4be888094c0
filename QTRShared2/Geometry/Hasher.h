// A small deterministic hasher for value types: values are fed in order and mixed into one
// 64-bit state. A fresh hasher with seed 0 gives the same result in every process; the
// process-seeded form changes between runs.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT Hasher {
public:
    explicit Hasher(std::uint64_t seed = 0) : state_(seed ^ 0x9e3779b97f4a7c15ull) {}
    // A hasher whose seed is fixed once per process.
    static Hasher processSeeded();

    void combine(std::uint64_t value) {
        state_ ^= mix(value + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2));
        ++count_;
    }
    void combine(std::int64_t value) { combine(static_cast<std::uint64_t>(value)); }
    void combine(bool value) { combine(static_cast<std::uint64_t>(value ? 1 : 0)); }
    // Floating-point values are combined as their bit pattern, with −0 folded to +0 and
    // every NaN folded to one pattern, so that equal-looking values hash alike.
    void combine(double value) {
        if (value == 0) value = 0.0;
        if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
        combine(std::bit_cast<std::uint64_t>(value));
    }
    void combine(std::string_view text) {
        std::uint64_t h = 0xcbf29ce484222325ull;
        for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ull;
        combine(h);
        combine(static_cast<std::uint64_t>(text.size()));
    }

    std::int64_t finalize() const { return static_cast<std::int64_t>(mix(state_ ^ count_)); }

private:
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
    std::uint64_t count_ = 0;
};

}  // namespace qtr
