// The video codecs a recording can use, identified by their four-character identifier
// strings, with what the recorder knows about each: display name, advice, ProRes family,
// which codecs each container offers, and a bit-rate estimate.
#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// An amount of information, kept in bits. Decimal units: a megabit is 1,000,000 bits and
// a megabyte 8,000,000 bits. A bit rate is an amount per second.
struct QTR_VIDEO2_EXPORT InformationAmount {
    double bits = 0;

    static InformationAmount fromMegabits(double megabits) { return {megabits * 1'000'000.0}; }
    double megabits() const { return bits / 1'000'000.0; }
    double megabytes() const { return bits / 8'000'000.0; }
    InformationAmount operator*(double factor) const { return {bits * factor}; }
    friend bool operator==(const InformationAmount&, const InformationAmount&) = default;
};

class QTR_VIDEO2_EXPORT VideoCodecType {
public:
    VideoCodecType() = default;
    explicit VideoCodecType(std::string identifier) : identifier_(std::move(identifier)) {}

    static VideoCodecType hevc() { return VideoCodecType("hvc1"); }
    static VideoCodecType h264() { return VideoCodecType("avc1"); }
    static VideoCodecType proRes422Proxy() { return VideoCodecType("apco"); }
    static VideoCodecType proRes422LT() { return VideoCodecType("apcs"); }
    static VideoCodecType proRes422HQ() { return VideoCodecType("apch"); }
    static VideoCodecType proRes4444() { return VideoCodecType("ap4h"); }
    static VideoCodecType proRes422() { return VideoCodecType("apcn"); }
    static VideoCodecType jpeg() { return VideoCodecType("jpeg"); }

    const std::string& identifier() const { return identifier_; }

    // "Unknown" for an identifier outside the catalogue.
    std::string userReadableDescription() const;
    std::string reasonToUse() const;
    bool isProRes() const;
    bool shouldDividerAppearAfterThis() const;

    // The codecs offered for a container, in menu order.
    static std::vector<VideoCodecType> typicalEncodeTypes(bool containerIsMp4);

    // Bit rate (per second) needed for a picture of `size` pixels at the quality (0...1,
    // clamped) and frame rate; absent for a codec without an estimate.
    std::optional<InformationAmount> estimatedBitRate(Size size, double quality0To1, double frameRate) const;

    friend bool operator==(const VideoCodecType&, const VideoCodecType&) = default;
    friend auto operator<=>(const VideoCodecType&, const VideoCodecType&) = default;

private:
    std::string identifier_;
};

// quality x (1 - minQual) + minQual, unclamped.
QTR_VIDEO2_EXPORT double squash(double quality, double minQual);

// The estimate's arithmetic: the base rate (any unit; the result has the same unit) scaled
// by the quality curve, the picture area against the reference area and the frame rate
// against the reference rate. Quality and floor are clamped to 0...1 (NaN gives 0).
double exponentialBitRateEstimation(Size size, double baselineBitRate, double baselineFrameRate,
                                    double frameRate, Size baselineArea, double quality0To1,
                                    double minQual, double exponential);

// The data rate of the uncompressed picture at 32 bits a pixel.
QTR_VIDEO2_EXPORT InformationAmount rawBitsPerSecond(Size size, double frameRate);

// Clamps to 0...1; NaN gives 0.
double clampUnit(double value);

}  // namespace qtr

template <>
struct std::hash<qtr::VideoCodecType> {
    std::size_t operator()(const qtr::VideoCodecType& codec) const noexcept {
        return std::hash<std::string>{}(codec.identifier());
    }
};
