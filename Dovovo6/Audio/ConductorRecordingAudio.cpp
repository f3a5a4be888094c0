#include "Dovovo6/Audio/ConductorRecordingAudio.h"

#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"

namespace dovovo {

qtr::Task<std::vector<std::string>> ConductorRecordingAudio::namesOfBufferProviders() {
    auto conductor = audio_->audioCoordinator();
    if (!conductor) co_return std::vector<std::string>{};
    co_return co_await conductor->namesOfBufferProviders();
}

qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> ConductorRecordingAudio::sampleBuffers() {
    return audio_->audioCoordinatorPublisher()
        .map([](const std::shared_ptr<Audio2Conductor>& conductor) {
            auto pool = conductor ? conductor->ablBufferPool() : nullptr;
            return pool ? pool->sampleBufferPublisher() : qtr::rx::PassthroughSubject<qtr::platform::AudioSampleBuffer>().publisher();
        })
        .switchToLatest();
}

qtr::rx::Publisher<AudioPoolError> ConductorRecordingAudio::errors() {
    return audio_->audioCoordinatorPublisher()
        .map([](const std::shared_ptr<Audio2Conductor>& conductor) {
            auto pool = conductor ? conductor->ablBufferPool() : nullptr;
            if (!pool) return qtr::rx::PassthroughSubject<AudioPoolError>().publisher();
            return pool->errors().map([](const qtr::ABLError& e) {
                AudioPoolError error{e.description(), std::nullopt};
                if (e.errorCase() == qtr::ABLError::noMoreBuffersInPool) error.noMoreBuffersAt = e.time();
                return error;
            });
        })
        .switchToLatest();
}

std::map<std::string, std::uint64_t> ConductorRecordingAudio::microphoneFramesCaptured() {
    auto conductor = audio_->audioCoordinator();
    return conductor ? conductor->microphoneFramesCaptured() : std::map<std::string, std::uint64_t>{};
}

}  // namespace dovovo
