// Values a layer carries besides its geometry: colours, contents, border, shadow.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/layertree/LayerGeometry.h"
#include "platform/layertree/PlatformLayertreeExport.h"
#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

// sRGB with straight (not premultiplied) alpha, components in 0...1.
struct QTR_PLATFORM_LAYERTREE_EXPORT Color {
    float r = 0, g = 0, b = 0, a = 1;

    static Color rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
    }
    // "#rrggbb" or "#rrggbbaa"; nullopt for anything else.
    static std::optional<Color> fromHex(std::string_view text);
    static Color black() { return {0, 0, 0, 1}; }
    static Color white() { return {1, 1, 1, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    friend bool operator==(const Color&, const Color&) = default;
};

// Where contents sit in the bounds when their size differs. "top" is the maximum y (y up).
enum class ContentsGravity {
    center, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight,
    resize, resizeAspect, resizeAspectFill,
};

struct QTR_PLATFORM_LAYERTREE_EXPORT LayerBorder {
    double width = 0;  // drawn inside the bounds, following the corner radius
    Color color = Color::black();
    friend bool operator==(const LayerBorder&, const LayerBorder&) = default;
};

struct QTR_PLATFORM_LAYERTREE_EXPORT LayerShadow {
    Color color = Color::black();
    float opacity = 0;           // 0 draws no shadow
    double radius = 3;           // blur radius in points
    Point offset{0, -3};         // y up: negative y falls below the layer
    friend bool operator==(const LayerShadow&, const LayerShadow&) = default;
};

// A gradient fill over the bounds, drawn above the background colour.
struct QTR_PLATFORM_LAYERTREE_EXPORT LayerGradient {
    enum class Kind { axial, radial };
    Kind kind = Kind::axial;
    std::vector<Color> colors;
    std::vector<double> locations;  // 0...1, one per colour; empty = evenly spread
    // Unit coordinates of the bounds, y up. Axial: from start to end. Radial: centred on the
    // start point, reaching the last colour at the end point's distance per axis.
    Point startPoint{0.5, 0};
    Point endPoint{0.5, 1};
    friend bool operator==(const LayerGradient&, const LayerGradient&) = default;
};

// Text drawn into the bounds, above the gradient, centred vertically.
struct QTR_PLATFORM_LAYERTREE_EXPORT LayerText {
    enum class Alignment { left, center, right };
    enum class Truncation { none, start, middle, end };
    std::string string;
    std::string fontName;      // a family name; the default font when missing
    double fontSize = 36;
    bool bold = false;
    Color foreground = Color::white();
    Alignment alignment = Alignment::center;
    Truncation truncation = Truncation::none;
    // Families for the characters the font has no glyph for, tried in order for each
    // user-perceived character as a whole (a key cap with its digit, say); the system's own
    // fallback after them.
    std::vector<std::string> fallbackFamilies;
    // The outline of the glyphs, in pixels of the picture: above 0 the outline alone, below 0
    // the filled glyphs with an outline of -strokeWidth, 0 the filled glyphs alone.
    double strokeWidth = 0;
    Color stroke = Color::white();
    friend bool operator==(const LayerText&, const LayerText&) = default;
};

// An immutable shared picture: premultiplied BGRA8 pixels that nobody changes after
// creation, so layers share it by pointer and renderers cache it by identity.
class QTR_PLATFORM_LAYERTREE_EXPORT LayerImage {
public:
    // Takes the buffer over; the caller must not change its pixels afterwards.
    static std::shared_ptr<const LayerImage> adopt(PixelBufferRef pixels);
    // Copies premultiplied BGRA rows (row 0 = top of the picture).
    static std::shared_ptr<const LayerImage> copyBGRA(int width, int height, const std::uint8_t* data,
                                                      std::size_t stride);
    // Reads a PNG/JPEG file (through Qt); nullptr when it cannot be read.
    static std::shared_ptr<const LayerImage> load(const std::string& path);

    const PixelBuffer& pixels() const { return *pixels_; }
    const PixelBufferRef& pixelBuffer() const { return pixels_; }
    int width() const { return pixels_->width(); }
    int height() const { return pixels_->height(); }
    // Every pixel has alpha 255 (checked once when the image is made).
    bool isOpaque() const { return opaque_; }

    LayerImage(PixelBufferRef pixels, bool opaque) : pixels_(std::move(pixels)), opaque_(opaque) {}

private:
    PixelBufferRef pixels_;
    bool opaque_ = false;
};
using LayerImageRef = std::shared_ptr<const LayerImage>;

// What a layer shows inside its bounds: nothing, a shared immutable image, or a live
// pixel buffer (captured frames; its generation tells when the pixels changed).
using LayerContents = std::variant<std::monostate, LayerImageRef, PixelBufferRef>;

// Shows an image through a grayscale mask over a background (mask 1: the image, 0: the
// background), in place of the layer's contents; placed like the contents.
struct QTR_PLATFORM_LAYERTREE_EXPORT BlendWithMaskFilter {
    LayerContents inputImage;       // none: the layer's own contents
    LayerContents maskImage;        // luma of BGRA, Y of YUV; none: the image unmasked
    LayerContents backgroundImage;  // none: clear
};
using LayerFilter = BlendWithMaskFilter;

// The pixels behind contents, or nullptr when there are none.
QTR_PLATFORM_LAYERTREE_EXPORT const PixelBuffer* contentsPixels(const LayerContents& contents);

}  // namespace qtr::platform
