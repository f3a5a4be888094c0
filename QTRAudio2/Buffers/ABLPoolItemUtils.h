// Copying, clearing and measuring audio buffer lists (32-bit float samples).
#pragma once

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

struct QTR_AUDIO2_EXPORT ABLPoolItem_Utils {
    static constexpr const char* kDomain = "ABLPoolItem_Utils";
    static void clearAudioBuffers(ca::AudioBufferList* list);
    // Checks every buffer before copying any (codes 1 to 4); the destination's byte sizes stay.
    static bool copyAudioBuffers(const ca::AudioBufferList* source, ca::AudioBufferList* dest, QTRError* error);

    // Why a copy was refused, as plain numbers: `code` 0 for a copy made, else 1 to 4 as
    // above with the buffer index and the two byte sizes or buffer counts involved.
    struct CopyFailure {
        int code = 0;
        std::uint32_t index = 0, source = 0, dest = 0;
    };
    // The copy without making an error object: safe on a real-time thread.
    static CopyFailure copyAudioBuffersRealtime(const ca::AudioBufferList* source, ca::AudioBufferList* dest);
    // The error copyAudioBuffers reports for a refusal.
    static QTRError errorFor(const CopyFailure& failure);
};

struct QTR_AUDIO2_EXPORT AudioBufferListPowerExtensions {
    // Largest magnitude in buffer `channel` (clamped); NaN without samples.
    static float maximumPower(const ca::AudioBufferList* list, std::uint32_t channel);
    // Mean over buffers, non-finite counting 0; 0 for no list or 0 or more than 256 buffers.
    static float maximumPower(const ca::AudioBufferList* list);

    // Diagnostics: writes the mean square, smallest, mean and largest magnitude of one
    // channel to standard output and answers the largest. Channels are counted across the
    // list's buffers, so an interleaved buffer of N channels is read with a stride of N and
    // its channels are never mixed. `channel` is clamped to the last channel; NaN for no
    // list or no samples.
    static float absolutePower(const ca::AudioBufferList* list, std::uint32_t channel);
    // Mean of absolutePower over every channel, non-finite counting 0; 0 for no list or no
    // channels.
    static float absolutePower(const ca::AudioBufferList* list);
};

}  // namespace qtr
