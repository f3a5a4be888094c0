// The machine's hardware serial number, read once successfully and then cached; trimmed
// of surrounding white space. Nothing when the system does not give it (on Linux the
// DMI serial is readable by root only).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct QTR_SHARED2_EXPORT Serial {
    static std::optional<std::string> serialNumber();
    // Tests: where the raw text comes from (nullptr restores the DMI reader).
    static void setSourceForTesting(std::function<std::optional<std::string>()> source);
};

}  // namespace qtr
