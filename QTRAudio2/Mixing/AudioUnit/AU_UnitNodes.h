// Graph nodes that each own one processing unit: a format converter whose input is pulled
// through an overridable render method, a varispeed, a splitter and a generic output. All
// reconfigure the same way: uninitialise, store the formats, set them, initialise.
// Creation throws QTRAudioException with the failing step's message; no half-made node
// is ever returned. The varispeed and the splitter keep the format they were last set up
// with (channel layout included) for whoever asks: the chain that owns them, the diagram.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AU_AudioConverterBase : public AU_AbstractConnectableAU {
public:
    AU_AudioConverterBase(const AVAudioFormat& fromFormat, const AVAudioFormat& toFormat);
    AU_AudioConverterBase(const ca::AudioStreamDescription& fromFormat, const ca::AudioStreamDescription& toFormat);
    ~AU_AudioConverterBase() override;

    QTRAUClass* auClassInstance() const override { return converter_.get(); }
    au::AudioUnitBase* converterAudioUnit() const { return converter_->audioUnit(); }
    const ca::AudioStreamDescription& fromFormat() const { return fromFormat_; }
    const ca::AudioStreamDescription& toFormat() const { return toFormat_; }
    // The same formats with the channel layouts they were given (none for a description
    // that is no audio format); any thread.
    std::optional<AVAudioFormat> fromAudioFormat() const;
    std::optional<AVAudioFormat> toAudioFormat() const;
    AudioStats& stats() { return stats_; }

    bool redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output, QTRError* error);
    // The descriptions carry no layout: the formats kept have none.
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);
    // The source of the converter's input; the default answers silence.
    virtual ca::OSStatus renderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                        std::uint32_t frames, ca::AudioBufferList* ioData);
    bool removeRenderCallback(QTRError* error);
    double estimatedLatencyInSeconds() const;

private:
    static ca::OSStatus renderProc(void* refCon, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                   std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData);
    bool redoSetup(const ca::AudioStreamDescription& input, const ca::AudioStreamDescription& output,
                   std::optional<AVAudioFormat> inputFormat, std::optional<AVAudioFormat> outputFormat,
                   QTRError* error);
    AudioStats stats_;
    ca::AudioStreamDescription fromFormat_{}, toFormat_{};
    mutable std::mutex formatMutex_;
    std::optional<AVAudioFormat> fromAudioFormat_, toAudioFormat_;
    std::unique_ptr<QTRAudioConverter> converter_;
};

// One format on the input and the output; the rate resamples by a factor close to 1.
class QTR_AUDIO2_EXPORT AU_VarispeedBase : public AU_AbstractConnectableAU {
public:
    explicit AU_VarispeedBase(const AVAudioFormat& format);
    // Throws as well for a description that is no audio format (no channels, no rate).
    explicit AU_VarispeedBase(const ca::AudioStreamDescription& format);
    QTRAUClass* auClassInstance() const override { return varispeed_.get(); }
    QTRVarispeed& varispeed() const { return *varispeed_; }
    au::AudioUnitBase* varispeedAudioUnit() const { return varispeed_->audioUnit(); }
    // The format last given to the unit; any thread.
    std::optional<AVAudioFormat> format() const;
    float rate() const { return varispeed_->rate(); }
    // A rate equal to the current one is not sent again.
    void setRate(float rate) { varispeed_->setRate(rate); }
    // Uninitialises, keeps `input` as the format, sets `input` on the input and `output` on
    // the output, initialises.
    bool redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output, QTRError* error);
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);

private:
    mutable std::mutex formatMutex_;
    std::optional<AVAudioFormat> format_;
    std::unique_ptr<QTRVarispeed> varispeed_;
};

// One input copied to two output buses, all in one format.
class QTR_AUDIO2_EXPORT AU_SplitterBase : public AU_AbstractConnectableAU {
public:
    explicit AU_SplitterBase(const AVAudioFormat& format);
    // Throws as well for a description that is no audio format.
    explicit AU_SplitterBase(const ca::AudioStreamDescription& format);
    QTRAUClass* auClassInstance() const override { return splitter_.get(); }
    au::AudioUnitBase* splitterAudioUnit() const { return splitter_->audioUnit(); }
    // The format last given to the unit; any thread.
    std::optional<AVAudioFormat> format() const;
    // Uninitialises, keeps `input` as the format, sets `input` on the input and `output` on
    // both outputs, initialises.
    bool redoSetupBecauseDeviceHasChanged(const AVAudioFormat& input, const AVAudioFormat& output, QTRError* error);
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);

private:
    mutable std::mutex formatMutex_;
    std::optional<AVAudioFormat> format_;
    std::unique_ptr<QTRSplitter> splitter_;
};

class QTR_AUDIO2_EXPORT AU_GenericOutputBase : public AU_AbstractConnectableAU {
public:
    explicit AU_GenericOutputBase(const ca::AudioStreamDescription& format);
    QTRAUClass* auClassInstance() const override { return output_.get(); }
    bool start(QTRError* error) override;
    bool stop(QTRError* error) override;
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);
    AudioStats& stats() { return stats_; }
    const ca::AudioStreamDescription& inputFormat() const { return inputFormat_; }

private:
    AudioStats stats_;
    ca::AudioStreamDescription inputFormat_{};
    std::unique_ptr<QTRGenericOutput> output_;
};

}  // namespace qtr
