// Where the audio device model sends work: the main queue (notifications, delegate reports,
// key-value notices), the global concurrent queue (listener-token callbacks) and the default
// notification centre.
#pragma once

#include <any>
#include <functional>
#include <string>

namespace qtr::audiodevice {

void runOnMainQueue(std::function<void()> work);
void runOnGlobalQueue(std::function<void()> work);
// Posts on the calling thread.
void postNotification(const std::string& name, std::any object = {});

}  // namespace qtr::audiodevice
