// Making timed audio sample buffers from buffer lists, and retiming them.
//
//   auto sample = SampleBufferExtensions::createAndCopyFromAudioBufferList(format, stamp, list);
//   auto shifted = SampleBufferExtensions::subtractFromPresentationTime(sample, start);
//
// A made buffer owns a 16-byte-aligned planar copy of the audio (the list can be reused at
// once), has sample count = frames of the list, and exactly one timing entry: duration
// 1/rate (the rate truncated to a whole number), presentation time = the host-clock time of
// the stamp's host time (its sample time is not used), no decode time. Failures throw the
// enumerations below; nothing here logs. None of it is for a real-time thread (it allocates).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2CoreAudio/AudioTypes.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {

class QTR_AUDIO2_EXPORT CMSampleBufferCreateErrors : public std::exception {
public:
    enum Case : int { couldNotCreateBuffer, couldNotCopyABLToBuffer, statusNoErrButBufferIsNil };
    CMSampleBufferCreateErrors(Case c, std::int32_t status);
    Case errorCase() const { return case_; }
    std::int32_t status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Case case_;
    std::int32_t status_;
    std::string text_;
};

class QTR_AUDIO2_EXPORT CMSampleBufferRetimingErrors : public std::exception {
public:
    enum Case : int { couldNotCreateBuffer, bufferHasMoreThanOneTiming };
    CMSampleBufferRetimingErrors(Case c, std::int32_t status = 0);
    Case errorCase() const { return case_; }
    std::int32_t status() const { return status_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    Case case_;
    std::int32_t status_;
    std::string text_;
};

struct QTR_AUDIO2_EXPORT SampleBufferExtensions {
    // Status of a refused creation: a format that is not 32-bit float or whose rate is not
    // a finite number from 1 to 2^31 - 1 (couldNotCreateBuffer).
    static constexpr std::int32_t kInvalidFormatStatus = ca::kParamErr;
    // Status of a list that cannot be attached: another buffer count than the format has,
    // a buffer without data, or buffers shorter than the first (couldNotCopyABLToBuffer).
    static constexpr std::int32_t kInvalidListStatus = -12731;
    // Status of retiming a buffer that has no timing entry at all (couldNotCreateBuffer).
    static constexpr std::int32_t kNoTimingStatus = -12737;

    // Frames = byte size of the first buffer / 4 for a non-interleaved format (per frame of
    // an interleaved one); a list without buffers gives a buffer of 0 samples.
    static platform::AudioSampleBuffer createAndCopyFromAudioBufferList(const AVAudioFormat& format,
                                                                         const ca::AudioTimeStamp& timeStamp,
                                                                         const ca::AudioBufferList* audio);
    static platform::AudioSampleBuffer createAndCopyFromAudioBufferList(const AVAudioFormat& format,
                                                                         const ca::AudioTimeStamp& timeStamp,
                                                                         const AVAudioPCMBuffer& audio);

    // A copy (sharing the samples) whose one timing entry has presentation time `someTime`
    // and the source entry's duration and decode time.
    static platform::AudioSampleBuffer makeWithPresentationTime(const platform::AudioSampleBuffer& buffer,
                                                                platform::MediaTime someTime);
    // The same with the presentation time moved earlier by `someTime`; the buffer itself
    // (same samples, same timings) when `someTime` is zero.
    static platform::AudioSampleBuffer subtractFromPresentationTime(const platform::AudioSampleBuffer& buffer,
                                                                    platform::MediaTime someTime);
};

}  // namespace qtr
