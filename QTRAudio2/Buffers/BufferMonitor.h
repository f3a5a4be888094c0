// Tells a delegate when the memory of a monitored sample buffer is released. Buffers are
// known by address only (never retained); the release notices come from the counting
// allocator (kCustomAllocatorIsDeallocating, delivered on the main queue).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Utils/DispatchLock.h"

namespace qtr {

struct Notification;

class QTR_AUDIO2_EXPORT BufferDeallocationDelegate {
public:
    virtual ~BufferDeallocationDelegate() = default;
    virtual void bufferIsBeingDeallocated(const std::string& uniqueID) = 0;
};

class QTR_AUDIO2_EXPORT BufferMonitorItem {
public:
    static BufferMonitorItem monitorItem(const void* sampleBuffer, std::string uniqueID,
                                         std::weak_ptr<BufferDeallocationDelegate> delegate);

    // Tells the delegate; without one (or once it is gone) logs a warning instead.
    void callHandler() const;
    bool matchesBufferWithReference(std::uint64_t address) const;
    std::string description() const;  // "Monitor Item for CMSB: 0x…, ID: …"

    std::uint64_t sampleBuffer = 0;
    std::weak_ptr<BufferDeallocationDelegate> delegate;
    std::string uniqueID;
};

class QTR_AUDIO2_EXPORT BufferMonitor {
public:
    BufferMonitor();
    ~BufferMonitor();
    BufferMonitor(const BufferMonitor&) = delete;
    BufferMonitor& operator=(const BufferMonitor&) = delete;

    void monitorSampleBuffer(const void* buffer, const std::string& uniqueID,
                             std::weak_ptr<BufferDeallocationDelegate> delegate);
    // Forgets every item of that buffer without telling its delegate.
    void stopMonitoringBuffer(const void* buffer);
    void notifyAllBuffersDoneAndForgetThem();
    // The object must be a std::uint64_t address; the first matching item is removed and
    // its delegate told. Unknown addresses only log a warning.
    void sampleBufferDeallocating(const Notification& notification);
    // Stops observing, tells every delegate and forgets every buffer. Also run at teardown.
    void cleanUp();

    std::vector<BufferMonitorItem> buffersInCompression() const;

private:
    // Shared with the observer, which may be delivering while the monitor goes away.
    struct State {
        DispatchLock lock{"com.qtr.qtrav.bufferMon"};
        std::vector<BufferMonitorItem> items;
    };
    static void deallocating(State& state, const Notification& notification);
    static void notifyAll(State& state);

    std::shared_ptr<State> state_;
    rx::Cancellable observation_;
};

}  // namespace qtr
