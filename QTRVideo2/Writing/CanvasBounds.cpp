#include "QTRVideo2/Writing/CanvasBounds.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace qtr::canvasbounds {

namespace {
// The largest side the writer takes (its pictures' own bound).
constexpr double kLargestSide = 16384;
}  // namespace

EncoderSizeRule encoderSizeRule(const VideoCodecType& codec) {
    // H.264 (4:2:0 here) opens any even side from 2; HEVC (4:2:0) no side below its smallest
    // coding block of 16 and no odd side; Motion JPEG and ProRes any side from 1.
    if (codec == VideoCodecType::h264()) return {2, true};
    if (codec == VideoCodecType::hevc()) return {16, true};
    return {1, false};
}

int writtenSide(double canvasSide) {
    if (!std::isfinite(canvasSide) || canvasSide < 2 || canvasSide > kLargestSide) return 0;
    return static_cast<int>(canvasSide) & ~1;
}

int smallestSide(const VideoCodecType& codec) {
    // The writer's pictures are even: the encoder's smallest side, made even, and 2 at least.
    const int encoder = encoderSizeRule(codec).smallestSide;
    return std::max(2, encoder + (encoder & 1));
}

bool isWritable(const VideoCodecType& codec, Size canvas) {
    const EncoderSizeRule rule = encoderSizeRule(codec);
    for (const double side : {canvas.width, canvas.height}) {
        const int written = writtenSide(side);
        if (written == 0 || written < rule.smallestSide) return false;
        if (rule.evenSides && written % 2 != 0) return false;
    }
    return true;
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
