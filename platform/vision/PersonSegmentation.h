// Finding a person in a picture: the rectangles of upper bodies, and a mask that is 255
// where the person is and 0 elsewhere (one 8-bit channel, at a small working size).
//
//   PersonSegmenter segmenter(SegmentationLevel::fast);
//   auto result = segmenter.segment(*frame.surface);        // seeded by the detector
//   auto next = segmenter.segment(*nextFrame.surface);      // seeded by the last mask
//   auto buffer = maskPixelBuffer(next.mask);               // for a blend-with-mask filter
//
// How: the frame is shrunk to the level's working width; a mask is grown by GrabCut inside
// the rectangles of the people the upper-body cascade found (or, when it finds nobody, the
// head and shoulders around the faces the face cascade found), extended down to the bottom
// of the picture where the rest of the body is; on later frames it grows from the previous
// mask: well outside it is the background, and inside it and near it the colour models
// learnt on the last frame decide (so a person who leaves is let go). When nobody is found
// the mask is empty (all 0).
//
// Threads: a segmenter or detector is used by one thread at a time (it keeps the previous
// mask and OpenCV's cascade state). The functions without an object are thread-safe.
// OpenCV's own worker threads are switched off when the first object is made: every call
// runs on the caller's thread, so a segmenter on its own serial queue costs one core.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/vision/PlatformVisionExport.h"

namespace qtr::platform::vision {

class QTR_PLATFORM_VISION_EXPORT VisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The care taken by the segmentation, numbered as the quality levels of person masking
// are (0 the most accurate).
enum class SegmentationLevel : int { accurate = 0, balanced = 1, fast = 2 };

struct QTR_PLATFORM_VISION_EXPORT SegmentationSettings {
    int workingWidth = 0;  // pixels; frames narrower than this are used at their own width
    int iterations = 0;    // GrabCut rounds a frame
    friend bool operator==(const SegmentationSettings&, const SegmentationSettings&) = default;
};
QTR_PLATFORM_VISION_EXPORT SegmentationSettings segmentationSettings(SegmentationLevel level);
// 0, 1, 2 give a level; anything else none.
QTR_PLATFORM_VISION_EXPORT std::optional<SegmentationLevel> segmentationLevelFromInt(int value);

// Pixels of a picture, origin at the top left.
struct QTR_PLATFORM_VISION_EXPORT PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool isEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A rectangle in unit picture coordinates with the origin at the lower left.
struct QTR_PLATFORM_VISION_EXPORT UnitRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const UnitRect&, const UnitRect&) = default;
};
QTR_PLATFORM_VISION_EXPORT UnitRect unitRect(const PixelRect& rect, int pictureWidth, int pictureHeight);
// The smallest rectangle holding both.
QTR_PLATFORM_VISION_EXPORT UnitRect unitRectUnion(const UnitRect& a, const UnitRect& b);

// One person found: the box of the upper body (head and shoulders).
struct QTR_PLATFORM_VISION_EXPORT HumanObservation {
    UnitRect boundingBox;
    double confidence = 1.0;
    bool upperBodyOnly = true;
};

// One 8-bit channel, rows top to bottom, no padding.
struct QTR_PLATFORM_VISION_EXPORT Mask {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    static Mask filled(int width, int height, std::uint8_t value);
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // The share of pixels at 128 or more (0 for a mask without pixels).
    double fraction() const;
    bool hasPerson() const { return fraction() > 0; }
};

// The mask as a picture a blend-with-mask filter reads: NV12 whose Y plane is the mask and
// whose chroma is neutral. nullptr for a mask without pixels.
QTR_PLATFORM_VISION_EXPORT PixelBufferRef maskPixelBuffer(const Mask& mask);
// The Y plane (or the luma of BGRA) of a pixel buffer as a mask.
QTR_PLATFORM_VISION_EXPORT Mask maskFromPixelBuffer(const PixelBuffer& buffer);
// A Gaussian blur with this sigma in mask pixels; sigma 0 or less gives the mask unchanged.
QTR_PLATFORM_VISION_EXPORT Mask blurredMask(const Mask& mask, double sigma);
// Straight alpha times the mask: what a picture looks like once the mask is applied
// (BGRA, premultiplied, the frame's size; the mask is stretched over the whole frame).
QTR_PLATFORM_VISION_EXPORT PixelBufferRef applyMask(const PixelBuffer& frame, const Mask& mask);

// The upper-body cascade of opencv-data, with its frontal-face cascade for people so close
// that their upper body fills the picture.
class QTR_PLATFORM_VISION_EXPORT UpperBodyDetector {
public:
    // Where the cascade file is looked for, in order.
    static std::vector<std::string> cascadeCandidates();
    // Throws VisionError when no candidate (or the face cascade beside it) can be loaded.
    UpperBodyDetector();
    ~UpperBodyDetector();
    UpperBodyDetector(const UpperBodyDetector&) = delete;
    UpperBodyDetector& operator=(const UpperBodyDetector&) = delete;

    // The upper bodies in a BGRA frame, in the frame's pixels, largest first.
    std::vector<PixelRect> detect(const PixelBuffer& frame);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class QTR_PLATFORM_VISION_EXPORT PersonSegmenter {
public:
    struct Result {
        Mask mask;                        // at the working size
        std::vector<PixelRect> seeds;     // frame pixels; the rectangles the mask grew from
        bool fromPreviousMask = false;    // grown from the last frame's mask instead
    };

    explicit PersonSegmenter(SegmentationLevel level = SegmentationLevel::balanced);
    ~PersonSegmenter();
    PersonSegmenter(const PersonSegmenter&) = delete;
    PersonSegmenter& operator=(const PersonSegmenter&) = delete;

    SegmentationLevel level() const { return level_; }
    void setLevel(SegmentationLevel level) { level_ = level; }

    // Segments one BGRA frame. With `boxes` (frame pixels, top-left origin) the mask grows
    // from exactly those rectangles; without, from the previous mask when there is one,
    // else from the detector's people. Throws VisionError for a frame that is not BGRA or
    // has no pixels, and when the detector is needed and cannot be loaded.
    Result segment(const PixelBuffer& frame, const std::vector<PixelRect>& boxes = {});
    // The upper bodies in the frame (the detector is loaded on first use).
    std::vector<PixelRect> detectHumans(const PixelBuffer& frame);

    bool hasPreviousMask() const { return previous_.has_value(); }
    // Forgets the last mask and the colours learnt with it.
    void forgetPreviousMask();

private:
    UpperBodyDetector& detector();

    SegmentationLevel level_;
    std::unique_ptr<UpperBodyDetector> detector_;
    std::optional<Mask> previous_;
    struct Models;
    std::unique_ptr<Models> models_;
};

}  // namespace qtr::platform::vision
