#include "QTRAudio2/Mixing/Input/AudioUnit/AU_AVInputConverter.h"

#include <algorithm>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAudioUtils.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/LoggingBridge/Logger.h"

namespace qtr {

using platform::au::PullConverter;

AU_AVInputConverter::AU_AVInputConverter(std::shared_ptr<SourceOfAVAudioBuffers> input, const AVAudioFormat& from,
                                         const AVAudioFormat& to, std::uint32_t pullBufferFrames)
    : input_(std::move(input)), from_(from), to_(to),
      converter_(PullConverter::make(from.streamDescription(), to.streamDescription(), std::max(pullBufferFrames, 1u))),
      pullBuffer_(AVAudioPCMBuffer::make(from, pullBufferFrames)) {
    if (!input_ || !converter_ || !pullBuffer_) throw AudioErrors(AudioErrors::cannotCreateFormat);
}

void AU_AVInputConverter::readAudioIntoSuppliedBuffer(std::uint32_t, AVAudioPCMBuffer& destination) {
    auto block = [this](std::uint32_t packets, std::uint32_t* got, PullConverter::InputStatus* status) {
        ++reqCount_;
        const std::uint32_t req = reqCount_;
        const std::uint32_t m = std::min(pullBuffer_->frameCapacity(), packets);
        QTR_LOG_DEBUG(audioLogger(), "[req: {}]: Converter attempting read: {} frames", req, m);
        pullBuffer_->setFrameLength(pullBuffer_->frameCapacity());
        try {
            input_->readAudioIntoSuppliedBuffer(m, *pullBuffer_);
            QTR_LOG_DEBUG(audioLogger(), "[req: {}]: Converter read {} frames to its internal pullBuffer (will return .haveData)",
                          req, pullBuffer_->frameLength());
            *status = PullConverter::InputStatus::haveData;
            *got = std::min(pullBuffer_->frameLength(), m);
        } catch (const std::exception& e) {
            QTR_LOG_WARNING(audioLogger(), "[req: {}]: Fetch returned an error: {} (will return .noDataNow)", req, e.what());
            *status = PullConverter::InputStatus::noDataNow;
            *got = 0;
        }
        QTR_LOG_DEBUG(audioLogger(), "[req: {}]: Converter input block returning pullBuffer (request complete)", req);
        return static_cast<const ca::AudioBufferList*>(pullBuffer_->audioBufferList());
    };
    std::uint32_t written = 0;
    std::string error;
    destination.setFrameLength(destination.frameCapacity());
    const auto status = converter_->convert(destination.mutableAudioBufferList(), destination.frameCapacity(), &written,
                                            block, &error);
    destination.setFrameLength(written);
    if (status == PullConverter::OutputStatus::error)
        throw AudioErrors::calling(QTRError::make("AVAudioConverter", static_cast<long>(status), error));
    if (status != PullConverter::OutputStatus::haveData)
        QTR_LOG_WARNING(audioLogger(), "[req: {}]: Conversion returned {} frames [result: {}={}]", reqCount_,
                        destination.frameLength(), static_cast<int>(status), platform::au::readableString(status));
}

}  // namespace qtr
