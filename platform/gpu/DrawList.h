// A layer snapshot flattened into drawing operations in device pixels (rows top first),
// computed once on the CPU and executed by every compositor backend the same way: all
// geometry, contents placement, shapes and effects are decided here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gpu/PlatformGpuExport.h"
#include "platform/gpu/ShapeMasks.h"
#include "platform/layertree/LayerSnapshot.h"

namespace qtr::platform {

struct QTR_PLATFORM_GPU_EXPORT IntRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    IntRect intersected(const IntRect& o) const;
    IntRect united(const IntRect& o) const;
    friend bool operator==(const IntRect&, const IntRect&) = default;
};

// Contents ready to sample: premultiplied BGRA pixels, rows top first.
struct QTR_PLATFORM_GPU_EXPORT SourceImage {
    PixelBufferRef pixels;        // keeps the pixels alive for the frame
    std::uint64_t identity = 0;   // with generation: upload only when these change
    std::uint64_t generation = 0;
    bool opaque = false;
};

struct QTR_PLATFORM_GPU_EXPORT DrawOp {
    enum class Kind {
        draw,           // colour or image, times coverage and alpha, OVER the current surface
        beginGroup,     // start drawing into a cleared offscreen surface (bounds only)
        endGroupClip,   // composite the group through `mask` onto the surface below
        endGroupMasked, // composite the group through the alpha of the group below it; pops both
    };
    Kind kind = Kind::draw;
    IntRect bounds;  // device pixels this operation may change (inside the canvas)

    // Source of a draw: a solid colour (premultiplied R, G, B, A) or an image.
    bool solid = true;
    std::array<std::uint8_t, 4> color{0, 0, 0, 0};
    SourceImage image;
    IntRect crop;                  // texels of the image that may be sampled; others read as clear
    AffineTransform imageToDevice; // image pixel coordinates -> device pixels
    bool imageAligned = false;     // imageToDevice is an integer translation: sample nearest
    // Axis-aligned scaling: texels beyond the crop repeat its edge (no soft edges), and the
    // bounds hold exactly the pixels whose centres lie inside the destination.
    bool imagePad = false;

    // Optional coverage (draws and endGroupClip).
    CoverageMaskRef mask;
    AffineTransform maskToDevice;
    bool maskAligned = false;

    std::uint8_t alpha = 255;  // layer opacity, applied on top of the coverage
};

struct QTR_PLATFORM_GPU_EXPORT DrawList {
    int width = 0;
    int height = 0;
    std::vector<DrawOp> ops;
    // When set, ops[0] draws this full-canvas image at 1:1 with nothing under it that
    // shows: a backend may copy it into the target (or upload it there) instead of
    // clearing and blending.
    bool firstOpCoversCanvas = false;
    // When set, the picture is exactly this opaque buffer: hand it on by reference.
    PixelBufferRef passThrough;
    // Set when a layer could not be placed (a transform or geometry that is not finite) or
    // asks for effects the compiler does not draw: where such a picture differs from
    // another cannot be told from the lists.
    bool changeUnknown = false;
};

// Turns snapshots into draw lists; keeps the shape masks and converted contents between
// frames. One per compositor; not thread-safe.
class QTR_PLATFORM_GPU_EXPORT SceneCompiler {
public:
    SceneCompiler() = default;
    DrawList compile(const LayerSnapshot& root, int width, int height);
    ShapeMaskCache& masks() { return masks_; }
    std::uint64_t contentConversions() const { return conversions_; }
    std::uint64_t fillRasterizations() const { return rasterizations_; }

private:
    struct Context;
    void visit(const LayerSnapshot& layer, const AffineTransform& parentToDevice, double parentOpacity,
               const IntRect& clip, Context& ctx);
    bool resolveContents(const LayerContents& contents, bool layerOpaque, SourceImage& out);
    IntRect subtreeBounds(const LayerSnapshot& layer, const AffineTransform& parentToDevice) const;
    // A grayscale mask image as coverage, once per identity and generation.
    CoverageMaskRef coverageFromImage(const LayerContents& contents);
    // Gradient and text pictures, made once per content and size while in use.
    PixelBufferRef fillRaster(const LayerGradient& gradient, int width, int height);
    PixelBufferRef fillRaster(const LayerText& text, int width, int height);
    template <typename Make>
    PixelBufferRef cachedRaster(const std::string& key, Make make);

    ShapeMaskCache masks_;
    struct Converted {
        std::uint64_t generation = 0;
        PixelBufferRef bgra;
        int unusedFrames = 0;
    };
    std::unordered_map<std::uint64_t, Converted> converted_;  // YUV contents as BGRA, by identity
    struct ImageMask {
        std::uint64_t generation = 0;
        CoverageMaskRef mask;
        int unusedFrames = 0;
    };
    std::unordered_map<std::uint64_t, ImageMask> imageMasks_;  // grayscale mask images, by identity
    std::uint64_t conversions_ = 0;
    struct Raster {
        PixelBufferRef pixels;
        bool made = false;
        int unusedFrames = 0;
    };
    std::unordered_map<std::string, Raster> rasters_;
    std::uint64_t rasterizations_ = 0;
};

// Device bounds (rounded out) of a transformed rectangle.
IntRect deviceBoundsOf(const AffineTransform& toDevice, const Rect& rect);
// The pixels whose centres lie inside the transformed rectangle's bounding box.
IntRect deviceCentreBoundsOf(const AffineTransform& toDevice, const Rect& rect);

}  // namespace qtr::platform
