#include "QTRAudio2/Buffers/BufferMonitor.h"

#include <algorithm>
#include <any>
#include <optional>

#include <fmt/format.h>

#include "QTRAudio2/Buffers/CustomCountingDeallocator.h"
#include "QTRShared2/LoggingBridge/AppLog.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace qtr {

namespace {
std::uint64_t addressOf(const void* buffer) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
}
}  // namespace

BufferMonitorItem BufferMonitorItem::monitorItem(const void* sampleBuffer, std::string uniqueID,
                                                 std::weak_ptr<BufferDeallocationDelegate> delegate) {
    BufferMonitorItem item;
    item.sampleBuffer = addressOf(sampleBuffer);
    item.uniqueID = std::move(uniqueID);
    item.delegate = std::move(delegate);
    return item;
}

void BufferMonitorItem::callHandler() const {
    if (auto d = delegate.lock()) {
        d->bufferIsBeingDeallocated(uniqueID);
        return;
    }
    __AppLogWith(kLoggingDebug, 2, "Handler for %s called - but not handler block specified", __func__, __FILE__,
                 __LINE__, description().c_str());
}

bool BufferMonitorItem::matchesBufferWithReference(std::uint64_t address) const { return sampleBuffer == address; }

std::string BufferMonitorItem::description() const {
    return fmt::format("Monitor Item for CMSB: 0x{:x}, ID: {}", sampleBuffer, uniqueID);
}

BufferMonitor::BufferMonitor() : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    observation_ = NotificationCenter::defaultCenter().addObserver(
        kCustomAllocatorIsDeallocating, nullptr, [weak](const Notification& n) {
            if (auto state = weak.lock()) deallocating(*state, n);
        });
}

BufferMonitor::~BufferMonitor() { cleanUp(); }

void BufferMonitor::monitorSampleBuffer(const void* buffer, const std::string& uniqueID,
                                        std::weak_ptr<BufferDeallocationDelegate> delegate) {
    auto item = BufferMonitorItem::monitorItem(buffer, uniqueID, std::move(delegate));
    state_->lock.syncWrite([&] { state_->items.push_back(std::move(item)); });
}

void BufferMonitor::stopMonitoringBuffer(const void* buffer) {
    const std::uint64_t address = addressOf(buffer);
    state_->lock.syncWrite([&] {
        std::erase_if(state_->items, [&](const BufferMonitorItem& i) { return i.matchesBufferWithReference(address); });
    });
}

// Delegates are told outside the lock, so one may monitor or stop monitoring from its handler.
void BufferMonitor::notifyAll(State& state) {
    auto items = state.lock.syncWrite([&] { return std::exchange(state.items, {}); });
    for (const auto& item : items) item.callHandler();
}

void BufferMonitor::notifyAllBuffersDoneAndForgetThem() { notifyAll(*state_); }

void BufferMonitor::deallocating(State& state, const Notification& notification) {
    const auto* address = std::any_cast<std::uint64_t>(&notification.object);
    if (!address) return;
    auto found = state.lock.syncWrite([&]() -> std::optional<BufferMonitorItem> {
        auto it = std::find_if(state.items.begin(), state.items.end(),
                               [&](const BufferMonitorItem& i) { return i.matchesBufferWithReference(*address); });
        if (it == state.items.end()) return std::nullopt;
        BufferMonitorItem item = std::move(*it);
        state.items.erase(it);
        return item;
    });
    if (found) {
        found->callHandler();
        return;
    }
    __AppLogWith(kLoggingDebug, 2, "Buffer 0x%llx was deallocated, but didn't find a matching waiting buffer",
                 __func__, __FILE__, __LINE__, static_cast<unsigned long long>(*address));
}

void BufferMonitor::sampleBufferDeallocating(const Notification& notification) { deallocating(*state_, notification); }

void BufferMonitor::cleanUp() {
    observation_.cancel();
    notifyAll(*state_);
}

std::vector<BufferMonitorItem> BufferMonitor::buffersInCompression() const {
    return state_->lock.read([&] { return state_->items; });
}

}  // namespace qtr
