// What the mixing graph asks of its sources and units: the float format an object
// delivers, the format it has before any conversion, the formats on either side of a unit,
// and, for a unit that feeds a mixer bus, which unit and which of its output buses.
#pragma once

#include <cstdint>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr {

// The 32-bit float format the object delivers. May throw when it cannot say.
class QTR_AUDIO2_EXPORT Float32AudioFormatProducer {
public:
    virtual ~Float32AudioFormatProducer() = default;
    virtual AVAudioFormat producesAudioInFormat() const = 0;
};

// The format the object has before any conversion. May throw when it cannot say.
class QTR_AUDIO2_EXPORT NativeSourceAudioFormat {
public:
    virtual ~NativeSourceAudioFormat() = default;
    virtual AVAudioFormat nativeAudioFormat() const = 0;
};

class QTR_AUDIO2_EXPORT HasInputFormat {
public:
    virtual ~HasInputFormat() = default;
    virtual AVAudioFormat inputFormat() const = 0;
};

class QTR_AUDIO2_EXPORT HasOutputFormat {
public:
    virtual ~HasOutputFormat() = default;
    virtual AVAudioFormat outputFormat() const = 0;
};

// A unit whose output bus feeds a mixer input bus.
class QTR_AUDIO2_EXPORT MixableAUSource : public Float32AudioFormatProducer, public NativeSourceAudioFormat {
public:
    virtual platform::au::AudioUnitBase* audioUnit() const = 0;
    virtual std::uint32_t outputBusNumber() const = 0;
};

}  // namespace qtr
