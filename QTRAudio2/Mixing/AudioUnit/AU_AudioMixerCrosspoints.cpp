#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCrosspoints.h"

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Extensions/FormatExtensions.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

std::unique_ptr<MatrixMixerMap> createCrosspointsFrom(const std::optional<AVAudioFormat>& mixerOutputFormat,
                                                      std::uint32_t inputChannelCount,
                                                      const AVAudioChannelLayoutPtr& inputLayout,
                                                      std::uint32_t /*outputChannelCount*/,
                                                      const AVAudioChannelLayoutPtr& outputLayout) {
    if (!mixerOutputFormat) {
        QTR_LOG_ERROR(Shared2::audio(),
                      "Mixer has not been setup with an output format. Not sure how we're supposed to RUN anything then?");
        throw AudioErrors(AudioErrors::noOutputFormatSetup);
    }
    auto in = inputLayout;
    std::string inSource = "Specified";
    if (!in) {
        in = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, inputChannelCount);
        inSource = "SensibleDefault";
    }
    auto out = outputLayout;
    std::string outSource = "Specified";
    if (!out) {
        out = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionLeftRightAlternating,
                                                           mixerOutputFormat->channelCount());
        outSource = "SensibleDefault (Hmm, check this)";
    }
    QTR_LOG_VERBOSE(Shared2::audio(), "Using {} Input layout: {} -> {} Output: {}", inSource,
                    in ? readableDescription(*in) : std::string("<none>"), outSource,
                    out ? readableDescription(*out) : std::string("<none>"));
    QTRError error;
    auto map = MatrixMixerMap::createAudioLayout(in, out, &error);
    if (!map) throw AudioErrors::calling(error);
    return map;
}

}  // namespace qtr
