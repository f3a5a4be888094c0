#include "QTRVideo2/Writing/CanvasBounds.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/media/EncoderSizes.h"

namespace qtr::canvasbounds {

namespace {
// The largest side the writer takes (its pictures' own bound).
constexpr double kLargestSide = 16384;
}  // namespace

int writtenSide(double canvasSide) {
    if (!std::isfinite(canvasSide) || canvasSide < 2 || canvasSide > kLargestSide) return 0;
    return static_cast<int>(canvasSide) & ~1;
}

int smallestSide(const VideoCodecType& codec) {
    // The writer's pictures are even: the encoder's smallest side, made even, and 2 at least.
    const int encoder = platform::encoderSizeRule(codec.identifier()).smallestSide;
    return std::max(2, encoder + (encoder & 1));
}

bool isWritable(const VideoCodecType& codec, Size canvas) {
    const int width = writtenSide(canvas.width), height = writtenSide(canvas.height);
    return width > 0 && height > 0 && platform::encoderTakes(codec.identifier(), width, height);
}

std::optional<std::string> refusal(const VideoRenderSettings& settings) {
    if (!settings.recordVideo() || isWritable(settings.videoCodec(), settings.targetFrameSize())) return std::nullopt;
    const Size size = settings.targetFrameSize();
    const auto whole = [](double v) { return std::isfinite(v) ? static_cast<long long>(v) : 0LL; };
    return fmt::format("A canvas of {} x {} pixels cannot be recorded as {}: each side must be at least {} pixels.",
                       whole(size.width), whole(size.height), settings.videoCodec().userReadableDescription(),
                       smallestSide(settings.videoCodec()));
}

}  // namespace qtr::canvasbounds
