// A rendered stream as main-thread state: the latest frame, a frame-rate counter and the
// named subscriptions that previews ask for. Frames hop to the main queue before anything
// here sees them; the named-subscription operations belong on the main thread too.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Capture2/FramePublishers.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT RenderedStreamObservable : public std::enable_shared_from_this<RenderedStreamObservable> {
public:
    // Starts listening to the adapter at once.
    static std::shared_ptr<RenderedStreamObservable> make(std::shared_ptr<RenderedStreamAdapter> adapter);
    ~RenderedStreamObservable();

    std::optional<CapturedFrame> currentFrame() const { return currentFrame_.value(); }
    rx::Publisher<std::optional<CapturedFrame>> currentFramePublisher() const { return currentFrame_.publisher(); }
    const std::shared_ptr<RenderedStreamAdapter>& stream() const { return adapter_; }
    const std::shared_ptr<FPSCounter>& fpsCounter() const { return fpsCounter_; }
    int subscriberCount() const { return subscriberCount_.value(); }
    rx::Publisher<int> subscriberCountPublisher() const { return subscriberCount_.publisher(); }

    NamedFramePublisher getOrCreateTrackedObserver(const std::string& name);
    void trackCallingClosure(const std::string& name, std::function<void(const CapturedFrame&)> closure);
    void cancelSubscriptionNamed(const std::string& name);
    // The names of the subscriptions (for the developer views).
    std::vector<std::string> trackedObserverNames() const;

private:
    explicit RenderedStreamObservable(std::shared_ptr<RenderedStreamAdapter> adapter);
    void receive(const CapturedFrame& frame);

    std::shared_ptr<RenderedStreamAdapter> adapter_;
    rx::CurrentValueSubject<std::optional<CapturedFrame>> currentFrame_{std::nullopt};
    std::shared_ptr<FPSCounter> fpsCounter_;
    rx::Cancellable cancellable_;
    std::map<std::string, NamedFramePublisher> trackedObservers_;
    rx::CurrentValueSubject<int> subscriberCount_{0};
};

class QTR_VIDEO2_EXPORT StreamDebugger {
public:
    virtual ~StreamDebugger() = default;
    virtual void setDebugLine(const std::string& context, const std::string& line) = 0;
    virtual void takeStateFrom(const StreamDebugger& otherDebugger) = 0;
};

class QTR_VIDEO2_EXPORT SimpleStreamDebugger : public StreamDebugger, public std::enable_shared_from_this<SimpleStreamDebugger> {
public:
    static std::shared_ptr<SimpleStreamDebugger> make();
    // Any thread: the line is stored later, on the main queue.
    void setDebugLine(const std::string& context, const std::string& line) override;
    void takeStateFrom(const StreamDebugger& otherDebugger) override;
    // "<context>: <line>", or nothing. Main thread.
    std::optional<std::string> line(const std::string& context) const;
    const std::map<std::string, std::string>& lines() const { return lines_; }
    std::chrono::system_clock::time_point lastUpdated() const { return lastUpdated_; }
    std::string contextName = "Not Set";

private:
    SimpleStreamDebugger() = default;
    std::map<std::string, std::string> lines_;
    std::chrono::system_clock::time_point lastUpdated_ = std::chrono::system_clock::now();
};

struct QTR_VIDEO2_EXPORT DebuggingConstants {
    static std::atomic<bool> doTasksAsDetached;
};

// Starts the task detached (on the global queue) when DebuggingConstants say so, else on
// the caller's executor (the global queue when the caller runs on none).
void maybeDetached(Task<void> operation);

}  // namespace qtr
