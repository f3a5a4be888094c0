// The conductor's microphones: a capture device's input added for a layer, its capture
// started again until it runs, its level metered while it is in the mixer, and the
// microphones that go away.
#include <cmath>
#include <limits>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Models/Preferences/PreferencePublishers.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }
qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }

// What went wrong with a microphone, in words a person reads: the mixing graph's errors are
// codes.
std::string microphoneProblem(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const qtr::AudioErrors& x) {
        switch (x.errorCase()) {
            case qtr::AudioErrors::noAudioDevice: return "the sound server does not list it";
            case qtr::AudioErrors::noOutputFormatSetup:
            case qtr::AudioErrors::noOutputDevice: return "the recorder's sound output is not ready";
            case qtr::AudioErrors::noAudioUnit: return "no capture of it could be made";
            case qtr::AudioErrors::cannotPerformOperationDuringReconnection:
                return "the sound server is being reconnected";
            case qtr::AudioErrors::errorCallingAudioMethod:
                // The capture's own report (a timeout, a refused stream) is already words.
                if (x.underlyingError() && !x.underlyingError()->localizedDescription().empty())
                    return "its capture did not start (" + x.underlyingError()->localizedDescription() + ")";
                return "its capture did not start";
            default: return "the sound server did not let it be recorded";
        }
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string microphoneFailureText(const std::string& microphone, const std::exception_ptr& failure) {
    return "The microphone " + microphone + " cannot be recorded: " + microphoneProblem(failure);
}
}  // namespace

qtr::Task<void> Audio2ConductorReal::addAVFDeviceAudio(PresetLayer layer) {
    const auto name = inputNameFor(layer);
    const auto& state = layer.specification.state();
    auto captureDevice = device::audioDevice(state, *env_.captureDevices);
    if (!captureDevice) throw AudioError(AudioError::Case::cannotFindDevice, layer.name);
    const auto monitoring = audio::audioMonitoringOption(state);
    const double volume = audio::effectiveAudioVolume(state);
    auto device = env_.deviceForUID(captureDevice->uniqueID);
    if (!device) {
        // Listed as a capture device, but not (yet) among the sound server's sources: at
        // start-up or just after it was plugged in. The layer has no input, so the next
        // synchronisation pass adds it once the server lists it.
        QTR_LOG_INFO(audioLog(), "The microphone {} of layer {} is not known to the sound server yet; its sound is "
                                 "added when it is",
                     captureDevice->localizedName, layer.name);
        co_return;
    }
    insertLayerID(layer.id);
    auto& prefs = Preferences::shared();
    auto statistics = boolPublisher(prefs.circularBufferStatsRecord());
    bool started = false;
    std::exception_ptr failure;
    try {
        started = qtr::setAVFInputDevice(*mixer_, name, device, monitoring, volume, statistics);
    } catch (...) {
        failure = std::make_exception_ptr(
            std::runtime_error(microphoneFailureText(captureDevice->localizedName, std::current_exception())));
    }
    // A capture that did not start stays in the mixer as the layer's sound: it is started
    // again until it runs (the failure itself is still reported).
    const bool kept = !started && qtr::captureInputFor(*mixer_, name, device->deviceUID());
    if (!started && !kept) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    if (kept) {
        QTR_LOG_ERROR(audioLog(), "The capture of {} for layer {} did not start ({}); it is tried again in {} ms",
                      device->deviceName(), layer.name, failure ? conductorErrorText(failure) : "no error",
                      kFirstCaptureRetry.count());
        scheduleCaptureRetry(name, kFirstCaptureRetry);
    }
    {
        std::lock_guard lock(micMutex_);
        auto tracking = mixer_->trackingFor(name);
        micInputs_[name] = MicInput{layer.name, device,
                                    tracking ? std::dynamic_pointer_cast<qtr::QTRAU_RenderableWithCircularBuffer>(
                                                   tracking->node->source())
                                             : nullptr};
    }
    meterDeviceInput(name);
    // The new input's statistics switch hears the current value once (settings may be
    // written from any thread).
    prefs.setCircularBufferStats(prefs.circularBufferStats());
    refreshDevicesInvolvedInAudio();
    if (failure) std::rethrow_exception(failure);
    co_return;
}

