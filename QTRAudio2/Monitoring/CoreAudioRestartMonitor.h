// Turns a restart of the sound server into two calls on an owner: one at once (tear the
// audio down, name the devices you depend on) and one later, when all of those devices
// are alive again (found again by UID) or a time limit has passed (rebuild).
//
//   auto monitor = CoreAudioRestartMonitor::make(handlers, 30);
//   // handlers->coreaudioRestarted() runs in a task on the restart notice;
//   // handlers->coreaudioRestartedDeviceAreBackAlive(...) on the main queue later.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {

class QTR_AUDIO2_EXPORT CoreAudioRestartMonitorHandlers {
public:
    virtual ~CoreAudioRestartMonitorHandlers() = default;
    // The devices to wait for.
    virtual Task<std::vector<AudioDevicePtr>> coreaudioRestarted() = 0;
    // On the main queue, exactly once per restart notice.
    virtual void coreaudioRestartedDeviceAreBackAlive(const std::vector<AudioDevicePtr>& devicesAlive,
                                                      const std::vector<AudioDevicePtr>& notAlive,
                                                      std::uint32_t timeInSeconds) = 0;
};

class QTR_AUDIO2_EXPORT CoreAudioRestartMonitor : public std::enable_shared_from_this<CoreAudioRestartMonitor> {
public:
    // What the wait uses; tests replace the sleep and the device check.
    struct Environment {
        // nullopt: no device with that UID; else whether it is alive.
        std::function<std::optional<bool>(const std::string& uid)> deviceAlive;
        std::function<void(double seconds)> sleep;
    };
    static Environment systemEnvironment();

    // `timeToWaitForAlive` one-second attempts; 0 still makes one check and one report.
    static std::shared_ptr<CoreAudioRestartMonitor> make(std::shared_ptr<CoreAudioRestartMonitorHandlers> handlers,
                                                         std::uint32_t timeToWaitForAlive,
                                                         Environment environment = systemEnvironment());
    ~CoreAudioRestartMonitor();

    // True while a wait runs (nothing in the system depends on it).
    std::atomic<bool> isWaitingForDevicesToComeAlive{false};
    std::uint32_t timeToWaitForAlive() const { return timeToWaitForAlive_; }

    // The reaction to the restart notice (also callable directly).
    void handleCoreAudioDead();

private:
    CoreAudioRestartMonitor(std::shared_ptr<CoreAudioRestartMonitorHandlers> handlers, std::uint32_t time,
                            Environment environment);
    static Task<void> restartTask(std::shared_ptr<CoreAudioRestartMonitor> self);
    void listenForDevicesComingBackAlive(std::vector<AudioDevicePtr> devicesToWaitFor);
    void wait(const std::vector<std::string>& names, const std::vector<std::string>& uids,
              const std::vector<AudioDevicePtr>& devices);
    void report(std::vector<AudioDevicePtr> alive, std::vector<AudioDevicePtr> notAlive, std::uint32_t seconds);

    std::uint32_t timeToWaitForAlive_;
    std::shared_ptr<CoreAudioRestartMonitorHandlers> handlers_;
    Environment environment_;
    SerialQueue restartQueue_{"com.rivuzov.ca.restarted"};
    SerialQueue waitingQueue_{"com.rivuzov.waiting.for.ca.alive"};
    rx::Cancellable registration_;
};

}  // namespace qtr
