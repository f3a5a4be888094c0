#include "QTRAudio2/Levels/AudioLevel.h"

#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AVAudioFormat.h"

namespace qtr {

AudioLevel::AudioLevel(const AudioPower& power) : level(power.averageDB()) {}

AudioLevel& AudioLevel::minimum() {
    static AudioLevel value(-std::numeric_limits<float>::infinity(), true);
    return value;
}

bool operator==(const AudioLevel& a, const AudioLevel& b) {
    if (a.reset != b.reset) return false;
    if (std::isfinite(a.level) && std::isfinite(b.level)) return std::fabs(a.level - b.level) < 0.01f;
    return a.level == b.level;
}

std::size_t AudioLevel::hash() const { return std::hash<bool>{}(reset); }

std::string AudioLevel::description() const {
    return fmt::format("AudioLevel(level: {}, reset: {})", level, reset);
}

float AudioPower::Power::powerToDecibels(float power) { return 10.0f * std::log10(power); }
float AudioPower::Power::decibelsToPower(float db) { return std::pow(10.0f, db / 10.0f); }
float AudioPower::Power::decibelsToLinear0To1(float db) { return std::pow(10.0f, db * 0.05f); }

std::string AudioPower::Power::description() const { return fmt::format("Power(dB: {})", db); }

AudioPower::AudioPower(const AVAudioPCMBuffer& buffer, std::string uid) : deviceUID(std::move(uid)) {
    const auto channelCount = buffer.format().channelCount();
    const auto& data = buffer.floatChannelData();
    const std::size_t stride = buffer.stride();
    const std::uint32_t frames = buffer.frameLength();
    for (std::uint32_t i = 0; i < channelCount; ++i) {
        float power = 0;
        if (!data.empty()) {
            const float* samples = data[std::min<std::size_t>(i, data.size() - 1)];
            double sum = 0;
            for (std::uint32_t f = 0; f < frames; ++f) {
                const float s = samples[f * stride];
                sum += static_cast<double>(s) * s;
            }
            power = frames ? static_cast<float>(sum / frames) : 0.0f;
        }
        channels.push_back(std::make_shared<Power>(power));
    }
}

float AudioPower::averageDB() const {
    float sum = 0;
    for (const auto& c : channels)
        if (std::isfinite(c->db)) sum += c->db;
    return sum / static_cast<float>(channels.size());
}

std::string AudioPower::description() const { return fmt::format("AudioPower({})=db:{}", deviceUID, averageDB()); }

}  // namespace qtr
