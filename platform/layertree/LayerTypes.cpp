#include "platform/layertree/LayerTypes.h"

#include <cstring>

#include <QImage>

namespace qtr::platform {

namespace {
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Color> Color::fromHex(std::string_view text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    std::uint8_t v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexDigit(text[i + 1]);
        const int lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return rgba8(v[0], v[1], v[2], v[3]);
}

std::shared_ptr<const LayerImage> LayerImage::adopt(PixelBufferRef pixels) {
    if (!pixels || pixels->format() != PixelFormat::bgra8) return nullptr;
    bool opaque = true;
    for (int y = 0; y < pixels->height() && opaque; ++y) {
        const std::uint8_t* row = pixels->data() + y * pixels->stride();
        for (int x = 0; x < pixels->width(); ++x)
            if (row[x * 4 + 3] != 255) {
                opaque = false;
                break;
            }
    }
    return std::make_shared<const LayerImage>(std::move(pixels), opaque);
}

std::shared_ptr<const LayerImage> LayerImage::copyBGRA(int width, int height, const std::uint8_t* data,
                                                       std::size_t stride) {
    if (!data || stride < static_cast<std::size_t>(width) * 4) return nullptr;
    auto buffer = PixelBuffer::create(width, height, PixelFormat::bgra8);
    if (!buffer) return nullptr;
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer->data() + y * buffer->stride(), data + y * stride, static_cast<std::size_t>(width) * 4);
    buffer->markModified();
    return adopt(std::move(buffer));
}

std::shared_ptr<const LayerImage> LayerImage::load(const std::string& path) {
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return nullptr;
    // Premultiplied ARGB32 is B, G, R, A in memory on little-endian machines.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return copyBGRA(image.width(), image.height(), image.constBits(), static_cast<std::size_t>(image.bytesPerLine()));
}

const PixelBuffer* contentsPixels(const LayerContents& contents) {
    if (const auto* image = std::get_if<LayerImageRef>(&contents)) return *image ? &(*image)->pixels() : nullptr;
    if (const auto* buffer = std::get_if<PixelBufferRef>(&contents)) return buffer->get();
    return nullptr;
}

}  // namespace qtr::platform
