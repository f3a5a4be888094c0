// The audio of a media sample as a buffer list. Header only: the sample types live with
// the media code of the libraries that use them. A planar sample (`channels()`,
// `frameCount()`, `channelData(c)`, as the media layer's audio sample) gives one buffer
// per channel; a sample with `interleaved` float samples and a `channels` member gives one
// interleaved buffer; every other sample (a video frame) is not audio.
//
// The list points into a block that the caller keeps alive (`outBlockBuffer`), so the
// list stays valid after the sample is gone.
#pragma once

#include <concepts>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QTRShared2/Audio/AudioDevice/QTRError.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr {

template <class Sample>
concept PlanarAudioSample = requires(const Sample& s) {
    { s.channelData(0) } -> std::convertible_to<const float*>;
    { s.frameCount() };
    { s.channels() };
};

template <class Sample>
concept InterleavedAudioSample = requires(const Sample& s) {
    { s.interleaved.data() };
    { s.interleaved.size() };
    { s.channels };
};

struct QTR_SHARED2_EXPORT BufferHelpers {
    struct FreeList {
        void operator()(ca::AudioBufferList* list) const { ::operator delete(list); }
    };
    using AudioBufferListPtr = std::unique_ptr<ca::AudioBufferList, FreeList>;

    // Null with the error (when asked) for a missing block-buffer out pointer, a sample
    // without audio, or audio whose sample count does not fill whole frames.
    template <class Sample>
    static AudioBufferListPtr createAudioBufferListFromCMSampleBuffer(const Sample& sample,
                                                                      std::shared_ptr<const void>* outBlockBuffer,
                                                                      QTRError* error) {
        if (!outBlockBuffer) {
            QTRError::create(error, "You must specify an outBlockBuffer, otherwise you're setting yourself up for a memory leak");
            return nullptr;
        }
        if constexpr (PlanarAudioSample<Sample>) {
            const auto channels = static_cast<long>(sample.channels());
            if (channels <= 0 || channels > 256 || sample.frameCount() < 0) {
                QTRError::create(error, fmt::format("Error getting ABLs from the dequeue sample buffer, {}. Buff has {} samples.",
                                                    ca::kParamErr, channels > 0 ? static_cast<long>(sample.frameCount()) : 0));
                return nullptr;
            }
            // The copy shares the sample's planes and keeps them alive.
            auto block = std::make_shared<Sample>(sample);
            AudioBufferListPtr list(static_cast<ca::AudioBufferList*>(
                ::operator new(ca::AudioBufferList::sizeFor(static_cast<std::uint32_t>(channels)))));
            list->numberBuffers = static_cast<std::uint32_t>(channels);
            for (long c = 0; c < channels; ++c) {
                list->buffers[c].numberChannels = 1;
                list->buffers[c].dataByteSize = static_cast<std::uint32_t>(sample.frameCount() * sizeof(float));
                list->buffers[c].data = const_cast<float*>(block->channelData(static_cast<int>(c)));
            }
            *outBlockBuffer = block;
            return list;
        } else if constexpr (!InterleavedAudioSample<Sample>) {
            QTRError::create(error, "Error getting the size of the ABLs from the dequeue sample buffer.");
            return nullptr;
        } else {
            const auto channels = static_cast<long>(sample.channels);
            const auto count = static_cast<long>(sample.interleaved.size());
            if (channels <= 0 || count % channels != 0) {
                QTRError::create(error, fmt::format("Error getting ABLs from the dequeue sample buffer, {}. Buff has {} samples.",
                                                    ca::kParamErr, channels > 0 ? count / channels : 0));
                return nullptr;
            }
            auto block = std::make_shared<std::vector<float>>(sample.interleaved.begin(), sample.interleaved.end());
            AudioBufferListPtr list(static_cast<ca::AudioBufferList*>(::operator new(ca::AudioBufferList::sizeFor(1))));
            list->numberBuffers = 1;
            list->buffers[0].numberChannels = static_cast<std::uint32_t>(channels);
            list->buffers[0].dataByteSize = static_cast<std::uint32_t>(block->size() * sizeof(float));
            list->buffers[0].data = block->data();
            *outBlockBuffer = block;
            return list;
        }
    }

    // Calls `callback` with the sample's buffer list for the duration of the call; throws
    // QTRException ("BufferHelpers") when the sample has no usable audio.
    template <class Sample, class Callback>
    static void doSomethingWithABLIn(const Sample& sample, Callback&& callback) {
        std::shared_ptr<const void> block;
        QTRError error;
        auto list = createAudioBufferListFromCMSampleBuffer(sample, &block, &error);
        if (!list) throw QTRException("BufferHelpers", error.localizedDescription());
        callback(*list);
    }

    // The same, answering false and storing the error instead of throwing.
    template <class Sample, class Callback>
    static bool doSomethingWithABLInSampleBuffer(const Sample& sample, QTRError* error, Callback&& callback) {
        std::shared_ptr<const void> block;
        auto list = createAudioBufferListFromCMSampleBuffer(sample, &block, error);
        if (!list) return false;
        callback(*list);
        return true;
    }
};

}  // namespace qtr
