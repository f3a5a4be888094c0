// The identity a monitor reports in its EDID block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::platform {

struct QTR_SHARED2_EXPORT EdidIdentity {
    std::uint32_t vendorNumber = 0;  // the three-letter manufacturer id as its 16-bit code
    std::uint32_t modelNumber = 0;   // the product code
    std::uint32_t serialNumber = 0;  // the 32-bit serial number
    std::string name;                // the monitor name descriptor, when there is one
    std::string serialText;          // the serial number descriptor, when there is one
    bool valid = false;
};

// Reads the base block. Missing, short, misheadered or checksum-failing data gives an
// identity of zeros and empty texts with `valid` false.
EdidIdentity parseEdid(const std::vector<std::uint8_t>& bytes);

// "ABC" from a vendor number; empty for 0.
std::string vendorLetters(std::uint32_t vendorNumber);

}  // namespace qtr::platform
