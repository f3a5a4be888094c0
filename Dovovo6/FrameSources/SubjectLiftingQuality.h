// The quality of person masking: the segmentation asks for the most accurate level at
// `high` and the fastest at `fast`.
#pragma once

namespace dovovo {

enum class SubjectLiftingQuality { fast = 0, balanced = 1, high = 2 };

}  // namespace dovovo
