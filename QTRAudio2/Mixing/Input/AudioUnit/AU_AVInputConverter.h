// A source that fills PCM buffers, converted to another format in pull mode: the reader
// asks for a buffer, the converter asks this adapter's input block for input as often as
// it needs, and the block reads the wrapped source into the pull buffer. Every block call
// is numbered; log lines start with "[req: N]: " so one request can be followed.
//
// Threads: one caller at a time; the wrapped source is read on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "platform/coreaudio/PullConverter.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_AVInputConverter : public SourceOfAVAudioBuffers {
public:
    static constexpr std::uint32_t kDefaultPullBufferFrames = 4096;
    // Throws AudioErrors::cannotCreateFormat when no converter goes from `from` to `to`
    // or no pull buffer of `from` can be made.
    AU_AVInputConverter(std::shared_ptr<SourceOfAVAudioBuffers> input, const AVAudioFormat& from, const AVAudioFormat& to,
                        std::uint32_t pullBufferFrames = kDefaultPullBufferFrames);

    const std::shared_ptr<SourceOfAVAudioBuffers>& input() const { return input_; }
    const AVAudioPCMBufferPtr& pullBuffer() const { return pullBuffer_; }
    platform::au::PullConverter& converter() const { return *converter_; }
    // Input-block calls so far (wraps after 2^32 - 1).
    std::uint32_t reqCount() const { return reqCount_; }

    AVAudioFormat producesAudioInFormat() const override { return to_; }
    // Fills `destination` (in the output format) as far as the converter decides, up to its
    // capacity; numFrames is not consulted. A status other than haveData is logged as a
    // warning; a converter error throws AudioErrors::errorCallingAudioMethod.
    void readAudioIntoSuppliedBuffer(std::uint32_t numFrames, AVAudioPCMBuffer& destination) override;

private:
    std::shared_ptr<SourceOfAVAudioBuffers> input_;
    AVAudioFormat from_, to_;
    std::unique_ptr<platform::au::PullConverter> converter_;
    AVAudioPCMBufferPtr pullBuffer_;
    std::uint32_t reqCount_ = 0;
};

}  // namespace qtr
