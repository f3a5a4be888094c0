#include "QTRShared2/Utils/DispatchLock.h"

#include <random>

#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {
namespace {

int randomLabelNumber() {
    static std::mutex m;
    static std::mt19937 engine{std::random_device{}()};
    std::lock_guard lock(m);
    return std::uniform_int_distribution<int>(0, 100000)(engine);
}

Task<void> readThenComplete(DispatchLock* lock, std::function<void()> work, std::function<void()> completion) {
    co_await lock->readAsync(std::move(work));
    if (completion) completion();
}

}  // namespace

DispatchLock::DispatchLock() : DispatchLock(std::to_string(randomLabelNumber())) {}

DispatchLock::DispatchLock(const std::string& name)
    : label_("com.qtr.locking." + name), queue_(std::make_shared<ConcurrentQueue>(label_)) {}

std::shared_ptr<ConcurrentQueue> DispatchLock::queue() const {
    std::lock_guard lock(queueMutex_);
    return queue_;
}

void DispatchLock::setQueue(std::shared_ptr<ConcurrentQueue> queue) {
    if (!queue) return;
    std::lock_guard lock(queueMutex_);
    queue_ = std::move(queue);
}

void DispatchLock::readAsyncWithCompletion(std::function<void()> work, std::function<void()> completion) {
    spawn(globalQueue(), readThenComplete(this, std::move(work), std::move(completion)));
}

}  // namespace qtr
