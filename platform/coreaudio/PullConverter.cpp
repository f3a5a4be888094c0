#include "platform/coreaudio/PullConverter.h"

#include <algorithm>
#include <cmath>

#include <soxr.h>

#include "platform/coreaudio/SampleConversion.h"

namespace qtr::platform::au {

namespace {
constexpr std::uint32_t kChunkFrames = 1024;  // output converted per resampler pass
constexpr int kEmptyAnswersBeforeGivingUp = 3;

bool convertible(const ca::AudioStreamDescription& f) {
    return isSupportedPCM(f) && f.channelsPerFrame > 0 && f.channelsPerFrame <= 256 && std::isfinite(f.sampleRate) &&
           f.sampleRate > 0;
}
}  // namespace

std::string readableString(PullConverter::OutputStatus status) {
    switch (status) {
    case PullConverter::OutputStatus::haveData: return "haveData (AVAudioConverterOutputStatus)";
    case PullConverter::OutputStatus::inputRanDry: return "inputRanDry (AVAudioConverterOutputStatus)";
    case PullConverter::OutputStatus::endOfStream: return "endOfStream (AVAudioConverterOutputStatus)";
    case PullConverter::OutputStatus::error: return "error (AVAudioConverterOutputStatus)";
    }
    return "<unknown (AVAudioConverterOutputStatus)>";
}

std::unique_ptr<PullConverter> PullConverter::make(const ca::AudioStreamDescription& from,
                                                   const ca::AudioStreamDescription& to, std::uint32_t maximumInputFrames) {
    if (!convertible(from) || !convertible(to) || maximumInputFrames == 0 || maximumInputFrames > (1u << 24))
        return nullptr;
    std::unique_ptr<PullConverter> converter(new PullConverter(from, to, maximumInputFrames));
    if (from.sampleRate != to.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        converter->resampler_ = soxr_create(from.sampleRate, to.sampleRate, to.channelsPerFrame, &error, &io, &quality,
                                            &runtime);
        if (error || !converter->resampler_) return nullptr;
    }
    return converter;
}

PullConverter::PullConverter(const ca::AudioStreamDescription& from, const ca::AudioStreamDescription& to,
                             std::uint32_t maxInput)
    : from_(from), to_(to), maxInput_(maxInput) {
    inPlanar_.assign(from.channelsPerFrame, std::vector<float>(maxInput));
    pending_.assign(to.channelsPerFrame, std::vector<float>(maxInput));
    outPlanar_.assign(to.channelsPerFrame, std::vector<float>(kChunkFrames));
    for (auto& p : inPlanar_) inPtrs_.push_back(p.data());
    for (auto& p : outPlanar_) outPtrs_.push_back(p.data());
    pendingPtrs_.resize(to.channelsPerFrame);
}

PullConverter::~PullConverter() {
    if (resampler_) soxr_delete(resampler_);
}

void PullConverter::reset() {
    if (resampler_) soxr_clear(resampler_);
    pendingFrames_ = pendingStart_ = 0;
    ended_ = false;
}

std::uint32_t PullConverter::process(std::uint32_t outFrames, bool flush, std::string* error, bool* failed) {
    const std::uint32_t channels = to_.channelsPerFrame;
    if (!resampler_) {
        const std::uint32_t n = std::min(pendingFrames_, outFrames);
        for (std::uint32_t c = 0; c < channels; ++c)
            std::copy_n(pending_[c].data() + pendingStart_, n, outPlanar_[c].data());
        pendingStart_ += n;
        pendingFrames_ -= n;
        return n;
    }
    for (std::uint32_t c = 0; c < channels; ++c) pendingPtrs_[c] = pending_[c].data() + pendingStart_;
    std::size_t consumed = 0, produced = 0;
    const soxr_error_t e =
        flush ? soxr_process(resampler_, nullptr, 0, nullptr, outPtrs_.data(), outFrames, &produced)
              : soxr_process(resampler_, pendingPtrs_.data(), pendingFrames_, &consumed, outPtrs_.data(), outFrames,
                             &produced);
    if (e) {
        if (error) *error = e;
        *failed = true;
        return 0;
    }
    pendingStart_ += static_cast<std::uint32_t>(consumed);
    pendingFrames_ -= static_cast<std::uint32_t>(consumed);
    return static_cast<std::uint32_t>(produced);
}

PullConverter::OutputStatus PullConverter::convert(ca::AudioBufferList* output, std::uint32_t capacityFrames,
                                                   std::uint32_t* framesWritten, const InputBlock& input,
                                                   std::string* error) {
    std::uint32_t written = 0;
    auto finish = [&](OutputStatus status) {
        if (output) setListFrames(output, to_, written);
        if (framesWritten) *framesWritten = written;
        return status;
    };
    if (!output || !input) {
        if (error) *error = "no output list or no input block";
        return finish(OutputStatus::error);
    }
    const std::uint32_t outChannels = to_.channelsPerFrame, inChannels = from_.channelsPerFrame;
    int emptyAnswers = 0;
    for (;;) {
        // Write out what the resampler can give from the input it has.
        bool failed = false;
        while (written < capacityFrames) {
            const std::uint32_t n = process(std::min(kChunkFrames, capacityFrames - written), ended_, error, &failed);
            if (failed) return finish(OutputStatus::error);
            if (n == 0) break;
            if (!writePlanar(outPtrs_.data(), n, output, to_, written)) {
                if (error) *error = "output list does not match the output format";
                return finish(OutputStatus::error);
            }
            written += n;
        }
        if (written == capacityFrames) return finish(OutputStatus::haveData);
        if (ended_) return finish(written > 0 ? OutputStatus::haveData : OutputStatus::endOfStream);
        if (pendingFrames_ > 0) {
            // The resampler held back input it could not take; nothing more will come of it now.
            if (error) *error = "the resampler took no input";
            return finish(OutputStatus::error);
        }

        // Ask for about what the rest of the output needs.
        const double need = std::ceil((capacityFrames - written) * from_.sampleRate / to_.sampleRate);
        const auto wanted = static_cast<std::uint32_t>(std::clamp(need, 1.0, static_cast<double>(maxInput_)));
        std::uint32_t got = 0;
        InputStatus status = InputStatus::haveData;
        const ca::AudioBufferList* list = input(wanted, &got, &status);
        if (status == InputStatus::noDataNow) return finish(OutputStatus::inputRanDry);
        if (status == InputStatus::endOfStream) {
            ended_ = true;
            continue;
        }
        got = std::min(got, wanted);
        if (!list || got == 0) {
            if (++emptyAnswers >= kEmptyAnswersBeforeGivingUp) return finish(OutputStatus::inputRanDry);
            continue;
        }
        emptyAnswers = 0;
        if (!readPlanar(list, from_, 0, got, inPtrs_.data())) {
            if (error) *error = "input list does not match the input format";
            return finish(OutputStatus::error);
        }
        for (std::uint32_t c = 0; c < outChannels; ++c) {
            float* dst = pending_[c].data();
            if (inChannels == 1 || c < inChannels)
                std::copy_n(inPtrs_[inChannels == 1 ? 0 : c], got, dst);
            else
                std::fill_n(dst, got, 0.0f);
        }
        pendingStart_ = 0;
        pendingFrames_ = got;
    }
}

}  // namespace qtr::platform::au
