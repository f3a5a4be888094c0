#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "platform/clock/HostClock.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace qtr {

namespace {
std::uint64_t nowNanoseconds() { return static_cast<std::uint64_t>(monotonicNanoseconds()); }
[[noreturn]] void creationFailed(const QTRError& error) { throw QTRAudioException(error.localizedDescription()); }

// Ends a reconfiguration: initialise and log the outcome.
bool finishSetup(AU_AbstractAU& node, bool ok, QTRError* error, const char* what, const char* failedWord) {
    if (ok) ok = node.auInitialize(error);
    if (ok)
        QTR_LOG_INFO(audioLogger(), "Finished re/configuration of {} (success)", what);
    else
        QTR_LOG_ERROR(audioLogger(), "Finished {} of {} (failed! result: 0, error: {})", failedWord, what,
                      error ? error->localizedDescription() : std::string());
    return ok;
}

// A node's reconfiguration: logged, the unit uninitialised, `setUp` (the node's own formats
// and buses, given where errors go), then initialised again.
template <class SetUp>
bool reconfigure(AU_AbstractAU& node, QTRError* error, const char* what, const char* failedWord, SetUp setUp) {
    QTR_LOG_INFO(audioLogger(), "Begin re/configuration of {}", what);
    QTRError local;
    QTRError* e = error ? error : &local;
    const bool ok = node.auUninitialize(e) && setUp(e);
    return finishSetup(node, ok, e, what, failedWord);
}

// The stream descriptions as formats for `Node`'s own reconfiguration, or an error naming it.
template <class Node>
bool reconfigureWithDescriptions(Node& node, const ca::AudioStreamDescription& input,
                                 const ca::AudioStreamDescription& output, QTRError* error, const char* what) {
    const auto in = AVAudioFormat::withStreamDescription(input);
    const auto out = AVAudioFormat::withStreamDescription(output);
    if (in && out) return node.redoSetupBecauseDeviceHasChanged(*in, *out, error);
    QTRError::create(error, fmt::format("Cannot configure the {}: the formats are no audio formats", what));
    return false;
}
}  // namespace

AU_AudioConverterBase::AU_AudioConverterBase(const AVAudioFormat& fromFormat, const AVAudioFormat& toFormat)
    : converter_(std::make_unique<QTRAudioConverter>()) {
    debugDeallocName = "AU_AudioConverterBase";
    QTRError error;
    if (!redoSetupBecauseDeviceHasChanged(fromFormat, toFormat, &error)) creationFailed(error);
    if (!converter_->setRenderCallback(&renderProc, this, &error)) creationFailed(error);
}

AU_AudioConverterBase::AU_AudioConverterBase(const ca::AudioStreamDescription& fromFormat,
                                             const ca::AudioStreamDescription& toFormat)
    : converter_(std::make_unique<QTRAudioConverter>()) {
    debugDeallocName = "AU_AudioConverterBase";
    QTRError error;
    if (!redoSetupBecauseDeviceHasChanged(fromFormat, toFormat, &error)) creationFailed(error);
    if (!converter_->setRenderCallback(&renderProc, this, &error)) creationFailed(error);
}

AU_AudioConverterBase::~AU_AudioConverterBase() {
    if (converter_ && converter_->isAudioUnitValid()) converter_->setRenderCallback(nullptr, nullptr, nullptr);
}

std::optional<AVAudioFormat> AU_AudioConverterBase::fromAudioFormat() const {
    std::lock_guard lock(formatMutex_);
    return fromAudioFormat_;
}

std::optional<AVAudioFormat> AU_AudioConverterBase::toAudioFormat() const {
    std::lock_guard lock(formatMutex_);
    return toAudioFormat_;
}

bool AU_AudioConverterBase::redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output,
                                                             QTRError* error) {
    return redoSetup(input.streamDescription(), output.streamDescription(), input, output, error);
}

bool AU_AudioConverterBase::redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                                             const ca::AudioStreamDescription& output, QTRError* error) {
    return redoSetup(input, output, AVAudioFormat::withStreamDescription(input), AVAudioFormat::withStreamDescription(output),
                     error);
}

bool AU_AudioConverterBase::redoSetup(const ca::AudioStreamDescription& input, const ca::AudioStreamDescription& output,
                                      std::optional<AVAudioFormat> inputFormat, std::optional<AVAudioFormat> outputFormat,
                                      QTRError* error) {
    return reconfigure(*this, error, "AU Converter", "re/configuration", [&](QTRError* e) {
        fromFormat_ = input;
        toFormat_ = output;
        {
            std::lock_guard lock(formatMutex_);
            fromAudioFormat_ = std::move(inputFormat);
            toAudioFormat_ = std::move(outputFormat);
        }
        return converter_->setInputAudioFormat(input, 0, e) && converter_->setOutputAudioFormat(output, 0, e) &&
               setMaximumFramesToRenderToSensibleValue(e);
    });
}

ca::OSStatus AU_AudioConverterBase::renderCallback(std::uint32_t* flags, const ca::AudioTimeStamp*, std::uint32_t,
                                                   std::uint32_t, ca::AudioBufferList* ioData) {
    QTR_LOG_WARNING(audioLogger(), "DEFAULT renderCallback called - this will produce SILENCE");
    if (flags) {
        if (ioData) CAAudioBufferList::Clear(ioData);
        *flags = ca::kRenderActionOutputIsSilence;
    }
    return 0;
}

