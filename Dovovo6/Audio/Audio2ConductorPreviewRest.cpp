// The conductor's preview output at rest: while no input is heard in the monitor and nothing
// takes the recording's sound, its playback stream is paused and the mixer's rate control
// takes no steps; it resumes, with fresh rings, as soon as either is wanted. The devices'
// hand-over follows the same changes (updateIoBlocks).
#include <chrono>
#include <limits>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "QTRAudio2/Mixing/AudioUnit/IoBlockPolicy.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }
qtr::AudioLevel minimumLevel() { return qtr::AudioLevel(-std::numeric_limits<float>::infinity(), true); }
}  // namespace

void Audio2ConductorReal::schedulePreviewRestUpdate() {
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    mixerActor_.post([weak] {
        if (auto self = weak.lock()) self->updatePreviewRest();
    });
}

// The devices hand over in larger blocks while nobody listens for low latency: no input
// heard in the monitor, no level shown. Either brings one cycle per hand-over back at
// once: a device waiting for the rest of a block hands over what it has.
void Audio2ConductorReal::updateIoBlocks() {
    const std::uint32_t quanta = qtr::IoBlockPolicy::blockQuanta(mixer_->anyInputMonitored(), computePowerLevelsPerDevice());
    if (ioBlockQuanta_.exchange(quanta) != quanta)
        QTR_LOG_INFO(audioLog(), "The sound devices hand over {} cycle(s) at a time", quanta);
    mixer_->setIoBlockQuanta(quanta);
    if (preview_->hal()) preview_->hal()->hal()->setBlockQuanta(quanta);
}

void Audio2ConductorReal::updatePreviewRest() {
    updateIoBlocks();
    const bool needed = mixer_->anyInputMonitored() || ablBufferPool_->takerCount() > 0;
    if (needed) {
        previewRestRetry_.cancel();
        if (!preview_->outputPaused()) return;
        // What the inputs' rings gathered meanwhile is old: they start afresh.
        mixer_->reset();
        mixer_->setRateControlPaused(false);
        preview_->setOutputPaused(false);
        QTR_LOG_INFO(audioLog(), "The preview output resumes: an input is heard or the sound is taken");
        return;
    }
    if (preview_->outputPaused()) return;
    // Changes asked of the graph are carried out by its cycles: the rest waits for them.
    if (mixer_->graphChangesPending() && preview_->hal() && preview_->hal()->isAudioUnitRunning()) {
        std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
        previewRestRetry_ = env_.throttleScheduler->scheduleAfter(std::chrono::milliseconds(100), [weak] {
            if (auto self = weak.lock()) self->schedulePreviewRestUpdate();
        });
        return;
    }
    preview_->setOutputPaused(true);
    mixer_->setRateControlPaused(true);
    Audio2ConductorAudioLevels::shared().setOverallAudioLevel(minimumLevel());
    QTR_LOG_INFO(audioLog(), "The preview output rests: nothing is heard and nobody takes the sound");
}

}  // namespace dovovo
