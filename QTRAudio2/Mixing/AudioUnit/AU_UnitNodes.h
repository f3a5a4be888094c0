// Graph nodes that each own one processing unit: a format converter whose input is pulled
// through an overridable render method, a varispeed, a splitter and a generic output. All
// reconfigure the same way: uninitialise, store the formats, set them, initialise.
// Creation throws QTRAudioException with the failing step's message; no half-made node
// is ever returned.
#pragma once

#include <atomic>
#include <memory>

#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"

namespace qtr {

class AU_AudioConverterBase : public AU_AbstractConnectableAU {
public:
    AU_AudioConverterBase(const ca::AudioStreamDescription& fromFormat, const ca::AudioStreamDescription& toFormat);
    ~AU_AudioConverterBase() override;

    QTRAUClass* auClassInstance() const override { return converter_.get(); }
    au::AudioUnitBase* converterAudioUnit() const { return converter_->audioUnit(); }
    const ca::AudioStreamDescription& fromFormat() const { return fromFormat_; }
    const ca::AudioStreamDescription& toFormat() const { return toFormat_; }
    AudioStats& stats() { return stats_; }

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
    AudioStats stats_;
    ca::AudioStreamDescription fromFormat_{}, toFormat_{};
    std::unique_ptr<QTRAudioConverter> converter_;
};

class AU_VarispeedBase : public AU_AbstractConnectableAU {
public:
    explicit AU_VarispeedBase(const ca::AudioStreamDescription& format);
    QTRAUClass* auClassInstance() const override { return varispeed_.get(); }
    QTRVarispeed& varispeed() const { return *varispeed_; }
    au::AudioUnitBase* varispeedAudioUnit() const { return varispeed_->audioUnit(); }
    float rate() const { return varispeed_->rate(); }
    void setRate(float rate) { varispeed_->setRate(rate); }
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);

private:
    ca::AudioStreamDescription format_{};
    std::unique_ptr<QTRVarispeed> varispeed_;
};

class AU_SplitterBase : public AU_AbstractConnectableAU {
public:
    explicit AU_SplitterBase(const ca::AudioStreamDescription& format);
    QTRAUClass* auClassInstance() const override { return splitter_.get(); }
    au::AudioUnitBase* splitterAudioUnit() const { return splitter_->audioUnit(); }
    bool redoSetupBecauseDeviceHasChanged(const ca::AudioStreamDescription& input,
                                          const ca::AudioStreamDescription& output, QTRError* error);

private:
    ca::AudioStreamDescription format_{};
    std::unique_ptr<QTRSplitter> splitter_;
};

class AU_GenericOutputBase : public AU_AbstractConnectableAU {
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