ca::OSStatus AU_AudioConverterBase::renderProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                               std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) {
    auto* node = static_cast<AU_AudioConverterBase*>(refCon);
    const ca::OSStatus status = node->renderCallback(flags, timeStamp, bus, frames, ioData);
    if (status != 0) {
        node->stats_.audioLastPostRenderError.store(status, std::memory_order_relaxed);
        node->stats_.audioLastPostRenderErrorSet.store(nowNanoseconds(), std::memory_order_relaxed);
    } else {
        node->stats_.audioCallLastSuccess.store(nowNanoseconds(), std::memory_order_relaxed);
    }
    node->stats_.audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    return status;
}

bool AU_AudioConverterBase::removeRenderCallback(QTRError* error) {
    return converter_->setRenderCallback(nullptr, nullptr, error);
}

double AU_AudioConverterBase::estimatedLatencyInSeconds() const {
    return std::round(converter_->estimatedLatencyInSeconds(nullptr) * 1e6) / 1e6;
}

namespace {
// The description as a format, or a creation failure naming it.
AVAudioFormat formatOrThrow(const ca::AudioStreamDescription& description, const char* what) {
    if (auto format = AVAudioFormat::withStreamDescription(description)) return *format;
    throw QTRAudioException(fmt::format("Cannot make the {}: {} channels at {} Hz is no audio format", what,
                                        description.channelsPerFrame, description.sampleRate));
}
}  // namespace

AU_VarispeedBase::AU_VarispeedBase(const AVAudioFormat& format) : varispeed_(std::make_unique<QTRVarispeed>()) {
    debugDeallocName = "AU_VarispeedBase";
    QTRError error;
    if (!redoSetupBecauseDeviceHasChanged(format, format, &error)) creationFailed(error);
}

AU_VarispeedBase::AU_VarispeedBase(const ca::AudioStreamDescription& format)
    : AU_VarispeedBase(formatOrThrow(format, "varispeed")) {}

std::optional<AVAudioFormat> AU_VarispeedBase::format() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

bool AU_VarispeedBase::redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output,
                                                        QTRError* error) {
    return reconfigure(*this, error, "Varispeed", "re/configuration", [&](QTRError* e) {
        {
            std::lock_guard lock(formatMutex_);
            format_ = input;
        }
        return varispeed_->setInputAudioFormat(input.streamDescription(), 0, e) &&
               varispeed_->setOutputAudioFormat(output.streamDescription(), 0, e);
    });
}

bool AU_VarispeedBase::redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                                        const ca::AudioStreamDescription& output, QTRError* error) {
    return reconfigureWithDescriptions(*this, input, output, error, "varispeed");
}

AU_SplitterBase::AU_SplitterBase(const AVAudioFormat& format) : splitter_(std::make_unique<QTRSplitter>()) {
    debugDeallocName = "AU_SplitterBase";
    QTRError error;
    if (!redoSetupBecauseDeviceHasChanged(format, format, &error)) creationFailed(error);
}

AU_SplitterBase::AU_SplitterBase(const ca::AudioStreamDescription& format)
    : AU_SplitterBase(formatOrThrow(format, "splitter")) {}

std::optional<AVAudioFormat> AU_SplitterBase::format() const {
    std::lock_guard lock(formatMutex_);
    return format_;
}

bool AU_SplitterBase::redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output,
                                                       QTRError* error) {
    return reconfigure(*this, error, "Splitter", "re/configuration", [&](QTRError* e) {
        {
            std::lock_guard lock(formatMutex_);
            format_ = input;
        }
        const auto& in = input.streamDescription();
        const auto& out = output.streamDescription();
        return splitter_->setBusCount(au::kScopeOutput, 2, e) && splitter_->setInputAudioFormat(in, 0, e) &&
               splitter_->setOutputAudioFormat(out, 0, e) && splitter_->setOutputAudioFormat(out, 1, e) &&
               setMaximumFramesToRenderToSensibleValue(e);
    });
}

bool AU_SplitterBase::redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                                       const ca::AudioStreamDescription& output, QTRError* error) {
    return reconfigureWithDescriptions(*this, input, output, error, "splitter");
}

AU_GenericOutputBase::AU_GenericOutputBase(const ca::AudioStreamDescription& format)
    : output_(std::make_unique<QTRGenericOutput>()) {
    debugDeallocName = "AU_GenericOutputBase";
    QTRError error;
    if (!redoSetupBecauseDeviceHasChanged(format, format, &error)) creationFailed(error);
}

bool AU_GenericOutputBase::redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                                            const ca::AudioStreamDescription& output, QTRError* error) {
    return reconfigure(*this, error, "Generic Output", "re/configuration", [&](QTRError* e) {
        inputFormat_ = input;
        // Our output unit checks both sides before initialising, so the output side gets
        // the given format too.
        return output_->setInputAudioFormat(input, 0, e) && output_->setOutputAudioFormat(output, 0, e);
    });
}

bool AU_GenericOutputBase::start(QTRError* error) {
    try {
        if (!output_->audioUnitStart(error)) return false;
        QTR_LOG_INFO(audioLogger(), "Started the generic output audio unit: HAL");
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, "Could not start the generic output", &e);
        return false;
    }
}

bool AU_GenericOutputBase::stop(QTRError* error) {
    try {
        if (output_->isAudioUnitValid() && !output_->audioUnitStop(error)) return false;
        QTR_LOG_INFO(audioLogger(), "Stopped the generic output audio unit: HAL");
        return true;
    } catch (const QTRException& e) {
        QTRError::create(error, "Could not stop the generic output", &e);
        return false;
    }
}

}  // namespace qtr
