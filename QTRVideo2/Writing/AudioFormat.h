// The format of the mixed audio a movie writer receives: linear PCM described by a stream
// description plus a channel layout.
// The standard format is 32-bit float, non-interleaved.
#pragma once

#include <cstdint>
#include <optional>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

using ca::AudioStreamDescription;

enum class AudioChannelLayoutTag : std::uint32_t {
    unknown = 0xFFFF0000,
    mono = (100u << 16) | 1,
    stereo = (101u << 16) | 2,
};

class QTR_VIDEO2_EXPORT AudioFormat {
public:
    // 32-bit float, non-interleaved, at the rate with the layout's channel count.
    static AudioFormat standard(double sampleRate, AudioChannelLayoutTag layout);
    // Absent for anything but usable linear PCM (positive finite rate, 1...256 channels,
    // one frame a packet, non-zero sizes).
    static std::optional<AudioFormat> fromStreamDescription(const AudioStreamDescription& description);

    // The shared stereo formats: made once on first read, replaceable for all later readers.
    static AudioFormat twoChannel48kStandardFormat() { return sharedStereoFormat(true); }
    static void setTwoChannel48kStandardFormat(const AudioFormat& format) { setSharedStereoFormat(true, format); }
    // 44000 Hz (not 44100).
    static AudioFormat twoChannel44kStandardFormat() { return sharedStereoFormat(false); }
    static void setTwoChannel44kStandardFormat(const AudioFormat& format) { setSharedStereoFormat(false, format); }

    const AudioStreamDescription& streamDescription() const { return description_; }
    AudioChannelLayoutTag layout() const { return layout_; }
    double sampleRate() const { return description_.sampleRate; }
    std::uint32_t channelCount() const { return description_.channelsPerFrame; }
    bool isFloat32() const;
    bool isInterleaved() const;

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
    std::size_t hashValue() const;

private:
    static AudioFormat sharedStereoFormat(bool is48k);
    static void setSharedStereoFormat(bool is48k, const AudioFormat& format);
    AudioFormat(AudioStreamDescription description, AudioChannelLayoutTag layout)
        : description_(description), layout_(layout) {}
    AudioStreamDescription description_;
    AudioChannelLayoutTag layout_;
};

}  // namespace qtr
