#include "QTRAudio2/Extensions/FormatExtensions.h"

#include <algorithm>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

AVAudioFormat float32NonInterleavedInputFormat(const AudioStreamBasicDescription& desc, DefaultChannelOption defaultTo) {
    QTRError error;
    auto format = ChannelLayout::float32NonInterleavedFor(&desc, defaultTo, &error);
    if (!format) throw AudioErrors::calling(error);
    return *format;
}

AVAudioFormat float32NonInterleavedInputFormat(const CaptureDevice& device, DefaultChannelOption option) {
    auto audio = device.qtrAudioDevice();
    if (!audio) throw AudioErrors(AudioErrors::noAudioDevice);
    AudioStreamBasicDescription desc{};
    if (!audio->audioStreamBasicDescription(false, 0, &desc)) {
        QTR_LOG_ERROR(Shared2::audio(),
                      "About to throw AudioErrors.noFormatDescOnDevice. {} (hardware/native) format: <none>",
                      device.localizedName);
        throw AudioErrors(AudioErrors::noFormatDescOnDevice);
    }
    auto format = float32NonInterleavedInputFormat(desc, option);
    if (!format.channelLayout()) throw AudioErrors(AudioErrors::noLayoutInFormat);
    QTR_LOG_INFO(Shared2::audio(), "{} (hardware/native) format: {}, layout: {}", device.localizedName,
                 simpleFormat(desc), readableDescription(*format.channelLayout()));
    return format;
}

AVAudioFormat float32NonInterleavedInputFormat(const AudioDevice& device, bool playback, DefaultChannelOption option) {
    AudioStreamBasicDescription desc{};
    if (!device.audioStreamBasicDescription(playback, 0, &desc)) throw AudioErrors(AudioErrors::cannotCreateFormat);
    QTRError error;
    auto format = AVAudioFormat::preferredFloat32FormatFromDevice(device.deviceID(), desc, option, &error);
    if (!format) throw AudioErrors::calling(error);
    return *format;
}

AVAudioChannelLayoutPtr createUsingCustomLayout(std::uint32_t channels, DefaultChannelOption method) {
    QTRError error;
    auto record = CustomChannelLayoutFactory::factoryWithLayoutType(method).createLayout(channels, &error);
    if (!record.get()) throw AudioErrors::calling(error);
    auto layout = AVAudioChannelLayout::layoutWithLayout(record.get(), record.size());
    if (!layout) throw AudioErrors(AudioErrors::cannotCreateFormat);
    return layout;
}

std::string readableDescription(const AVAudioChannelLayout& layout) {
    QTRError error;
    return ChannelLayout::readableDescription(layout.layout(), &error);
}

std::string description(const AVAudioChannelLayout& layout) {
    if (layout.layoutTag() != 0) return readableDescription(layout);
    return layout.describeChannelDescriptions();
}

float powerForChannel(const AVAudioPCMBuffer& buffer, long channel) {
    const auto& data = buffer.floatChannelData();
    if (data.empty()) return 0;
    const long last = static_cast<long>(data.size()) - 1;
    const float* samples = data[static_cast<std::size_t>(std::clamp(channel, 0L, last))];
    const std::uint32_t n = buffer.frameLength();
    if (n == 0) return 0;
    double sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const float s = samples[i * buffer.stride()];
        sum += static_cast<double>(s) * s;
    }
    return static_cast<float>(sum / n);
}

}  // namespace qtr
