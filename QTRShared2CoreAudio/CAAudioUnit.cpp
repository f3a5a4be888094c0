#include "QTRShared2CoreAudio/CAAudioUnit.h"

#include <cstring>

namespace qtr {

namespace au = platform::au;

CAComponent::CAComponent(const AudioComponentDescription& description) : description_(description) {
    const auto found = au::findComponents(description);
    if (!found.empty()) {
        description_ = found.front().description;
        fullName_ = found.front().name;
        found_ = true;
    }
}

void CAComponent::SetCompNames() {
    const auto colon = fullName_.find(':');
    if (colon == std::string::npos) {
        compName_.clear();
        unitName_ = fullName_;
        return;
    }
    compName_ = fullName_.substr(0, colon);
    auto rest = fullName_.substr(colon + 1);
    while (!rest.empty() && rest.front() == ' ') rest.erase(rest.begin());
    unitName_ = rest;
}

OSStatus CAAudioUnit::Open(const CAComponent& component, CAAudioUnit& unit) {
    if (!component.IsValid()) return au::kErrComponentNotFound;
    auto instance = au::instantiate(component.Desc());
    if (!instance) return au::kErrComponentNotFound;
    unit.unit_ = std::move(instance);
    return 0;
}

OSStatus CAAudioUnit::GetFormat(std::uint32_t scope, std::uint32_t element, AudioStreamBasicDescription& format) const {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->streamFormat(static_cast<au::AudioUnitScope>(scope), element, format);
}

OSStatus CAAudioUnit::SetFormat(std::uint32_t scope, std::uint32_t element, const AudioStreamBasicDescription& format) {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->setStreamFormat(static_cast<au::AudioUnitScope>(scope), element, format);
}

OSStatus CAAudioUnit::SetElementCount(std::uint32_t scope, std::uint32_t count) {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->setElementCount(static_cast<au::AudioUnitScope>(scope), count);
}

OSStatus CAAudioUnit::SetMaxFramesPerSlice(std::uint32_t frames) {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->setMaximumFramesPerSlice(frames);
}

OSStatus CAAudioUnit::GetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float& value) const {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->getParameter(id, static_cast<au::AudioUnitScope>(scope), element, value);
}

OSStatus CAAudioUnit::SetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float value,
                                   std::uint32_t) {
    if (!unit_) return au::kErrInvalidUnit;
    return unit_->setParameter(id, static_cast<au::AudioUnitScope>(scope), element, value);
}

void CAAudioBufferList::Clear(ca::AudioBufferList* list) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        if (list->buffers[i].data) std::memset(list->buffers[i].data, 0, list->buffers[i].dataByteSize);
}

std::uint32_t CAAudioBufferList::GetTotalNumberChannels(const ca::AudioBufferList* list) {
    if (!list) return 0;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) total += list->buffers[i].numberChannels;
    return total;
}

std::uint32_t CAAudioChannelLayout::NumberChannels(const AudioChannelLayout& layout) {
    if (layout.mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions)
        return layout.mNumberChannelDescriptions;
    return layout.mChannelLayoutTag & 0xFFFF;
}

}  // namespace qtr
