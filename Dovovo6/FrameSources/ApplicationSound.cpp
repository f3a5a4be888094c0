#include "Dovovo6/FrameSources/ApplicationSound.h"

#include <unistd.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"

namespace dovovo {

using qtr::platform::ApplicationAudioSelection;

ApplicationResolver defaultApplicationResolver() {
    return [](const std::vector<std::string>& ids) { return qtr::CaptureSystem::resolveApplicationIdsToApps(ids); };
}

ApplicationAudioSelection selectionForFilter(const ContentFilter& filter, std::int32_t ownProcess) {
    std::set<std::int32_t> own{ownProcess};
    std::set<std::int32_t> pids;
    for (const auto& app : filter.applications)
        if (app.processID > 0) pids.insert(app.processID);
    switch (filter.kind) {
        case ContentFilter::Kind::displayExcludingApplications:
            pids.insert(ownProcess);
            return ApplicationAudioSelection::everythingBut(std::move(pids));
        case ContentFilter::Kind::displayIncludingApplications:
            return ApplicationAudioSelection::processes(std::move(pids), std::move(own));
        case ContentFilter::Kind::desktopIndependentWindow:
            pids.clear();
            if (filter.window && filter.window->owningApplication && filter.window->owningApplication->processID > 0)
                pids.insert(filter.window->owningApplication->processID);
            return ApplicationAudioSelection::processes(std::move(pids), std::move(own));
        case ContentFilter::Kind::nothing:
            break;
    }
    return ApplicationAudioSelection::processes({}, std::move(own));
}

ApplicationAudioSelection selectionForResolution(const AudioReconfigurationResponse& resolution,
                                                 const ApplicationResolver& resolve, std::int32_t ownProcess) {
    if (resolution.recordAllAudio) return ApplicationAudioSelection::everythingBut({ownProcess});
    std::set<std::int32_t> pids;
    if (!resolution.applicationIDs.empty()) {
        const std::vector<std::string> ids(resolution.applicationIDs.begin(), resolution.applicationIDs.end());
        for (const auto& app : resolve(ids))
            if (app.processID > 0) pids.insert(app.processID);
    }
    return ApplicationAudioSelection::processes(std::move(pids), {ownProcess});
}

namespace {
class SoundServerCapture final : public ApplicationSoundCapture {
public:
    void setSampleHandler(SampleHandler handler) override { capture_.setSampleHandler(std::move(handler)); }
    void start(const ApplicationAudioSelection& selection) override { capture_.start(selection); }
    void setSelection(const ApplicationAudioSelection& selection) override { capture_.setSelection(selection); }
    void stop() override { capture_.stop(); }
    bool isRunning() const override { return capture_.isRunning(); }

private:
    qtr::platform::ApplicationAudioCapture capture_;
};
}  // namespace

ApplicationSoundCaptureFactory soundServerCaptureFactory() {
    return [] { return std::make_unique<SoundServerCapture>(); };
}

IndependentAudioStreamOwner::IndependentAudioStreamOwner(ApplicationSoundCaptureFactory captures,
                                                         ApplicationResolver resolve,
                                                         std::shared_ptr<qtr::ActorFactory> actors)
    : id_(QUuid::createUuid()), actors_(qtr::ActorFactory::keptOrDefault(std::move(actors))),
      captures_(std::move(captures)), resolve_(std::move(resolve)),
      audioSource_(std::make_shared<SCKitFrameSource_Audio>("All SCKit Audio", id_)) {}

IndependentAudioStreamOwner::~IndependentAudioStreamOwner() {
    std::unique_ptr<ApplicationSoundCapture> capture;
    {
        std::lock_guard lock(mutex_);
        capture = std::move(capture_);
    }
    if (capture) capture->stop();
    // The registry lets go of the clock once the change has gone round (it outlives us).
    clock_.startSetNamedClock(std::nullopt);
}

qtr::Task<void> IndependentAudioStreamOwner::update(std::vector<PresetLayer> contributors) {
    co_await qtr::on(scKitStreamActor(*actors_));
    const auto resolution = foldAudioContributions(contributors);
    ApplicationAudioSelection selection;
    try {
        selection = selectionForResolution(resolution, resolve_, static_cast<std::int32_t>(::getpid()));
    } catch (const std::exception& e) {
        // No X server to name the applications: none of their sound.
        QTR_LOG_WARNING(loggers::layers(), "Cannot resolve the applications for their sound: {}", e.what());
        selection = ApplicationAudioSelection::processes({}, {static_cast<std::int32_t>(::getpid())});
    }
    std::unique_lock lock(mutex_);
    selection_ = selection;
    if (capture_ && capture_->isRunning()) {
        capture_->setSelection(selection);
    } else {
        // First update, or the last capture failed to start or lost its server: a new one.
        if (capture_) capture_->stop();
        capture_ = captures_();
        capture_->setSampleHandler([this](const qtr::platform::AudioSampleBuffer& buffer) { receive(buffer); });
        try {
            capture_->start(selection);
        } catch (const std::exception& e) {
            if (!std::exchange(loggedNoServer_, true))
                QTR_LOG_ERROR(loggers::layers(), "No application sound: {}", e.what());
            throw;
        }
    }
    lock.unlock();
    // The captured sound is stamped on the host clock: that is the stream's clock. Set
    // without waiting (the announcement goes round the main queue); an equal clock changes
    // nothing.
    clock_.startSetNamedClock(qtr::NamedClock("SCKit Audio", qtr::MediaClock::hostTimeClock()));
    updateIndex_++;
    QTR_LOG_INFO(loggers::layers(), "Application sound follows {} ({})", selection.description(),
                 resolution.description());
}

void IndependentAudioStreamOwner::receive(const qtr::platform::AudioSampleBuffer& buffer) {
    audioBufferIndex_++;
    audioSource_->storeBuffer(buffer);
    if (peakPowerLevel_.isRunning()) peakPowerLevel_.computeNewPowerFor(buffer);
}

ApplicationAudioSelection IndependentAudioStreamOwner::currentSelection() const {
    std::lock_guard lock(mutex_);
    return selection_;
}

bool IndependentAudioStreamOwner::isCapturing() const {
    std::lock_guard lock(mutex_);
    return capture_ && capture_->isRunning();
}

}  // namespace dovovo
