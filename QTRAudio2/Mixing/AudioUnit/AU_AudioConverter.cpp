#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"

namespace qtr {

AU_AudioConverter::AU_AudioConverter(const ca::AudioStreamDescription& fromFormat,
                                     const ca::AudioStreamDescription& toFormat, std::shared_ptr<QTRAU_Renderable> source)
    : AU_AudioConverterBase(fromFormat, toFormat), renderable_(std::move(source)) {}

ca::OSStatus AU_AudioConverter::renderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                               std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!renderable_) return AU_AudioConverterBase::renderCallback(flags, timeStamp, bus, frames, ioData);
    return renderable_->renderAudio(*renderable_, flags, timeStamp, bus, frames, ioData);
}

}  // namespace qtr
