// Error reporting and format descriptions of the audio unit layer. Fallible operations
// come in two styles: reporting ones answer false (or 0) and fill an optional error;
// raising ones throw QTRAudioException, which the graph nodes catch at their boundary.
#pragma once

#include <string>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

// Raised by the audio unit layer; its name is "QTRAudio".
class QTR_AUDIO2_EXPORT QTRAudioException : public QTRException {
public:
    explicit QTRAudioException(std::string reason) : QTRException("QTRAudio", std::move(reason)) {}
};

// The audio side's logger.
QTR_AUDIO2_EXPORT LoggerPtr audioLogger();

class QTR_AUDIO2_EXPORT QTRAudioUtils {
public:
    virtual ~QTRAudioUtils() = default;

    // Status 0 answers true and touches nothing. Otherwise the message (already formatted,
    // cut to 1023 characters; wrapped in the exclusive-access wording for a device held by
    // another process) becomes the error "<message>: code: <status>"; answers false.
    static bool setError(QTRError* error, ca::OSStatus status, const std::string& message);
    // As setError without an error: throws QTRAudioException "<message>, <status>".
    static void checkError(ca::OSStatus status, const std::string& message);
    // The message setError/checkError would use.
    static std::string messageFor(ca::OSStatus status, const std::string& message);

    // "%2d ch, %6.0f Hz, '%-4.4s' (0x%08X) " followed by the format's details.
    static std::string describeFormat(const ca::AudioStreamDescription* format);
    static std::string describeCAFormat(const ca::AudioStreamDescription& format) { return describeFormat(&format); }
    static std::string shortDescribeFormat(const ca::AudioStreamDescription& format);

    // A zero-filled list for `frames` frames: one buffer per channel when non-interleaved,
    // else one buffer of all channels. No format, 0 or more than 256 channels, or more than
    // 2^24 frames throws QTRAudioException.
    static ca::AudioBufferListStorage allocateAudioBuffer(const ca::AudioStreamDescription* format, std::uint32_t frames);
    // Frames to buffer between a source and a destination device whose largest variable I/O
    // buffers are `sourceMaxFrames` and `destMaxFrames`.
    static std::uint64_t bufferFramesForSource(std::uint32_t sourceMaxFrames, std::uint32_t destMaxFrames,
                                               double inRate, double outRate, double seconds);
};

// Whether the sample bits leave part of a sample's bytes unused.
bool alignmentIsSignificant(const ca::AudioStreamDescription& format);

}  // namespace qtr
