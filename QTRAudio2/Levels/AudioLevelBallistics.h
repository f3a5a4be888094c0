// Meter ballistics: a rise shows at once, a fall is slowed so the eye can follow it.
//
// AudioLevelBallistics works in decibels with an automatic range (lowest and highest
// value since the last reset), a fixed fall in dB per second and a "lit" flag above 15 %
// of the range. LinearBallistics works on 0...1 values and falls in proportion to the
// value (the level view drives one per meter). Both take a clock so tests can step time.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

// Seconds on a monotonic time line.
using BallisticsClock = std::function<double()>;
QTR_AUDIO2_EXPORT BallisticsClock defaultBallisticsClock();

class QTR_AUDIO2_EXPORT AudioLevelBallistics {
public:
    AudioLevelBallistics(std::optional<std::string> name, int falloffWeight, bool logging,
                         BallisticsClock clock = defaultBallisticsClock());
    virtual ~AudioLevelBallistics() = default;

    float lastValueInDB = -std::numeric_limits<float>::infinity();
    double lastValueTime = 0;  // on the clock's time line
    float lowestValue = std::numeric_limits<float>::infinity();
    float peakValue = -std::numeric_limits<float>::infinity();
    long computationCount = 0;
    int falloffWeight = 30;  // dB per second
    std::optional<std::string> loggingName;
    bool log = false;

    bool isLit() const { return isLit_.value(); }
    // Told of real changes only.
    rx::Publisher<bool> isLitPublisher() const { return isLit_.publisher(); }

    void resetBounds();
    void acceptNewAudioLevel(const AudioLevel& audioLevel);
    void acceptNewAudioLevel(float value);
    void setLowerAndUpperBounds(float value);
    // True when the value rose above the held one (and was taken).
    bool setLastValueInDB(float value);
    void setLitBasedOnNormalizedLastDB();

    float normalizeSomeValue(float x) const;
    float normalizedLastDBValue() const { return normalizeSomeValue(lastValueInDB); }
    // 2^(held/20) * upper + lower, limited to the range; 0 without a held value or range.
    float linearValueForComputedDB(float lower, float upper,
                                   const std::function<void(float, float, float)>& debug = {});

private:
    void computeValueBallistics();
    BallisticsClock clock_;
    rx::CurrentValueSubject<bool> isLit_{false};
};

class QTR_AUDIO2_EXPORT LinearBallistics {
public:
    LinearBallistics(std::optional<std::string> name, float falloffWeight, bool logging,
                     BallisticsClock clock = defaultBallisticsClock());

    float falloffWeight = 3.0f;  // fraction of the value lost per second
    float lastValue = 0;
    double lastValueTime = 0;
    bool log = true;
    std::optional<std::string> loggingName;

    // Clamps to 0...1, keeps the larger of it and the held value, then applies the fall
    // for the time since the previous call.
    void acceptNewAudioLevel(float levelBetweenZeroAndOne);

private:
    float computeValueBallistics(float v);
    BallisticsClock clock_;
};

// The new value (times the multiplier) when it is louder, else a mix of new and old by
// the keep ratio (clamped to 0...1; NaN counts as 0).
QTR_AUDIO2_EXPORT float ballisticPowerValue(float oldValue, float newValue, float keepRatio, float multiplier);
// The same with the mean of the first buffer's samples as the new value; a buffer
// without samples gives a new value of 0.
QTR_AUDIO2_EXPORT float ballisticPower(const ca::AudioBufferList* list, float oldValue, float keepRatio, float multiplier);

}  // namespace qtr
