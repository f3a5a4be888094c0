#include "Dovovo6/Audio/ConductorAudioFeed.h"

#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"

namespace dovovo {

namespace {
template <class T>
qtr::rx::Publisher<T> never() {
    return qtr::rx::Publisher<T>([](qtr::rx::Observer<T>) { return qtr::rx::Cancellable(); });
}
}  // namespace

ConductorAudioFeed::ConductorAudioFeed(std::function<std::shared_ptr<Audio2Conductor>()> current,
                                       std::optional<qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>> conductors)
    : current_(std::move(current)), conductors_(std::move(conductors)) {}

qtr::Task<std::vector<std::string>> ConductorAudioFeed::namesOfBufferProviders() {
    auto conductor = current_ ? current_() : nullptr;
    if (!conductor || !conductor->ablBufferPool()) co_return std::vector<std::string>{};
    co_return co_await conductor->namesOfBufferProviders();
}

qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> ConductorAudioFeed::conductors() const {
    if (conductors_) return *conductors_;
    auto current = current_;
    // Only the conductor of the moment.
    return qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>(
        [current](qtr::rx::Observer<std::shared_ptr<Audio2Conductor>> o) {
            if (o.onValue) o.onValue(current ? current() : nullptr);
            return qtr::rx::Cancellable();
        });
}

qtr::rx::Publisher<qtr::platform::AudioSampleBuffer> ConductorAudioFeed::sampleBuffers() {
    return conductors()
        .map([](const std::shared_ptr<Audio2Conductor>& c) {
            auto pool = c ? c->ablBufferPool() : nullptr;
            return pool ? pool->sampleBufferPublisher() : never<qtr::platform::AudioSampleBuffer>();
        })
        .switchToLatest();
}

qtr::rx::Publisher<AudioPoolError> ConductorAudioFeed::errors() {
    // Errors of every pool ever delivered.
    return conductors().flatMap([](const std::shared_ptr<Audio2Conductor>& c) {
        auto pool = c ? c->ablBufferPool() : nullptr;
        if (!pool) return never<AudioPoolError>();
        return pool->errors().map([](const qtr::ABLError& e) {
            AudioPoolError error{e.description(), std::nullopt};
            if (e.errorCase() == qtr::ABLError::noMoreBuffersInPool) error.noMoreBuffersAt = e.time();
            return error;
        });
    });
}

}  // namespace dovovo
