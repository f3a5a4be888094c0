#include "platform/media/TiffWriter.h"

namespace qtr::platform {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> encodeTiff(const PixelBuffer& buffer) {
    std::vector<std::uint8_t> out;
    if (buffer.format() != PixelFormat::bgra8) return out;
    const auto w = static_cast<std::uint32_t>(buffer.width()), h = static_cast<std::uint32_t>(buffer.height());
    const std::uint32_t pixelBytes = w * h * 4;
    const std::uint32_t bitsOffset = 8 + pixelBytes;       // four SHORTs: 8 bits per sample
    const std::uint32_t ifdOffset = bitsOffset + 8;
    out.reserve(ifdOffset + 2 + 11 * 12 + 4);
    out.insert(out.end(), {'I', 'I', 42, 0});
    put32(out, ifdOffset);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = buffer.data() + static_cast<std::size_t>(y) * buffer.stride();
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::uint8_t* p = row + x * 4;
            out.insert(out.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    for (int i = 0; i < 4; ++i) put16(out, 8);
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, w},         {257, 4, 1, h},          {258, 3, 4, bitsOffset}, {259, 3, 1, 1},
        {262, 3, 1, 2},         {273, 4, 1, 8},          {277, 3, 1, 4},          {278, 4, 1, h},
        {279, 4, 1, pixelBytes}, {284, 3, 1, 1},         {338, 3, 1, 1},
    };
    put16(out, static_cast<std::uint16_t>(sizeof entries / sizeof entries[0]));
    for (const auto& e : entries) {
        put16(out, e.tag);
        put16(out, e.type);
        put32(out, e.count);
        if (e.type == 3 && e.count == 1) {
            put16(out, static_cast<std::uint16_t>(e.value));
            put16(out, 0);
        } else {
            put32(out, e.value);
        }
    }
    put32(out, 0);
    return out;
}

}  // namespace qtr::platform
