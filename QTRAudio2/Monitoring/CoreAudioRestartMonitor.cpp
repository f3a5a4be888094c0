#include "QTRAudio2/Monitoring/CoreAudioRestartMonitor.h"

#include <chrono>
#include <thread>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {

CoreAudioRestartMonitor::Environment CoreAudioRestartMonitor::systemEnvironment() {
    Environment env;
    env.deviceAlive = [](const std::string& uid) -> std::optional<bool> {
        auto device = AudioDevice::deviceForCoreAudioUID(uid);
        if (!device) return std::nullopt;
        return device->isAlive();
    };
    env.sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
    return env;
}

std::shared_ptr<CoreAudioRestartMonitor> CoreAudioRestartMonitor::make(
    std::shared_ptr<CoreAudioRestartMonitorHandlers> handlers, std::uint32_t time, Environment environment) {
    std::shared_ptr<CoreAudioRestartMonitor> monitor(
        new CoreAudioRestartMonitor(std::move(handlers), time, std::move(environment)));
    std::weak_ptr<CoreAudioRestartMonitor> weak = monitor;
    monitor->registration_ = NotificationCenter::defaultCenter().addObserver(
        kCoreAudioDRestarted, &mainQueue(), [weak](const Notification&) {
            if (auto self = weak.lock()) self->handleCoreAudioDead();
        });
    return monitor;
}

CoreAudioRestartMonitor::CoreAudioRestartMonitor(std::shared_ptr<CoreAudioRestartMonitorHandlers> handlers,
                                                 std::uint32_t time, Environment environment)
    : timeToWaitForAlive_(time), handlers_(std::move(handlers)), environment_(std::move(environment)) {}

CoreAudioRestartMonitor::~CoreAudioRestartMonitor() { registration_.cancel(); }

Task<void> CoreAudioRestartMonitor::restartTask(std::shared_ptr<CoreAudioRestartMonitor> self) {
    auto devices = co_await self->handlers_->coreaudioRestarted();
    self->listenForDevicesComingBackAlive(std::move(devices));
    // A queue cannot be destroyed from its own job: let the last hold go elsewhere.
    globalQueue().post([last = std::move(self)] {});
}

void CoreAudioRestartMonitor::handleCoreAudioDead() {
    // One serial queue for the restart tasks keeps two quick notices in order.
    spawn(restartQueue_, restartTask(shared_from_this()));
}

void CoreAudioRestartMonitor::listenForDevicesComingBackAlive(std::vector<AudioDevicePtr> devices) {
    std::vector<std::string> names, uids;
    for (const auto& d : devices) {
        if (!d) continue;
        const auto name = d->deviceName();
        if (!name.empty()) names.push_back(name);
        const auto uid = d->deviceUID();
        if (!uid.empty()) uids.push_back(uid);
    }
    auto self = shared_from_this();
    waitingQueue_.async([self, names = std::move(names), uids = std::move(uids), devices = std::move(devices)]() mutable {
        self->wait(names, uids, devices);
        // The last hold may be this one: let it go elsewhere, since a queue cannot be
        // destroyed from its own job.
        globalQueue().post([last = std::move(self)] {});
    });
}

void CoreAudioRestartMonitor::wait(const std::vector<std::string>& names, const std::vector<std::string>& uids,
                                   const std::vector<AudioDevicePtr>& devices) {
    isWaitingForDevicesToComeAlive = true;
    std::string quoted = "[";
    for (std::size_t i = 0; i < names.size(); ++i) quoted += (i ? ", \"" : "\"") + names[i] + "\"";
    quoted += "]";
    // A limit of 0 still checks once and reports once.
    const std::uint32_t attempts = std::max<std::uint32_t>(timeToWaitForAlive_, 1);
    for (std::uint32_t attempt = 1; attempt <= attempts; ++attempt) {
        QTR_LOG_WARNING(Shared2::app(), "Waiting for {} to come back... [attempt: {}/{}]", quoted, attempt,
                        timeToWaitForAlive_);
        bool allAlive = true;
        for (const auto& uid : uids) {
            const auto alive = environment_.deviceAlive(uid);
            if (!alive) {
                QTR_LOG_INFO(Shared2::app(), "No Device with ID: {} - will continue to wait", uid);
                allAlive = false;
            } else if (!*alive) {
                QTR_LOG_INFO(Shared2::app(), "Device {} isn't alive - will continue to wait", uid);
                allAlive = false;
            }
        }
        if (allAlive) {
            QTR_LOG_WARNING(Shared2::app(), "All the devices are back! Will re-setup the mixer now");
            report(devices, {}, attempt);
            return;
        }
        environment_.sleep(1.0);
        if (attempt == attempts) break;
    }
    report({}, devices, timeToWaitForAlive_);
}

void CoreAudioRestartMonitor::report(std::vector<AudioDevicePtr> alive, std::vector<AudioDevicePtr> notAlive,
                                     std::uint32_t seconds) {
    isWaitingForDevicesToComeAlive = false;
    std::weak_ptr<CoreAudioRestartMonitor> weak = weak_from_this();
    mainQueue().post([weak, alive = std::move(alive), notAlive = std::move(notAlive), seconds] {
        if (auto self = weak.lock()) self->handlers_->coreaudioRestartedDeviceAreBackAlive(alive, notAlive, seconds);
    });
}

}  // namespace qtr
