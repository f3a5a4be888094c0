// Checks on text bytes from outside (procfs, log messages, device names).
#pragma once

#include <string_view>

namespace qtr {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUTF8(std::string_view bytes);

}  // namespace qtr
