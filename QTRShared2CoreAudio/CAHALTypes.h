// Value types and codes of the audio hardware layer: object IDs, four-character property
// codes, stream descriptions, time stamps, channel layouts and the exception that carries
// a failed call's 32-bit status. Shared by the hardware backends and the helper classes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr {

// The plain records are the ones every audio layer exchanges.
using ca::AudioObjectID;
using ca::fourCC;
using ca::fourCCString;
using ca::OSStatus;
using AudioStreamBasicDescription = ca::AudioStreamDescription;
using AudioTimeStamp = ca::AudioTimeStamp;

constexpr AudioObjectID kAudioObjectUnknown = 0;
constexpr AudioObjectID kAudioObjectSystemObject = 1;

// Statuses.
constexpr OSStatus kAudioHardwareNoError = 0;
constexpr OSStatus kAudioHardwareNotRunningError = OSStatus(fourCC("stop"));
constexpr OSStatus kAudioHardwareUnspecifiedError = OSStatus(fourCC("what"));
constexpr OSStatus kAudioHardwareUnknownPropertyError = OSStatus(fourCC("who?"));
constexpr OSStatus kAudioHardwareIllegalOperationError = OSStatus(fourCC("nope"));
constexpr OSStatus kAudioHardwareBadObjectError = OSStatus(fourCC("!obj"));
constexpr OSStatus kAudioHardwareBadDeviceError = OSStatus(fourCC("!dev"));
constexpr OSStatus kAudioHardwareBadStreamError = OSStatus(fourCC("!str"));
constexpr OSStatus kAudioHardwareUnsupportedOperationError = OSStatus(fourCC("unop"));
constexpr OSStatus kAudioHardwareTimeoutError = OSStatus(fourCC("tmot"));

// Scopes and elements.
constexpr uint32_t kAudioObjectPropertyScopeGlobal = fourCC("glob");
constexpr uint32_t kAudioObjectPropertyScopeInput = fourCC("inpt");
constexpr uint32_t kAudioObjectPropertyScopeOutput = fourCC("outp");
constexpr uint32_t kAudioObjectPropertyScopePlayThrough = fourCC("ptru");
constexpr uint32_t kAudioObjectPropertyScopeWildcard = fourCC("****");
constexpr uint32_t kAudioObjectPropertyElementMain = 0;
constexpr uint32_t kAudioObjectPropertyElementWildcard = 0xFFFFFFFF;
constexpr uint32_t kAudioObjectPropertySelectorWildcard = fourCC("****");

// System-object selectors.
constexpr uint32_t kAudioHardwarePropertyDevices = fourCC("dev#");
constexpr uint32_t kAudioHardwarePropertyDefaultInputDevice = fourCC("dIn ");
constexpr uint32_t kAudioHardwarePropertyDefaultOutputDevice = fourCC("dOut");
constexpr uint32_t kAudioHardwarePropertyDefaultSystemOutputDevice = fourCC("sOut");
constexpr uint32_t kAudioHardwarePropertyServiceRestarted = fourCC("srst");

// Device selectors the model reacts to.
constexpr uint32_t kAudioDevicePropertyDeviceIsAlive = fourCC("livn");
constexpr uint32_t kAudioDevicePropertyDeviceIsRunning = fourCC("goin");
constexpr uint32_t kAudioDevicePropertyStreams = fourCC("stm#");
constexpr uint32_t kAudioDevicePropertyVolumeScalar = fourCC("volm");
constexpr uint32_t kAudioDevicePropertyMute = fourCC("mute");
constexpr uint32_t kAudioDevicePropertyNominalSampleRate = fourCC("nsrt");
constexpr uint32_t kAudioDevicePropertyDataSource = fourCC("ssrc");
constexpr uint32_t kAudioDevicePropertyPreferredChannelLayout = fourCC("srnd");
constexpr uint32_t kAudioDevicePropertyStreamFormat = fourCC("sfmt");
constexpr uint32_t kAudioDeviceProcessorOverload = fourCC("over");
constexpr uint32_t kAudioDevicePropertyDeviceUID = fourCC("uid ");
// Announced beside the plain rate and stream changes, for listeners that follow a device
// as a whole: the running rate, the stream layout, and "something about the device changed".
constexpr uint32_t kAudioDevicePropertyActualSampleRate = fourCC("asrt");
constexpr uint32_t kAudioDevicePropertyStreamConfiguration = fourCC("slay");
constexpr uint32_t kAudioDevicePropertyDeviceHasChanged = fourCC("diff");

