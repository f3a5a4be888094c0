// The conductor as the mixer's delegate and the restart monitor's: the stream output's
// buffers and power, the mixer's errors and reconnects, and restarts of the sound server.
#include <cmath>
#include <limits>

#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }
}  // namespace

void Audio2ConductorReal::__core_audio_streamOutput(const qtr::ca::AudioBufferList* abl,
                                                    const qtr::ca::AudioTimeStamp& timestamp, std::uint32_t,
                                                    const qtr::AVAudioFormat& format) {
    if (!abl) return;
    streamOutputCycles_.fetch_add(1, std::memory_order_relaxed);
    ablBufferPool_->queueNextBuffer(abl, timestamp, format);
}

void Audio2ConductorReal::streamOutputPowerDidChange(float power) {
    lastStreamOutputPeak_.store(power, std::memory_order_relaxed);
}

std::int64_t Audio2ConductorReal::power0To100(float power) {
    const float db = qtr::AudioPower::Power::powerToDecibels(power);
    const float linear = qtr::AudioPower::Power::decibelsToLinear0To1(db);
    if (!std::isfinite(linear)) return 0;
    return static_cast<std::int64_t>(linear * 100.0f);
}

void Audio2ConductorReal::streamOutputPowerUpdated(float power) {
    const float linear = qtr::AudioPower::Power::decibelsToLinear0To1(qtr::AudioPower::Power::powerToDecibels(power));
    streamOutputPower0To100_.send(power0To100(power));
    Audio2ConductorAudioLevels::shared().setOverallAudioLevel(qtr::AudioLevel(linear, false));
}

void Audio2ConductorReal::startStreamOutputMeter() {
    if (streamOutputMeter_) return;
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    streamOutputMeter_ = std::make_unique<qtr::QTRTimer2>(
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            const float peak = self->lastStreamOutputPeak_.exchange(std::numeric_limits<float>::quiet_NaN());
            if (!std::isnan(peak)) self->streamOutputPowerUpdated(peak);
        },
        0.1f);
    streamOutputMeter_->start();
}

void Audio2ConductorReal::stopStreamOutputMeter() { streamOutputMeter_.reset(); }

void Audio2ConductorReal::error(const std::string& context, const std::optional<qtr::QTRError>& error) {
    QTR_LOG_ERROR(appLog(), "Audio2Conductor: {} - {}", context, error ? error->localizedDescription() : "Unknown error");
    auto publish = [](std::weak_ptr<Audio2ConductorReal> weak, std::string context, std::optional<qtr::QTRError> error,
                      qtr::SerialQueue& actor) -> qtr::Task<void> {
        co_await qtr::on(actor);
        auto self = weak.lock();
        if (!self) co_return;
        co_await qtr::on(qtr::globalQueue());
        self->errorsFromMixer_.send({context, error});
    };
    qtr::spawn(qtr::globalQueue(), publish(weak_from_this(), context, error, mixerActor_));
}

void Audio2ConductorReal::mixerWillReconnect() { preview_->setIgnoreIncomingFrames(true); }

std::string Audio2ConductorReal::conductorErrorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "unknown error";
    }
}

void Audio2ConductorReal::__core_audio_mixerDidReconnect() {
    // The preview resumes at once: the flag is an atomic, so the I/O thread clears it
    // itself instead of starting a task (which would allocate there).
    preview_->setIgnoreIncomingFrames(false);
}

// ---- restarts ------------------------------------------------------------------------------

qtr::Task<std::vector<qtr::AudioDevicePtr>> Audio2ConductorReal::coreaudioRestarted() {
    co_await qtr::on(mixerActor_);
    QTR_LOG_ERROR(appLog(), "Coreaudio restarted. Tearing down existing audio");
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    mixerActor_.post([weak] {
        auto self = weak.lock();
        if (!self || !self->initialized_.load()) return;
        try {
            self->tearDownGraph();
        } catch (...) {
            // The rebuild tears it down again.
        }
    });
    co_return allDevicesInvolvedInAudio();
}

void Audio2ConductorReal::coreaudioRestartedDeviceAreBackAlive() {
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    qtr::globalQueue().post([weak] {
        auto self = weak.lock();
        if (!self) return;
        QTR_LOG_ERROR(appLog(), "Core audio is back! Requesting reconstruction of all audio...");
        qtr::NotificationCenter::defaultCenter().post(kReAddAllInputsPlease,
                                                      std::static_pointer_cast<Audio2Conductor>(self));
    });
}

}  // namespace dovovo
