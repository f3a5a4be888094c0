#include "QTRAudio2/Levels/AudioLevelBallistics.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "platform/clock/HostClock.h"

namespace qtr {

BallisticsClock defaultBallisticsClock() {
    return [] { return monotonicSeconds(); };
}

#define BALLISTICS_LOG(level, ...)                                      \
    do {                                                                \
        if (log) QTR_LOG_AT(Shared2::audio(), level, __VA_ARGS__);      \
    } while (0)

AudioLevelBallistics::AudioLevelBallistics(std::optional<std::string> name, int weight, bool logging,
                                           BallisticsClock clock)
    : falloffWeight(weight), loggingName(std::move(name)), log(logging), clock_(std::move(clock)) {
    lastValueTime = clock_();
    resetBounds();
}

void AudioLevelBallistics::resetBounds() {
    lowestValue = std::numeric_limits<float>::infinity();
    peakValue = -std::numeric_limits<float>::infinity();
    lastValueInDB = -std::numeric_limits<float>::infinity();
    lastValueTime = clock_();
    BALLISTICS_LOG(log::Level::debug, "RESET BOUNDS");
}

void AudioLevelBallistics::acceptNewAudioLevel(const AudioLevel& audioLevel) {
    BALLISTICS_LOG(log::Level::info, "************** ACCEPT NEW VALUE : New level: {}", audioLevel.description());
    if (audioLevel.reset) resetBounds();
    acceptNewAudioLevel(audioLevel.level);
}

void AudioLevelBallistics::acceptNewAudioLevel(float value) {
    if (!std::isfinite(value)) value = 0;
    ++computationCount;
    BALLISTICS_LOG(log::Level::info, "Call #{}", computationCount);
    setLowerAndUpperBounds(value);
    if (!setLastValueInDB(value)) computeValueBallistics();
    setLitBasedOnNormalizedLastDB();
}

void AudioLevelBallistics::setLowerAndUpperBounds(float value) {
    if (value < lowestValue) {
        BALLISTICS_LOG(log::Level::debug, "db {} < lowestValue: {}, set new lowest value", value, lowestValue);
        lowestValue = value;
    }
    if (value > peakValue) {
        BALLISTICS_LOG(log::Level::debug, "db {} > peakValue: {}, set new peak value", value, peakValue);
        peakValue = value;
    }
}

bool AudioLevelBallistics::setLastValueInDB(float value) {
    if (value > lastValueInDB) {
        lastValueInDB = value;
        lastValueTime = clock_();
        BALLISTICS_LOG(log::Level::debug, "New last value in DB: {}", value);
        return true;
    }
    BALLISTICS_LOG(log::Level::debug, "Last value remains @ {} since power: {} < lastValueInDB: {}", lastValueInDB,
                   value, lastValueInDB);
    return false;
}

void AudioLevelBallistics::computeValueBallistics() {
    if (!std::isfinite(lastValueInDB)) {
        BALLISTICS_LOG(log::Level::debug, "Last value not finite; setting to 0");
        lastValueInDB = 0;
        lastValueTime = clock_();
        return;
    }
    const auto dt = static_cast<float>(lastValueTime - clock_());
    const float drop = std::fabs(static_cast<float>(falloffWeight) * dt);
    const float candidate = lastValueInDB - drop;
    const float next = lowestValue <= candidate ? candidate : lowestValue;
    if (next != lastValueInDB) {
        lastValueInDB = next;
        lastValueTime = clock_();
        BALLISTICS_LOG(log::Level::debug, "lastValueInDB = {} due to falloff (time diff: {}, drop delta: {}", next, dt,
                       drop);
    }
}

void AudioLevelBallistics::setLitBasedOnNormalizedLastDB() {
    const bool lit = normalizedLastDBValue() > 0.15f;
    if (lit != isLit_.value()) isLit_.send(lit);
}

float AudioLevelBallistics::normalizeSomeValue(float x) const {
    if (lowestValue == peakValue) return 0;
    const float shifted = lowestValue < 0 ? x - lowestValue : x;
    const float r = shifted / (peakValue - lowestValue);
    if (!(r > 0)) return 0;
    return r > 1 ? 1 : r;
}

float AudioLevelBallistics::linearValueForComputedDB(float lower, float upper,
                                                     const std::function<void(float, float, float)>&) {
    if (lastValueInDB == -std::numeric_limits<float>::infinity()) {
        BALLISTICS_LOG(log::Level::debug, "lastValueInDB is infinite, returning 'safe' value of 0");
        return 0;
    }
    if (lowestValue == peakValue && peakValue == lastValueInDB) {
        BALLISTICS_LOG(log::Level::debug,
                       "lowestValue == peakValue && peakValue == lastValueInDB (no range), returning 'safe' value of 0");
        return 0;
    }
    const float x = std::isfinite(lastValueInDB) ? lastValueInDB : lower;
    const float f = std::pow(2.0f, x / 20.0f);
    const float r = f * upper + lower;
    BALLISTICS_LOG(log::Level::info, "[{}] linear computed as {}. From safeDefault: {}, pow2: {}",
                   loggingName.value_or("<no name>"), r, x, f);
    return std::max(std::min(r, upper), lower);
}

#undef BALLISTICS_LOG

LinearBallistics::LinearBallistics(std::optional<std::string> name, float weight, bool logging, BallisticsClock clock)
    : falloffWeight(weight), log(logging), loggingName(std::move(name)), clock_(std::move(clock)) {
    lastValueTime = clock_();
}

void LinearBallistics::acceptNewAudioLevel(float input) {
    // NaN counts as silence.
    const float clamped = std::isnan(input) ? 0.0f : std::clamp(input, 0.0f, 1.0f);
    const float x = std::max(lastValue, clamped);
    lastValue = computeValueBallistics(x);
    lastValueTime = clock_();
}

float LinearBallistics::computeValueBallistics(float v) {
    if (v <= 0) return 0;
    const auto dt = static_cast<float>(lastValueTime - clock_());
    const float drop = std::fabs(dt * v * falloffWeight);
    const float result = std::max(v - drop, 0.0f);
    if (result != lastValue && log)
        QTR_LOG_DEBUG(Shared2::audio(), "lastValue = {} due to falloff (time diff: {}, drop delta: {}", lastValue, dt,
                      drop);
    return result;
}

float ballisticPowerValue(float old, float newValue, float keepRatio, float multiplier) {
    const float s = newValue * multiplier;
    if (s > old) return s;
    const float k = std::isnan(keepRatio) ? 0.0f : std::clamp(keepRatio, 0.0f, 1.0f);
    return s * k + (1 - k) * old;
}

float ballisticPower(const ca::AudioBufferList* list, float oldValue, float keepRatio, float multiplier) {
    float mean = 0;
    if (list && list->numberBuffers > 0 && list->buffers[0].data) {
        const auto* samples = static_cast<const float*>(list->buffers[0].data);
        const std::size_t n = list->buffers[0].dataByteSize / sizeof(float);
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) sum += samples[i];
        mean = n ? static_cast<float>(sum / static_cast<double>(n)) : 0.0f;
    }
    return ballisticPowerValue(oldValue, mean, keepRatio, multiplier);
}

}  // namespace qtr
