// The machine's hardware serial number, as the known-machine tests read it.
#pragma once

#include <optional>
#include <string>

namespace qtr {
std::optional<std::string> machineSerialNumber();
}
