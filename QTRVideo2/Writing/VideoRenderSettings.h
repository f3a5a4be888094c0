// How a preset is recorded: video or audio only, canvas size, frame rate, scale, codec,
// quality and container; plus every text and rate derived from them. A plain value: copy
// it freely between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QUuid>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/SettingsJSON.h"
#include "QTRVideo2/Writing/VideoCodecType.h"
#include "platform/media/MovieFileType.h"

namespace qtr {

// The texts a settings entry shows about its picture.
class QTR_VIDEO2_EXPORT DescribesVideo {
public:
    virtual ~DescribesVideo() = default;
    virtual std::string frameSizeAndRate() const = 0;
    virtual std::string rateAndSize() const = 0;
    virtual std::string descriptionWithAR() const = 0;
};

class QTR_VIDEO2_EXPORT VideoRenderSettings final : public DescribesVideo {
public:
    // Lists of settings mark a menu separator with an entry of this name.
    static constexpr const char* kDividerName = "___Divider!!!";

    VideoRenderSettings();
    VideoRenderSettings(std::string name, Size targetFrameSize, double targetFrameRate);

    static VideoRenderSettings divider();
    bool isDivider() const { return name_ == kDividerName; }

    // Identity in lists: new for every value made or read; not persisted, not compared.
    const QUuid& id() const { return id_; }

    bool recordVideo() const { return recordVideo_; }
    void setRecordVideo(bool value) { recordVideo_ = value; }
    const std::string& name() const { return name_; }
    void setName(std::string value) { name_ = std::move(value); }
    // Always whole numbers: every store rounds each side half away from zero.
    Size targetFrameSize() const { return targetFrameSize_; }
    void setTargetFrameSize(Size value);
    double targetFrameRate() const { return targetFrameRate_; }
    void setTargetFrameRate(double value) { targetFrameRate_ = value; }
    const VideoCodecType& videoCodec() const { return videoCodec_; }
    void setVideoCodec(VideoCodecType value) { videoCodec_ = std::move(value); }
    // Percent; stored unchanged, clamped by every use.
    double quality() const { return quality_; }
    void setQuality(double value) { quality_ = value; }
    double scaling() const { return scaling_; }
    void setScaling(double value) { scaling_ = value; }
    bool recordingUseMp4() const { return recordingUseMp4_; }
    // MPEG-4 cannot carry ProRes: choosing it switches a ProRes codec to HEVC.
    void setRecordingUseMp4(bool value);

    // Derived values, computed on every call.
    Size scaledTargetFrameSize() const;
    std::string frameSizeAndRate() const override;
    std::string rateAndSize() const override;
    std::string scaledRateAndSize() const;
    std::string descriptionForSelection() const;
    std::string descriptionWithAR() const override;
    std::string summary() const;
    std::string actualCodecDescription() const;
    std::string qualityAsPercentage() const;
    bool knownPoorPerformance() const;
    bool codecSupportsQuality() const;
    platform::MovieFileType finalCodecType() const;
    std::string fileExtensionForType() const;
    bool isPeriodicSavingPossible() const;
    std::optional<double> mediaFragmentSeconds(bool enabled, double seconds) const;
    int maxKeyFrameIntervalInFrames() const { return 60; }
    std::optional<InformationAmount> estimatedBitRatePerSecond() const;
    std::optional<InformationAmount> estimatedBitRatePerMinute() const;
    std::string ratePerSecondString() const;
    std::string estimatedRatePerMinuteString() const;

    // Average encoder bit rates (bits per second) for one codec family each, from the
    // unscaled canvas, whatever the chosen codec is.
    std::int64_t h264BitRateBitsPerSecond() const;
    std::int64_t hevcBitRateBitsPerSecond() const;
    std::int64_t jpegBitRateBitsPerSecond() const;
    std::optional<std::int64_t> proRes4444BitRateBitsPerSecond() const;
    std::optional<std::int64_t> proRes422BitRateBitsPerSecond() const;
    std::optional<std::int64_t> proResHQBitRateBitsPerSecond() const;
    std::optional<std::int64_t> proResLTBitRateBitsPerSecond() const;
    std::optional<std::int64_t> proResProxyBitRateBitsPerSecond() const;

    // The persisted object: eight keys in a fixed order. Throws SettingsEncodingError for a
    // non-finite number; nothing is written then.
    OrderedJSON toJSON() const;
    // Every key required with its JSON type; throws SettingsDecodingError and gives no value.
    static VideoRenderSettings fromJSON(const OrderedJSON& object);

    friend QTR_VIDEO2_EXPORT bool operator==(const VideoRenderSettings& a, const VideoRenderSettings& b);
    std::size_t hashValue() const;

private:
    QUuid id_;
    bool recordVideo_ = true;
    std::string name_;
    Size targetFrameSize_;
    double targetFrameRate_ = 30;
    VideoCodecType videoCodec_ = VideoCodecType::hevc();
    double quality_ = 100;
    double scaling_ = 1;
    bool recordingUseMp4_ = true;
};

}  // namespace qtr

template <>
struct std::hash<qtr::VideoRenderSettings> {
    std::size_t operator()(const qtr::VideoRenderSettings& settings) const noexcept { return settings.hashValue(); }
};
