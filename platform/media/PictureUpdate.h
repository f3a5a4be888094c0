// Which rows of a writer's encoder picture a new video frame has to convert again. The
// writer keeps one converted picture and reuses it frame after frame; when the producer says
// where the new frame differs from the frame converted last, only the rows covering that
// area are converted again (chroma row pairs of the 4:2:0 layouts kept whole), and of each
// run of rows only the columns its rectangles span.
// Everything else converts the whole picture: the first frame, a new size or layout, a frame
// whose area is unknown or names another picture than the one converted last, a picture the
// writer could not keep, an area over 60 % of the rows, and every key-frame interval's first
// frame (a whole refresh at least as often as the encoder starts afresh).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/media/FrameConverter.h"
#include "platform/media/PlatformMediaExport.h"
#include "platform/media/SampleBuffer.h"

namespace qtr::platform {

// The rows [begin, end) covering `rects` inside a picture `height` rows high, widened
// outwards to whole pixels (and row pairs for the 4:2:0 layouts), in order and merged; none
// when a rectangle is not a finite one.
QTR_PLATFORM_MEDIA_EXPORT std::optional<std::vector<RowBand>> rowBandsCovering(const std::vector<SampleRect>& rects,
                                                                               int height, YUVLayout layout);

// Narrows each band of `rowBandsCovering(rects, ...)` to the columns [left, right) of the
// rectangles it covers, inside a picture `width` pixels wide.
QTR_PLATFORM_MEDIA_EXPORT void narrowToColumns(std::vector<RowBand>& bands, const std::vector<SampleRect>& rects, int width);

class QTR_PLATFORM_MEDIA_EXPORT PictureUpdatePlanner {
public:
    // A share of the rows above which the whole picture is converted.
    static constexpr double kWholeAbove = 0.6;

    // `wholeEvery`: the encoder's key-frame interval in frames (below 1: every frame whole).
    explicit PictureUpdatePlanner(int wholeEvery) : wholeEvery_(wholeEvery) {}

    // The rows and columns to convert for `sample` (none: the whole picture; an empty list: nothing),
    // into an output picture of width x height in `layout`. `pictureKept`: the picture still
    // holds what the previous plan's conversion made. Counts the frame as converted.
    std::optional<std::vector<RowBand>> plan(const VideoSampleBuffer& sample, int width, int height, YUVLayout layout,
                                             bool pictureKept);
    // The picture was lost (a failed conversion): the next frame converts whole.
    void forget() { lastNumber_ = 0; }

private:
    int wholeEvery_;
    std::int64_t frames_ = 0;  // frames planned
    std::uint64_t lastNumber_ = 0;
    int width_ = 0, height_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
    YUVLayout layout_ = YUVLayout::yuv420p;
};

}  // namespace qtr::platform
