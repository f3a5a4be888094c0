// The sound a recording writes, as the audio conductor offers it: the names of the mixer's
// sound providers, and the sample buffers and errors of the conductor's buffer pool,
// following each new conductor (after a restart of the sound server) to its new pool.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Recording/V6VideoWriter.h"

namespace dovovo {

class DOVOVO6_EXPORT ConductorAudioFeed final : public RecordingAudioFeed {
public:
    ConductorAudioFeed(std::function<std::shared_ptr<Audio2Conductor>()> current,
                       std::optional<qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>> conductors);

    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override;
    qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> sampleBuffers() override;
    qtr::rx::Publisher<AudioPoolError> errors() override;

private:
    qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> conductors() const;
    std::function<std::shared_ptr<Audio2Conductor>()> current_;
    std::optional<qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>> conductors_;
};

}  // namespace dovovo
