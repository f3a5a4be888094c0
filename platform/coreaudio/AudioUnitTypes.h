// Identifiers and callback shapes of our audio units: a unit is a processing node with
// input and output elements (buses), stream formats per element, properties and float
// parameters, rendered by pulling: rendering an output bus pulls the unit's inputs from
// connected units or from render callbacks.
#pragma once

#include <cstdint>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr::platform::au {

using ca::AudioBufferList;
using ca::AudioStreamDescription;
using ca::AudioTimeStamp;
using ca::FourCharCode;
using ca::OSStatus;
using ca::fourCC;

using AudioUnitElement = std::uint32_t;
using AudioUnitParameterID = std::uint32_t;
using AudioUnitPropertyID = std::uint32_t;
using AudioUnitParameterValue = float;

enum AudioUnitScope : std::uint32_t { kScopeGlobal = 0, kScopeInput = 1, kScopeOutput = 2 };

// Status codes a unit answers with.
enum AudioUnitError : OSStatus {
    kErrInvalidProperty = -10879,
    kErrInvalidParameter = -10878,
    kErrInvalidElement = -10877,
    kErrNoConnection = -10876,
    kErrFailedInitialization = -10875,
    kErrTooManyFramesToProcess = -10874,
    kErrFormatNotSupported = -10868,
    kErrUninitialized = -10867,
    kErrInvalidScope = -10866,
    kErrCannotDoInCurrentContext = -10863,
    kErrInvalidPropertyValue = -10851,
    kErrComponentNotFound = -10850,
    kErrInvalidUnit = -10849,
    kErrDeviceExclusivelyHeld = static_cast<OSStatus>(0xE00002C5),
};

// Property identifiers.
enum : AudioUnitPropertyID {
    kPropMakeConnection = 1,
    kPropStreamFormat = 8,
    kPropElementCount = 11,
    kPropLatency = 12,
    kPropMaximumFramesPerSlice = 14,
    kPropBypassEffect = 21,
    kPropLastRenderError = 22,
    kPropSetRenderCallback = 23,
    kPropMatrixLevels = 3006,
    kPropMeteringMode = 3007,
    kPropMatrixDimensions = 3009,
    kPropOutputIsRunning = 2001,
    kPropOutputSetInputCallback = 2005,
    kPropBufferFrameSize = fourCC("fsiz"),
};

// Parameters.
enum : AudioUnitParameterID {
    kMatrixMixerParamVolume = 0,
    kMatrixMixerParamEnable = 1,
    kVarispeedParamPlaybackRate = 0,
};

// The master volume of a matrix mixer is this global element.
constexpr AudioUnitElement kMatrixMasterElement = 0xFFFFFFFF;
// Crosspoint from input channel i to output channel j: global element (i << 16) | j.
constexpr AudioUnitElement crosspointElement(std::uint32_t input, std::uint32_t output) {
    return (input << 16) | (output & 0xFFFF);
}

using RenderActionFlags = std::uint32_t;

// A source of samples or an observer of render passes. Runs on the rendering thread:
// must not block, lock or allocate.
using AURenderCallback = OSStatus (*)(void* refCon, RenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* timeStamp, std::uint32_t busNumber,
                                      std::uint32_t numberFrames, AudioBufferList* ioData);

using AUPropertyListenerProc = void (*)(void* userData, class AudioUnitBase* unit, AudioUnitPropertyID id,
                                        AudioUnitScope scope, AudioUnitElement element);

struct QTR_SHARED2_COREAUDIO_EXPORT ComponentDescription {
    FourCharCode type = 0;
    FourCharCode subType = 0;
    FourCharCode manufacturer = 0;
    std::uint32_t flags = 0;
    std::uint32_t flagsMask = 0;
};

// Component identities of the units we provide.
constexpr FourCharCode kManufacturer = fourCC("appl");
constexpr FourCharCode kTypeFormatConverter = fourCC("aufc");
constexpr FourCharCode kTypeMixer = fourCC("aumx");
constexpr FourCharCode kTypeOutput = fourCC("auou");
constexpr FourCharCode kSubTypeConverter = fourCC("conv");
constexpr FourCharCode kSubTypeVarispeed = fourCC("vari");
constexpr FourCharCode kSubTypeSplitter = fourCC("mspl");
constexpr FourCharCode kSubTypeMatrixMixer = fourCC("mxmx");
constexpr FourCharCode kSubTypeGenericOutput = fourCC("genr");
constexpr FourCharCode kSubTypeHALOutput = fourCC("ahal");

// Largest frame count a unit renders in one call unless told otherwise.
constexpr std::uint32_t kDefaultMaximumFramesPerSlice = 1156;
// Hard ceiling for the maximum frames per slice a caller may set.
constexpr std::uint32_t kLargestMaximumFramesPerSlice = 16384;

}  // namespace qtr::platform::au
