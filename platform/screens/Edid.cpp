#include "platform/screens/Edid.h"

#include <numeric>

namespace qtr::platform {

namespace {

// Descriptor text: up to 13 bytes, ended by a line feed, padded with spaces.
std::string descriptorText(const std::uint8_t* bytes) {
    std::string text;
    for (int i = 0; i < 13; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\n' || c == '\0') break;
        // Only printable ASCII is meaningful in these fields.
        text.push_back(bytes[i] >= 0x20 && bytes[i] < 0x7F ? c : '?');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

// Exported where it is defined (its tests call it).
QTR_SHARED2_EXPORT EdidIdentity parseEdid(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EdidIdentity identity;
    if (bytes.size() < 128) return identity;
    for (int i = 0; i < 8; ++i) {
        if (bytes[i] != header[i]) return identity;
    }
    const unsigned sum = std::accumulate(bytes.begin(), bytes.begin() + 128, 0u);
    if ((sum & 0xFF) != 0) return identity;
    identity.vendorNumber = (static_cast<std::uint32_t>(bytes[8]) << 8) | bytes[9];
    identity.modelNumber = static_cast<std::uint32_t>(bytes[10]) | (static_cast<std::uint32_t>(bytes[11]) << 8);
    identity.serialNumber = static_cast<std::uint32_t>(bytes[12]) | (static_cast<std::uint32_t>(bytes[13]) << 8) |
                            (static_cast<std::uint32_t>(bytes[14]) << 16) | (static_cast<std::uint32_t>(bytes[15]) << 24);
    // Four 18-byte descriptors from byte 54; display descriptors start with 00 00 00 tag.
    for (int d = 0; d < 4; ++d) {
        const std::uint8_t* descriptor = bytes.data() + 54 + d * 18;
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        if (descriptor[3] == 0xFC && identity.name.empty()) identity.name = descriptorText(descriptor + 5);
        if (descriptor[3] == 0xFF && identity.serialText.empty()) identity.serialText = descriptorText(descriptor + 5);
    }
    identity.valid = true;
    return identity;
}

QTR_SHARED2_EXPORT std::string vendorLetters(std::uint32_t vendorNumber) {
    if (vendorNumber == 0) return {};
    std::string letters;
    for (int shift : {10, 5, 0}) letters.push_back(static_cast<char>('A' - 1 + ((vendorNumber >> shift) & 0x1F)));
    return letters;
}

}  // namespace qtr::platform
