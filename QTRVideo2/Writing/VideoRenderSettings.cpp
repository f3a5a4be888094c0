#include "QTRVideo2/Writing/VideoRenderSettings.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

namespace qtr {
namespace {

Size roundedSize(Size size) { return {std::round(size.width), std::round(size.height)}; }

// Whole numbers in texts are truncated toward zero; values outside the integer range
// (not produced by reading or the setters) are written as they are rather than misread.
std::string whole(double value) {
    if (std::isfinite(value) && std::fabs(value) < 9.0e18) return fmt::format("{}", static_cast<std::int64_t>(value));
    return fmt::format("{}", value);
}

std::string printfText(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

constexpr double kReferenceArea = 1920.0 * 1080.0;

std::int64_t toBits(double megabitsPerSecond) {
    const double bits = megabitsPerSecond * 1'000'000.0;
    if (!std::isfinite(bits) || bits <= 0) return 0;
    if (bits >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(bits);
}

void combine(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

VideoRenderSettings::VideoRenderSettings() : id_(QUuid::createUuid()) {}

VideoRenderSettings::VideoRenderSettings(std::string name, Size targetFrameSize, double targetFrameRate)
    : id_(QUuid::createUuid()), name_(std::move(name)), targetFrameSize_(roundedSize(targetFrameSize)),
      targetFrameRate_(targetFrameRate) {}

VideoRenderSettings VideoRenderSettings::divider() { return VideoRenderSettings(kDividerName, {0, 0}, 0); }

void VideoRenderSettings::setTargetFrameSize(Size value) { targetFrameSize_ = roundedSize(value); }

void VideoRenderSettings::setRecordingUseMp4(bool value) {
    recordingUseMp4_ = value;
    if (value && videoCodec_.isProRes()) videoCodec_ = VideoCodecType::hevc();
}

Size VideoRenderSettings::scaledTargetFrameSize() const { return targetFrameSize_.multiply(scaling_); }

std::string VideoRenderSettings::frameSizeAndRate() const {
    const auto s = scaledTargetFrameSize();
    return whole(s.width) + "x" + whole(s.height) + " at " + whole(targetFrameRate_) + " fps";
}

std::string VideoRenderSettings::rateAndSize() const {
    return whole(targetFrameRate_) + " fps, " + whole(targetFrameSize_.width) + "x" + whole(targetFrameSize_.height);
}

std::string VideoRenderSettings::scaledRateAndSize() const {
    const auto s = scaledTargetFrameSize();
    return whole(targetFrameRate_) + " fps, " + whole(s.width) + "x" + whole(s.height);
}

std::string VideoRenderSettings::descriptionForSelection() const {
    if (targetFrameSize_.width != 0 || targetFrameSize_.height != 0)
        return name_ + " - " + fmt::format("{:.0f}x{:.0f}", targetFrameSize_.width, targetFrameSize_.height);
    return name_;
}

std::string VideoRenderSettings::descriptionWithAR() const {
    // A zero height has no aspect ratio; show 0.00 rather than inf or nan.
    const double ratio = targetFrameSize_.height != 0 ? targetFrameSize_.width / targetFrameSize_.height : 0;
    return name_ + " " + whole(targetFrameSize_.width) + "x" + whole(targetFrameSize_.height) + " [" +
           printfText("%.2f", std::isfinite(ratio) ? ratio : 0) + "]";
}

std::string VideoRenderSettings::summary() const {
    if (!recordVideo_) return "Audio Only";
    return videoCodec_.userReadableDescription() + " - " + scaledRateAndSize();
}

std::string VideoRenderSettings::actualCodecDescription() const {
    return recordVideo_ ? videoCodec_.userReadableDescription() : "Audio Only";
}

std::string VideoRenderSettings::qualityAsPercentage() const { return printfText("%3.0f%%", quality_); }

bool VideoRenderSettings::knownPoorPerformance() const {
    return videoCodec_ == VideoCodecType::h264() && (targetFrameSize_.width > 4096 || targetFrameSize_.height > 2160);
}

bool VideoRenderSettings::codecSupportsQuality() const {
    return videoCodec_ == VideoCodecType::h264() || videoCodec_ == VideoCodecType::jpeg() ||
           videoCodec_ == VideoCodecType::hevc();
}

platform::MovieFileType VideoRenderSettings::finalCodecType() const {
    if (!recordVideo_) return platform::MovieFileType::appleM4A;
    return recordingUseMp4_ ? platform::MovieFileType::mpeg4 : platform::MovieFileType::quickTimeMovie;
}

std::string VideoRenderSettings::fileExtensionForType() const {
    return std::string(platform::preferredExtension(finalCodecType()));
}

bool VideoRenderSettings::isPeriodicSavingPossible() const {
    return !(recordingUseMp4_ && recordVideo_ && videoCodec_ != VideoCodecType::hevc());
}

std::optional<double> VideoRenderSettings::mediaFragmentSeconds(bool enabled, double seconds) const {
    if (!enabled || !isPeriodicSavingPossible()) return std::nullopt;
    return seconds;
}

std::optional<InformationAmount> VideoRenderSettings::estimatedBitRatePerSecond() const {
    return videoCodec_.estimatedBitRate(scaledTargetFrameSize(), clampUnit(quality_ / 100), targetFrameRate_);
}

std::optional<InformationAmount> VideoRenderSettings::estimatedBitRatePerMinute() const {
    const auto perSecond = estimatedBitRatePerSecond();
    if (!perSecond) return std::nullopt;
    return *perSecond * 60;
}

std::string VideoRenderSettings::ratePerSecondString() const {
    const auto estimate = estimatedBitRatePerSecond();
    if (!estimate) return "Unknown";
    const double v = estimate->megabits();
    return v > 1000 ? printfText("%.1f Gbits/s", v / 1000) : printfText("%.1f Mbits/s", v);
}

std::string VideoRenderSettings::estimatedRatePerMinuteString() const {
    const auto estimate = estimatedBitRatePerMinute();
    if (!estimate) return "Unknown";
    const double m = estimate->megabytes();
    return m > 1000 ? printfText("%.0f GB/m", m / 1024) : printfText("%.0f MB/m", m);
}

namespace {

double encoderMegabits(double base, double fq, Size size, double frameRate) {
    return base * fq * (size.width * size.height / kReferenceArea) * (frameRate / 30);
}

double encoderQuality(double quality) {
    const double q = quality / 100;
    if (!(q >= 0.01)) return 0.01;
    return q > 1 ? 1 : q;
}

}  // namespace

std::int64_t VideoRenderSettings::h264BitRateBitsPerSecond() const {
    const double q = encoderQuality(quality_);
    return toBits(encoderMegabits(12, std::pow(q, 1.2) * 0.95 + 0.05, targetFrameSize_, targetFrameRate_));
}

std::int64_t VideoRenderSettings::hevcBitRateBitsPerSecond() const {
    const double q = encoderQuality(quality_);
    return toBits(encoderMegabits(6, q * 0.95 + 0.05, targetFrameSize_, targetFrameRate_));
}

std::int64_t VideoRenderSettings::jpegBitRateBitsPerSecond() const {
    const double q = encoderQuality(quality_);
    return toBits(encoderMegabits(30, q * q * 0.9 + 0.1, targetFrameSize_, targetFrameRate_));
}

namespace {
std::int64_t proResBits(double base, double quality, Size size, double frameRate) {
    const double q = encoderQuality(quality);
    return toBits(encoderMegabits(base, q * 0.9 + 0.1, size, frameRate));
}
}  // namespace

std::optional<std::int64_t> VideoRenderSettings::proRes4444BitRateBitsPerSecond() const {
    return proResBits(330, quality_, targetFrameSize_, targetFrameRate_);
}
std::optional<std::int64_t> VideoRenderSettings::proRes422BitRateBitsPerSecond() const {
    return proResBits(230, quality_, targetFrameSize_, targetFrameRate_);
}
std::optional<std::int64_t> VideoRenderSettings::proResHQBitRateBitsPerSecond() const {
    return proResBits(250, quality_, targetFrameSize_, targetFrameRate_);
}
std::optional<std::int64_t> VideoRenderSettings::proResLTBitRateBitsPerSecond() const {
    return proResBits(60, quality_, targetFrameSize_, targetFrameRate_);
}
std::optional<std::int64_t> VideoRenderSettings::proResProxyBitRateBitsPerSecond() const {
    return proResBits(45, quality_, targetFrameSize_, targetFrameRate_);
}

OrderedJSON VideoRenderSettings::toJSON() const {
    using settings_json::finiteForWriting;
    OrderedJSON object = OrderedJSON::object();
    object["targetFrameSize"] = OrderedJSON::array({finiteForWriting(targetFrameSize_.width, "targetFrameSize"),
                                                    finiteForWriting(targetFrameSize_.height, "targetFrameSize")});
    object["targetFrameRate"] = finiteForWriting(targetFrameRate_, "targetFrameRate");
    object["name"] = name_;
    object["codec"] = videoCodec_.identifier();
    object["quality"] = finiteForWriting(quality_, "quality");
    object["scaling"] = finiteForWriting(scaling_, "scaling");
    object["containerIsMp4"] = recordingUseMp4_;
    object["recordVideo"] = recordVideo_;
    return object;
}

VideoRenderSettings VideoRenderSettings::fromJSON(const OrderedJSON& object) {
    using namespace settings_json;
    VideoRenderSettings result;
    const auto [width, height] = readNumberPair(object, "targetFrameSize");
    result.targetFrameSize_ = roundedSize({width, height});
    result.targetFrameRate_ = readFiniteNumber(object, "targetFrameRate");
    result.name_ = readString(object, "name");
    result.videoCodec_ = VideoCodecType(readString(object, "codec"));
    result.quality_ = readFiniteNumber(object, "quality");
    result.scaling_ = readFiniteNumber(object, "scaling");
    result.recordingUseMp4_ = readBool(object, "containerIsMp4");
    result.recordVideo_ = readBool(object, "recordVideo");
    return result;
}

bool operator==(const VideoRenderSettings& a, const VideoRenderSettings& b) {
    return a.targetFrameSize_ == b.targetFrameSize_ && a.targetFrameRate_ == b.targetFrameRate_ &&
           a.name_ == b.name_ && a.videoCodec_ == b.videoCodec_ && a.quality_ == b.quality_ &&
           a.scaling_ == b.scaling_ && a.recordingUseMp4_ == b.recordingUseMp4_ && a.recordVideo_ == b.recordVideo_;
}

std::size_t VideoRenderSettings::hashValue() const {
    std::size_t seed = 0;
    const std::hash<double> h;
    combine(seed, h(targetFrameSize_.width));
    combine(seed, h(targetFrameSize_.height));
    combine(seed, h(targetFrameRate_));
    combine(seed, std::hash<std::string>{}(name_));
    combine(seed, std::hash<std::string>{}(videoCodec_.identifier()));
    combine(seed, h(quality_));
    combine(seed, h(scaling_));
    combine(seed, recordingUseMp4_ ? 1 : 0);
    combine(seed, recordVideo_ ? 1 : 0);
    return seed;
}

}  // namespace qtr
