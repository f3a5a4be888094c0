// A format converter driven by its consumer: convert() fills an output list and asks an
// input block for input as often as it needs (pull mode). It converts sample format,
// interleaving, channel count (mono spreads to every output channel, otherwise channels
// map in order and missing ones are silent) and sample rate (libsoxr).
//
//   auto converter = PullConverter::make(from, to);
//   std::uint32_t frames = 0;
//   auto status = converter->convert(out, capacity, &frames, [&](std::uint32_t wanted, std::uint32_t* got,
//                                                              PullConverter::InputStatus* s) { ... });
//
// The input block answers a list in the input format holding *got frames (at most
// `wanted`) with haveData, or noDataNow (nothing available at the moment: the conversion
// returns what it has, inputRanDry), or endOfStream (the converter flushes what it holds).
// Input the resampler could not take yet is kept for the next conversion.
//
// Threads: one caller at a time; the block runs on the caller's thread inside convert().
// All memory is made by make(); convert() does not allocate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

struct soxr;

namespace qtr::platform::au {

class QTR_SHARED2_COREAUDIO_EXPORT PullConverter {
public:
    enum class OutputStatus : int { haveData = 0, inputRanDry = 1, endOfStream = 2, error = 3 };
    enum class InputStatus : int { haveData = 0, noDataNow = 1, endOfStream = 2 };
    using InputBlock = std::function<const ca::AudioBufferList*(std::uint32_t wanted, std::uint32_t* got, InputStatus* status)>;

    // Nothing for formats it cannot convert (not 16/32-bit integer or 32-bit float PCM,
    // no channels or more than 256, a rate that is not a positive finite number).
    // `maximumInputFrames` bounds one input request.
    static std::unique_ptr<PullConverter> make(const ca::AudioStreamDescription& from, const ca::AudioStreamDescription& to,
                                               std::uint32_t maximumInputFrames = 4096);
    ~PullConverter();
    PullConverter(const PullConverter&) = delete;
    PullConverter& operator=(const PullConverter&) = delete;

    const ca::AudioStreamDescription& inputFormat() const { return from_; }
    const ca::AudioStreamDescription& outputFormat() const { return to_; }

    // Fills up to `capacityFrames` frames of `output` (in the output format; its byte sizes
    // are set to the frames written, also on failure). haveData: the output is full;
    // inputRanDry: the block had nothing more now; endOfStream: the stream ended and
    // nothing was left to write; error: `error` says why.
    OutputStatus convert(ca::AudioBufferList* output, std::uint32_t capacityFrames, std::uint32_t* framesWritten,
                         const InputBlock& input, std::string* error = nullptr);
    // Forgets buffered input and the resampler's history.
    void reset();

private:
    PullConverter(const ca::AudioStreamDescription& from, const ca::AudioStreamDescription& to, std::uint32_t maxInput);
    std::uint32_t process(std::uint32_t outFrames, bool flush, std::string* error, bool* failed);

    ca::AudioStreamDescription from_, to_;
    std::uint32_t maxInput_;
    soxr* resampler_ = nullptr;  // null when the rates are equal
    bool ended_ = false;
    std::vector<std::vector<float>> inPlanar_, pending_, outPlanar_;
    std::vector<float*> inPtrs_, outPtrs_;
    std::vector<const float*> pendingPtrs_;
    std::uint32_t pendingFrames_ = 0, pendingStart_ = 0;
};

// "haveData (AVAudioConverterOutputStatus)" and the like; "<unknown (...)>" otherwise.
QTR_SHARED2_COREAUDIO_EXPORT std::string readableString(PullConverter::OutputStatus status);

}  // namespace qtr::platform::au