// ---- capture starts tried again ---------------------------------------------------------------

std::optional<std::chrono::milliseconds> Audio2ConductorReal::pendingCaptureRetry(const PresetLayer& layer) const {
    std::lock_guard lock(retryMutex_);
    auto it = captureRetries_.find(inputNameFor(layer));
    if (it == captureRetries_.end()) return std::nullopt;
    return it->second.delay;
}

void Audio2ConductorReal::scheduleCaptureRetry(const std::string& inputName, std::chrono::milliseconds delay) {
    std::lock_guard lock(retryMutex_);
    auto& retry = captureRetries_[inputName];
    retry.timer.cancel();
    retry.generation = ++lastRetryGeneration_;
    retry.delay = delay;
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    // The timer and the start's completion may outlive the conductor: they hold its factory,
    // which keeps the mixer's actor.
    retry.timer = env_.throttleScheduler->scheduleAfter(
        delay, [weak, inputName, generation = retry.generation, actors = env_.actors] {
            qtr::MixerActor::of(*actors).post([weak, inputName, generation] {
                if (auto self = weak.lock()) self->retryCapture(inputName, generation);
            });
        });
}

void Audio2ConductorReal::retryCapture(const std::string& inputName, std::uint64_t generation) {
    {
        std::lock_guard lock(retryMutex_);
        auto it = captureRetries_.find(inputName);
        if (it == captureRetries_.end() || it->second.generation != generation) return;
        ++it->second.tries;
    }
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    const bool asked = qtr::startCaptureInput(
        *mixer_, inputName,
        [weak, inputName, generation, actors = env_.actors](bool ok, std::optional<qtr::QTRError> error) {
            qtr::MixerActor::of(*actors).post([weak, inputName, generation, ok, error = std::move(error)] {
                if (auto self = weak.lock()) self->captureRetryEnded(inputName, generation, ok, error);
            });
        });
    // The input went meanwhile (the graph was torn down): nothing is left to start.
    if (!asked) endCaptureRetry(inputName);
}

void Audio2ConductorReal::captureRetryEnded(const std::string& inputName, std::uint64_t generation, bool ok,
                                            const std::optional<qtr::QTRError>& error) {
    std::chrono::milliseconds next{0};
    int tries = 0;
    {
        std::lock_guard lock(retryMutex_);
        auto it = captureRetries_.find(inputName);
        if (it == captureRetries_.end() || it->second.generation != generation) return;
        tries = it->second.tries;
        if (ok) {
            captureRetries_.erase(it);
        } else {
            next = std::min(it->second.delay * 2, kLongestCaptureRetry);
        }
    }
    if (ok) {
        QTR_LOG_INFO(audioLog(), "The capture of input {} runs after {} tries", inputName, tries);
        return;
    }
    QTR_LOG_WARNING(audioLog(), "The capture of input {} did not start on try {} ({}); next try in {} ms", inputName, tries,
                 error ? error->localizedDescription() : "no error", next.count());
    scheduleCaptureRetry(inputName, next);
}

void Audio2ConductorReal::endCaptureRetry(const std::string& inputName) {
    std::lock_guard lock(retryMutex_);
    auto it = captureRetries_.find(inputName);
    if (it == captureRetries_.end()) return;
    it->second.timer.cancel();
    captureRetries_.erase(it);
}

