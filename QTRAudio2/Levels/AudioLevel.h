// Audio levels as they travel to meters, and the conversions between linear power,
// decibels and a 0...1 display value.
//
//   float meter = AudioPower::Power::decibelsToLinear0To1(AudioPower::Power::powerToDecibels(peak));
//   levels.send(AudioLevel(meter));   // sqrt(peak): 0.25 shows as 0.5
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class AVAudioPCMBuffer;
class AudioPower;

// One meter reading and a flag asking consumers to restart their range tracking.
struct QTR_AUDIO2_EXPORT AudioLevel {
    float level = -std::numeric_limits<float>::infinity();
    bool reset = false;

    AudioLevel() = default;
    explicit AudioLevel(float level) : level(level) {}
    AudioLevel(float level, bool reset) : level(level), reset(reset) {}
    // The mean of the channels' finite decibel values over all channels (NaN for none).
    explicit AudioLevel(const AudioPower& power);

    // Shared and writable; starts as minus infinity with `reset` true.
    static AudioLevel& minimum();

    // Equal when the reset flags match and the levels differ by less than 0.01 (both
    // finite) or are exactly equal (NaN equals nothing).
    friend QTR_AUDIO2_EXPORT bool operator==(const AudioLevel& a, const AudioLevel& b);
    friend bool operator!=(const AudioLevel& a, const AudioLevel& b) { return !(a == b); }
    // Ordering looks at the level alone.
    friend bool operator<(const AudioLevel& a, const AudioLevel& b) { return a.level < b.level; }
    friend bool operator>(const AudioLevel& a, const AudioLevel& b) { return a.level > b.level; }

    // Only the reset flag: levels that compare equal under the tolerance must hash alike.
    std::size_t hash() const;
    std::string description() const;
};

// The per-channel mean-square power of one PCM buffer of a device.
class QTR_AUDIO2_EXPORT AudioPower {
public:
    class Power {
    public:
        explicit Power(float power) : power(power), db(powerToDecibels(power)) {}
        float power = 0;
        float db = 0;
        std::string description() const;

        static float powerToDecibels(float power);
        static float decibelsToPower(float db);
        // The amplitude ratio of a decibel value: 10^(db * 0.05).
        static float decibelsToLinear0To1(float db);
    };
    using PowerPtr = std::shared_ptr<Power>;

    AudioPower(const AVAudioPCMBuffer& buffer, std::string deviceUID);
    AudioPower(std::string deviceUID, std::vector<PowerPtr> channels)
        : deviceUID(std::move(deviceUID)), channels(std::move(channels)) {}

    std::string deviceUID;
    std::vector<PowerPtr> channels;

    long channelCount() const { return static_cast<long>(channels.size()); }
    // Sum of the finite channel decibels divided by the channel count (NaN for none).
    float averageDB() const;
    std::string description() const;
};

}  // namespace qtr

template <>
struct std::hash<qtr::AudioLevel> {
    std::size_t operator()(const qtr::AudioLevel& l) const noexcept { return l.hash(); }
};
