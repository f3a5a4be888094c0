// Thin handles over our audio units: a component description, the component it finds,
// and an owned unit instance opened from it. Every call answers a status; 0 is success.
#pragma once

#include <memory>
#include <string>

#include "QTRShared2CoreAudio/CAStreamBasicDescription.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioComponentRegistry.h"

namespace qtr {

using AudioUnitInstance = platform::au::AudioUnitBase;
using AudioComponentDescription = platform::au::ComponentDescription;

class QTR_SHARED2_COREAUDIO_EXPORT CAComponentDescription : public AudioComponentDescription {
public:
    CAComponentDescription() = default;
    CAComponentDescription(ca::FourCharCode type, ca::FourCharCode subType, ca::FourCharCode manufacturer) {
        this->type = type;
        this->subType = subType;
        this->manufacturer = manufacturer;
    }
};

// The first installed component matching a description; invalid when none does.
class QTR_SHARED2_COREAUDIO_EXPORT CAComponent {
public:
    explicit CAComponent(const AudioComponentDescription& description);
    bool IsValid() const { return found_; }
    const AudioComponentDescription& Desc() const { return description_; }
    // "Maker: Unit" splits into the component (maker) and the unit name.
    void SetCompNames();
    const std::string& UnitName() const { return unitName_; }
    const std::string& CompName() const { return compName_; }

private:
    AudioComponentDescription description_;
    std::string fullName_, unitName_, compName_;
    bool found_ = false;
};

class QTR_SHARED2_COREAUDIO_EXPORT CAAudioUnit {
public:
    CAAudioUnit() = default;
    CAAudioUnit(CAAudioUnit&&) = default;
    CAAudioUnit& operator=(CAAudioUnit&&) = default;

    // A new instance of the component; kErrComponentNotFound when it has none.
    static OSStatus Open(const CAComponent& component, CAAudioUnit& unit);
    void Close() { unit_.reset(); }
    AudioUnitInstance* AU() const { return unit_.get(); }
    bool IsValid() const { return unit_ != nullptr; }
    bool operator==(const AudioUnitInstance* instance) const { return unit_.get() == instance; }

    OSStatus GetFormat(std::uint32_t scope, std::uint32_t element, AudioStreamBasicDescription& format) const;
    OSStatus SetFormat(std::uint32_t scope, std::uint32_t element, const AudioStreamBasicDescription& format);
    OSStatus SetElementCount(std::uint32_t scope, std::uint32_t count);
    OSStatus SetMaxFramesPerSlice(std::uint32_t frames);
    OSStatus GetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float& value) const;
    OSStatus SetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float value,
                          std::uint32_t bufferOffset = 0);

private:
    std::unique_ptr<AudioUnitInstance> unit_;
};

struct QTR_SHARED2_COREAUDIO_EXPORT CAAudioBufferList {
    static void Clear(ca::AudioBufferList* list);
    static std::uint32_t GetTotalNumberChannels(const ca::AudioBufferList* list);
};

class QTR_SHARED2_COREAUDIO_EXPORT CAAudioChannelLayout {
public:
    // Channel count of a tag's low 16 bits, or of the descriptions when the tag is 0.
    static std::uint32_t NumberChannels(const AudioChannelLayout& layout);
};

}  // namespace qtr