// A device input measures what it captures; its device carries the reading the level
// meters poll.
void Audio2ConductorReal::meterDeviceInput(const std::string& inputName) {
    auto tracking = mixer_->trackingFor(inputName);
    auto input = tracking ? std::dynamic_pointer_cast<qtr::CaptureDeviceRingInput>(tracking->node->source()) : nullptr;
    if (!input) return;
    unmeterDeviceInput(inputName);  // an input of that name metered before
    auto& metering = inputMeterings_[inputName];
    metering.input = input;
    metering.monitor = std::make_shared<qtr::AudioLevelPowerMonitor>(inputName);
    std::weak_ptr<qtr::AudioDevice> weakDevice = input->inputDevice();
    metering.subscription = metering.monitor->peakPower.publisher().sink([weakDevice](float peak) {
        auto d = weakDevice.lock();
        if (!d || std::isnan(peak)) return;
        d->setNewFastMaxPowerInDBAcrossAllChannels(peak > 0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity());
    });
    input->setPowerMonitor(metering.monitor);
    input->setComputePowerLevels(true);
    metering.monitor->start(0.1f);
}

// The input goes from the mixer: its meter stops and publishes no more.
void Audio2ConductorReal::unmeterDeviceInput(const std::string& inputName) {
    auto it = inputMeterings_.find(inputName);
    if (it == inputMeterings_.end()) return;
    auto metering = std::move(it->second);
    inputMeterings_.erase(it);
    if (auto input = metering.input.lock()) input->setComputePowerLevels(false);
    metering.subscription.cancel();
    metering.monitor->stop();
}

std::size_t Audio2ConductorReal::meteredInputCount() const {
    std::size_t held = inputMeterings_.size();
    for (const auto& [name, m] : inputMeterings_) held += m.monitor->isRunning() ? 1 : 0;
    return held;
}

// ---- microphones that go away ----------------------------------------------------------------

void Audio2ConductorReal::deviceDied(const qtr::AudioDevicePtr& device) {
    if (!device) return;
    const auto uid = device->deviceUID();
    {
        std::lock_guard lock(micMutex_);
        const bool ours = std::any_of(micInputs_.begin(), micInputs_.end(),
                                      [&](const auto& entry) { return entry.second.device && entry.second.device->deviceUID() == uid; });
        if (!ours || reportedGone_.contains(uid)) return;
    }
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    // The input's own stream has ended and is silent meanwhile; the recording goes on.
    auto check = env_.throttleScheduler->scheduleAfter(kDeviceGoneGrace, [weak, uid] {
        if (auto self = weak.lock()) self->checkGoneDevice(uid);
    });
    std::lock_guard lock(micMutex_);
    goneChecks_.insert(std::move(check));
}

void Audio2ConductorReal::checkGoneDevice(const std::string& uid) {
    if (!initialized_.load()) return;  // torn down (a restart) or never started
    // A server that does not answer is a restart under way, not a removed device.
    if (!env_.soundServerAnswers()) return;
    qtr::AudioDevicePtr device;
    {
        std::lock_guard lock(micMutex_);
        for (const auto& [name, input] : micInputs_) {
            if (!input.device || input.device->deviceUID() != uid) continue;
            device = input.device;
        }
        if (!device || reportedGone_.contains(uid)) return;
        if (device->isAlive()) return;  // back already
        reportedGone_.insert(uid);
    }
    // Named once, as the sound server describes it: the layers that record it carry names of
    // the recorder's own ("Audio Input", or a type's name) that a person does not know it by.
    const auto message = "The microphone " + device->deviceName() + " went away; its sound is silent until it is back.";
    QTR_LOG_ERROR(appLog(), "{}", message);
    userVisibleErrors_.send(message);
}

std::map<std::string, std::uint64_t> Audio2ConductorReal::microphoneFramesCaptured() const {
    std::map<std::string, std::uint64_t> frames;
    std::lock_guard lock(micMutex_);
    for (const auto& [name, input] : micInputs_) {
        auto ringed = input.ringed.lock();
        auto* ring = ringed ? ringed->circularBuffer() : nullptr;
        if (!ring || !input.device) continue;
        frames[input.device->deviceName()] += ring->storedFrames();
    }
    return frames;
}

}  // namespace dovovo