// Transport types.
constexpr uint32_t kAudioDeviceTransportTypeUnknown = 0;
constexpr uint32_t kAudioDeviceTransportTypeBuiltIn = fourCC("bltn");
constexpr uint32_t kAudioDeviceTransportTypeVirtual = fourCC("virt");
constexpr uint32_t kAudioDeviceTransportTypeUSB = fourCC("usb ");
constexpr uint32_t kAudioDeviceTransportTypeBluetooth = fourCC("blue");
constexpr uint32_t kAudioDeviceTransportTypeAirPlay = fourCC("airp");
constexpr uint32_t kAudioDeviceTransportTypePCI = fourCC("pci ");

// Formats.
using ca::kAudioFormatLinearPCM;
constexpr uint32_t kAudioFormatFlagIsFloat = ca::kFormatFlagIsFloat;
constexpr uint32_t kAudioFormatFlagIsBigEndian = ca::kFormatFlagIsBigEndian;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = ca::kFormatFlagIsSignedInteger;
constexpr uint32_t kAudioFormatFlagIsPacked = ca::kFormatFlagIsPacked;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = ca::kFormatFlagIsNonInterleaved;

struct QTR_SHARED2_COREAUDIO_EXPORT AudioObjectPropertyAddress {
    uint32_t mSelector = 0;
    uint32_t mScope = kAudioObjectPropertyScopeGlobal;
    uint32_t mElement = kAudioObjectPropertyElementMain;
    friend bool operator==(const AudioObjectPropertyAddress&, const AudioObjectPropertyAddress&) = default;
    // Whether a listener registered for this address hears a change at `changed`.
    bool matches(const AudioObjectPropertyAddress& changed) const {
        return (mSelector == kAudioObjectPropertySelectorWildcard || mSelector == changed.mSelector) &&
               (mScope == kAudioObjectPropertyScopeWildcard || mScope == changed.mScope) &&
               (mElement == kAudioObjectPropertyElementWildcard || mElement == changed.mElement);
    }
};

struct QTR_SHARED2_COREAUDIO_EXPORT AudioValueRange {
    double mMinimum = 0;
    double mMaximum = 0;
};

struct QTR_SHARED2_COREAUDIO_EXPORT AudioStreamRangedDescription {
    AudioStreamBasicDescription mFormat;
    AudioValueRange mSampleRateRange;
};

// Time-stamp flags (host time is CLOCK_MONOTONIC nanoseconds).
constexpr uint32_t kAudioTimeStampSampleTimeValid = ca::kTimeStampSampleTimeValid;
constexpr uint32_t kAudioTimeStampHostTimeValid = ca::kTimeStampHostTimeValid;
constexpr uint32_t kAudioTimeStampRateScalarValid = ca::kTimeStampRateScalarValid;

// Channel labels and layouts. The record layout matches the hardware layer's: 12 bytes of
// header and 20 bytes per description, one description held in the record itself.
using AudioChannelLabel = uint32_t;
constexpr AudioChannelLabel kAudioChannelLabel_Unknown = 0xFFFFFFFF;
constexpr AudioChannelLabel kAudioChannelLabel_Unused = 0;
constexpr AudioChannelLabel kAudioChannelLabel_Left = 1;
constexpr AudioChannelLabel kAudioChannelLabel_Right = 2;
constexpr AudioChannelLabel kAudioChannelLabel_Center = 3;
constexpr AudioChannelLabel kAudioChannelLabel_LFEScreen = 4;
constexpr AudioChannelLabel kAudioChannelLabel_LeftSurround = 5;
constexpr AudioChannelLabel kAudioChannelLabel_RightSurround = 6;
constexpr AudioChannelLabel kAudioChannelLabel_Mono = 42;
constexpr AudioChannelLabel kAudioChannelLabel_Discrete_0 = 0x10000;
constexpr uint32_t kAudioChannelLayoutTag_UseChannelDescriptions = 0;

struct QTR_SHARED2_COREAUDIO_EXPORT AudioChannelDescription {
    AudioChannelLabel mChannelLabel = 0;
    uint32_t mChannelFlags = 0;
    float mCoordinates[3] = {0, 0, 0};
};

struct QTR_SHARED2_COREAUDIO_EXPORT AudioChannelLayout {
    uint32_t mChannelLayoutTag = 0;
    uint32_t mChannelBitmap = 0;
    uint32_t mNumberChannelDescriptions = 0;
    AudioChannelDescription mChannelDescriptions[1];
};
static_assert(sizeof(AudioChannelDescription) == 20);
static_assert(sizeof(AudioChannelLayout) == 32);

// A failed hardware call: carries the call's status.
class QTR_SHARED2_COREAUDIO_EXPORT CAException : public std::exception {
public:
    explicit CAException(OSStatus status) : status_(status), what_("audio hardware error " + std::to_string(status)) {}
    OSStatus GetError() const { return status_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    OSStatus status_;
    std::string what_;
};

// Throws CAException unless the status is success.
inline void ThrowIfError(OSStatus status) {
    if (status != kAudioHardwareNoError) throw CAException(status);
}

}  // namespace qtr
