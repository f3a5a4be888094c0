// The quality of person masking: the segmentation asks for the most accurate level at
// `high` and the fastest at `fast`. Stored in a layer as its raw value in decimal text
// ("subjectLiftQuality"; see appearance::subjectLiftQuality for the reading rule).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace dovovo {

enum class SubjectLiftingQuality : std::uint64_t { fast = 0, balanced = 1, high = 2 };

inline constexpr std::array<SubjectLiftingQuality, 3> allSubjectLiftingQualities{
    SubjectLiftingQuality::fast, SubjectLiftingQuality::balanced, SubjectLiftingQuality::high};

inline std::optional<SubjectLiftingQuality> subjectLiftingQualityFromRaw(std::uint64_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<SubjectLiftingQuality>(raw);
}

inline std::uint64_t rawValue(SubjectLiftingQuality q) { return static_cast<std::uint64_t>(q); }

// "Fast", "Balanced", "High Quality".
inline std::string description(SubjectLiftingQuality q) {
    switch (q) {
        case SubjectLiftingQuality::fast: return "Fast";
        case SubjectLiftingQuality::balanced: return "Balanced";
        case SubjectLiftingQuality::high: return "High Quality";
    }
    return "Fast";
}

// The segmentation level: 0 the most accurate, 2 the fastest.
inline int segmentationLevel(SubjectLiftingQuality q) { return 2 - static_cast<int>(rawValue(q)); }

}  // namespace dovovo
