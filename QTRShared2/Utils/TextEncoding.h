// Checks on text bytes from outside (procfs, log messages, device names).
#pragma once

#include <string_view>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
QTR_SHARED2_EXPORT bool isValidUTF8(std::string_view bytes);

}  // namespace qtr
