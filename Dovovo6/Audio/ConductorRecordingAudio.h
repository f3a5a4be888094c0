// The recording's sound from the application's audio conductor: the mixer's inputs and the
// conductor's buffer pool. When the conductor is replaced (after a sound-server restart),
// a running recording follows the new conductor's pool.
//
//   environment.recordingAudio = std::make_shared<ConductorRecordingAudio>(audioState);
#pragma once

#include <memory>

#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Recording/V6VideoWriter.h"

namespace dovovo {

class DOVOVO6_EXPORT ConductorRecordingAudio final : public RecordingAudioFeed {
public:
    explicit ConductorRecordingAudio(std::shared_ptr<GlobalAudioState> audio) : audio_(std::move(audio)) {}

    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override;
    // The current conductor's pool, then each new conductor's.
    qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() override;
    qtr::rx::Publisher<AudioPoolError> errors() override;
    std::map<std::string, std::uint64_t> microphoneFramesCaptured() override;

private:
    std::shared_ptr<GlobalAudioState> audio_;
};

}  // namespace dovovo
