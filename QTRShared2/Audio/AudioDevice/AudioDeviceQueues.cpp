#include "QTRShared2/Audio/AudioDevice/AudioDeviceQueues.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr::audiodevice {

void runOnMainQueue(std::function<void()> work) { mainQueue().post(std::move(work)); }

void runOnGlobalQueue(std::function<void()> work) { globalQueue().post(std::move(work)); }

void postNotification(const std::string& name, std::any object) {
    NotificationCenter::defaultCenter().post(name, std::move(object));
}

}  // namespace qtr::audiodevice
