// The first unit of every mixer input: pulls a renderable source in its native format and
// converts it to the mixer's float format.
#pragma once

#include <memory>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_SourceProtocols.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

// A source the converter pulls on the rendering thread; must not block or allocate.
class QTR_AUDIO2_EXPORT QTRAU_Renderable : public Float32AudioFormatProducer {
public:
    virtual ca::OSStatus renderAudio(QTRAU_Renderable& owner, std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                     std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) = 0;
    // The format the source delivers. A source that cannot say throws
    // AudioErrors::doesNotImplementNativeAudioFormat (the default).
    AVAudioFormat producesAudioInFormat() const override;
};

class QTR_AUDIO2_EXPORT AU_AudioConverter final : public AU_AudioConverterBase, public Graphable {
public:
    // Throws QTRAudioException when the unit refuses the formats.
    AU_AudioConverter(const AVAudioFormat& fromFormat, const AVAudioFormat& toFormat,
                      std::shared_ptr<QTRAU_Renderable> source);
    AU_AudioConverter(const ca::AudioStreamDescription& fromFormat, const ca::AudioStreamDescription& toFormat,
                      std::shared_ptr<QTRAU_Renderable> source);

    static constexpr std::uint32_t outputBusNumber = 0;
    au::AudioUnitBase* audioUnit() const { return converterAudioUnit(); }
    const ca::AudioStreamDescription& nativeAudioFormat() const { return fromFormat(); }
    const ca::AudioStreamDescription& producesAudioInFormat() const { return toFormat(); }
    const ca::AudioStreamDescription& inputFormat() const { return fromFormat(); }
    const ca::AudioStreamDescription& outputFormat() const { return toFormat(); }

    ca::OSStatus renderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp, std::uint32_t bus,
                                std::uint32_t frames, ca::AudioBufferList* ioData) override;

    // The diagram node (titled "Audio Converter" unless given a label): both formats, the
    // render count, the last render error and the maximum frames per slice, plus the
    // unit's error lines. Without both formats: a node "AU without from/to formats" that
    // is not added to the diagram.
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override;

private:
    std::shared_ptr<QTRAU_Renderable> renderable_;
};

}  // namespace qtr
