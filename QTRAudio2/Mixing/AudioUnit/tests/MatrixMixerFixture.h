// A matrix mixer node made and fed for tests.
#pragma once

#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"

namespace qtr::testing {
inline const auto kMono48 = ca::AudioStreamDescription::float32(48000, 1);
inline const auto kStereo48 = ca::AudioStreamDescription::float32(48000, 2);

// A mixer with `buses` mono inputs fed by a constant per bus (bus b plays b + 1).
struct MixerFixture {
    AU_MatrixMixerBase node{"test"};
    QTRError error;
    bool make(std::uint32_t buses) {
        const bool ok = node.initializeAU(&kStereo48, [&](AU_MatrixMixerBase& n, QTRError* e) {
            if (!n.setNumberOfInputBuses(buses, e)) return false;
            for (std::uint32_t b = 0; b < buses; ++b)
                if (!n.setInputFormat(kMono48, b, e)) return false;
            return true;
        }, &error);
        node.setRenderPullInputBlock([](std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t bus, std::uint32_t frames,
                                        ca::AudioBufferList* list) {
            auto* p = static_cast<float*>(list->buffers[0].data);
            for (std::uint32_t i = 0; i < frames; ++i) p[i] = 0.1f * static_cast<float>(bus + 1);
            return ca::OSStatus{0};
        }, &error);
        return ok;
    }
};

}  // namespace qtr::testing
