// The plain audio records every audio layer exchanges: stream descriptions, buffer
// lists, time stamps and status codes. Layouts follow what the mixing graph expects of
// them (a buffer list is a count followed by {channels, byte size, data} records).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr::ca {

using OSStatus = std::int32_t;
using FourCharCode = std::uint32_t;
using AudioObjectID = std::uint32_t;

constexpr FourCharCode fourCC(const char (&text)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<FourCharCode>(static_cast<unsigned char>(text[3]));
}

// The four characters of a code, most significant first; unprintable bytes become '?'.
QTR_SHARED2_COREAUDIO_EXPORT std::string fourCCString(FourCharCode code);

constexpr OSStatus kNoErr = 0;
constexpr OSStatus kParamErr = -50;

constexpr FourCharCode kAudioFormatLinearPCM = fourCC("lpcm");
constexpr FourCharCode kAudioFormatAppleLossless = fourCC("alac");

enum AudioFormatFlags : std::uint32_t {
    kFormatFlagIsFloat = 1u << 0,
    kFormatFlagIsBigEndian = 1u << 1,
    kFormatFlagIsSignedInteger = 1u << 2,
    kFormatFlagIsPacked = 1u << 3,
    kFormatFlagIsAlignedHigh = 1u << 4,
    kFormatFlagIsNonInterleaved = 1u << 5,
    kFormatFlagIsNonMixable = 1u << 6,
};

// One stream's format. Zero-initialised means "no format".
struct QTR_SHARED2_COREAUDIO_EXPORT AudioStreamDescription {
    double sampleRate = 0;
    FourCharCode formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    bool isNonInterleaved() const { return (formatFlags & kFormatFlagIsNonInterleaved) != 0; }
    bool isFloat() const { return (formatFlags & kFormatFlagIsFloat) != 0; }
    bool isPCM() const { return formatID == kAudioFormatLinearPCM; }
    // 32-bit float, native (little) endian, packed.
    bool isFloat32() const { return isPCM() && isFloat() && bitsPerChannel == 32 && !(formatFlags & kFormatFlagIsBigEndian); }
    std::uint32_t buffersPerFrame() const { return isNonInterleaved() ? channelsPerFrame : (channelsPerFrame ? 1 : 0); }
    std::uint32_t channelsPerBuffer() const { return isNonInterleaved() ? 1 : channelsPerFrame; }

    // The canonical processing format: 32-bit float, packed, non-interleaved unless asked.
    static AudioStreamDescription float32(double sampleRate, std::uint32_t channels, bool interleaved = false);

    friend bool operator==(const AudioStreamDescription&, const AudioStreamDescription&) = default;
};

struct QTR_SHARED2_COREAUDIO_EXPORT AudioBuffer {
    std::uint32_t numberChannels = 0;
    std::uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// A count followed by that many buffers. Allocate with AudioBufferListStorage or
// allocateAudioBufferList; the array really holds `numberBuffers` entries.
struct QTR_SHARED2_COREAUDIO_EXPORT AudioBufferList {
    std::uint32_t numberBuffers = 0;
    AudioBuffer buffers[1];

    static std::size_t sizeFor(std::uint32_t numberBuffers) {
        return offsetof(AudioBufferList, buffers) + sizeof(AudioBuffer) * (numberBuffers ? numberBuffers : 1);
    }
};

// Owns a buffer list and (optionally) its sample memory. Memory is made once, at
// construction: nothing here allocates on a render thread afterwards.
class QTR_SHARED2_COREAUDIO_EXPORT AudioBufferListStorage {
public:
    AudioBufferListStorage() = default;
    // A list of `buffers` entries without sample memory (data pointers null).
    explicit AudioBufferListStorage(std::uint32_t buffers);
    // A list sized for `frames` frames of `format`, zero-filled.
    AudioBufferListStorage(const AudioStreamDescription& format, std::uint32_t frames);

    AudioBufferList* list() { return list_.get(); }
    const AudioBufferList* list() const { return list_.get(); }
    std::uint32_t capacityFrames() const { return capacityFrames_; }
    // Resets every buffer's byte size to hold `frames` frames (at most the capacity).
    void setFrameLength(std::uint32_t frames);
    void clear();

private:
    struct Free { void operator()(AudioBufferList* p) const { ::operator delete(p); } };
    std::unique_ptr<AudioBufferList, Free> list_;
    std::unique_ptr<std::byte[]> samples_;
    std::uint32_t capacityFrames_ = 0;
    std::uint32_t bytesPerFrame_ = 0;
};

enum AudioTimeStampFlags : std::uint32_t {
    kTimeStampSampleTimeValid = 1u << 0,
    kTimeStampHostTimeValid = 1u << 1,
    kTimeStampRateScalarValid = 1u << 2,
};

struct QTR_SHARED2_COREAUDIO_EXPORT AudioTimeStamp {
    double sampleTime = 0;
    std::uint64_t hostTime = 0;  // CLOCK_MONOTONIC nanoseconds
    double rateScalar = 0;
    std::uint32_t flags = 0;
};

// Render action flags passed through a render pass.
enum AudioUnitRenderActionFlags : std::uint32_t {
    kRenderActionPreRender = 0x4,
    kRenderActionPostRender = 0x8,
    kRenderActionOutputIsSilence = 0x10,
    kOfflineRenderActionPreflight = 0x20,
    kOfflineRenderActionRender = 0x40,
    kOfflineRenderActionComplete = 0x80,
    kRenderActionPostRenderError = 0x100,
    kRenderActionDoNotCheckRenderArgs = 0x200,
};

}  // namespace qtr::ca
