#include "QTRShared2/Utils/BSDProcUtils.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace qtr {

bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned char c = at(i);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((at(i + k) & 0xC0) != 0x80) return false;
            code = (code << 6) | (at(i + k) & 0x3F);
        }
        static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> BSDProcUtils::machineBrandString(const std::filesystem::path& procRoot) {
    // The kernel query answers into a 255-byte buffer; a longer answer fails the query.
    static constexpr std::size_t bufferSize = 255;
    std::ifstream in(procRoot / "cpuinfo", std::ios::binary);
    if (!in) return std::string();
    std::string line;
    std::optional<std::string> found;
    int foundRank = 99;
    static constexpr std::string_view keys[] = {"model name", "Model", "Hardware", "Processor"};
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        for (int rank = 0; rank < 4; ++rank) {
            if (key != keys[rank] || rank >= foundRank) continue;
            std::string value = line.substr(colon + 1);
            const auto first = value.find_first_not_of(" \t");
            value = first == std::string::npos ? std::string() : value.substr(first);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            found = value;
            foundRank = rank;
        }
    }
    if (!found || found->size() > bufferSize) return std::string();
    if (!isValidUTF8(*found)) return std::nullopt;
    return found;
}

}  // namespace qtr
