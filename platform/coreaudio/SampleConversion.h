// Moving samples between buffer lists of the PCM formats our units accept (32-bit
// float, 16- and 32-bit signed integers; interleaved or not; little endian) and planar
// float arrays that unit code works on.
#pragma once

#include <cstdint>

#include "QTRShared2CoreAudio/AudioTypes.h"
#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"

namespace qtr::platform::au {

bool isSupportedPCM(const ca::AudioStreamDescription& format);
std::uint32_t bytesPerSample(const ca::AudioStreamDescription& format);

// Reads `frames` frames starting at `frameOffset` into dst[channel][frame] for every
// channel of the format. Missing buffer memory reads as silence. Returns false when the
// list does not match the format.
QTR_SHARED2_COREAUDIO_EXPORT bool readPlanar(const ca::AudioBufferList* list, const ca::AudioStreamDescription& format, std::uint32_t frameOffset,
                std::uint32_t frames, float* const* dst);
// Writes planar samples into a list; integer formats are clipped.
QTR_SHARED2_COREAUDIO_EXPORT bool writePlanar(const float* const* src, std::uint32_t frames, ca::AudioBufferList* list,
                 const ca::AudioStreamDescription& format, std::uint32_t frameOffset);
// Sets every buffer's byte size for `frames` frames of the format.
QTR_SHARED2_COREAUDIO_EXPORT void setListFrames(ca::AudioBufferList* list, const ca::AudioStreamDescription& format, std::uint32_t frames);

}  // namespace qtr::platform::au
