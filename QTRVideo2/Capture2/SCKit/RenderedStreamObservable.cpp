#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

std::shared_ptr<RenderedStreamObservable> RenderedStreamObservable::make(std::shared_ptr<RenderedStreamAdapter> adapter) {
    std::shared_ptr<RenderedStreamObservable> self(new RenderedStreamObservable(std::move(adapter)));
    std::weak_ptr<RenderedStreamObservable> weak = self;
    self->cancellable_ = self->adapter_->framePublisher().receiveOn(mainQueue()).sink([weak](const CapturedFrame& f) {
        if (auto strong = weak.lock()) strong->receive(f);
    });
    return self;
}

RenderedStreamObservable::RenderedStreamObservable(std::shared_ptr<RenderedStreamAdapter> adapter)
    : adapter_(std::move(adapter)), fpsCounter_(FPSCounter::make(1.0, "RenderedStreamObservable", false)) {}

RenderedStreamObservable::~RenderedStreamObservable() {
    QTR_LOG_INFO(V2Logging::capture(), "RenderedStreamObservable is deinit");
}

void RenderedStreamObservable::receive(const CapturedFrame& frame) {
    fpsCounter_->anotherFrame();
    currentFrame_.send(frame);
    for (const auto& [name, tracked] : trackedObservers_) tracked.send(frame);
}

NamedFramePublisher RenderedStreamObservable::getOrCreateTrackedObserver(const std::string& name) {
    if (auto it = trackedObservers_.find(name); it != trackedObservers_.end()) {
        QTR_LOG_VERBOSE(V2Logging::capture(), "REUSING existing tracker: '{}'", name);
        return it->second;
    }
    NamedFramePublisher created(name);
    trackedObservers_.emplace(name, created);
    subscriberCount_.send(static_cast<int>(trackedObservers_.size()));
    QTR_LOG_INFO(V2Logging::capture(), "Made a new tracked observable for: {} [have: {}]", name, trackedObservers_.size());
    return created;
}

void RenderedStreamObservable::trackCallingClosure(const std::string& name,
                                                   std::function<void(const CapturedFrame&)> closure) {
    NamedFramePublisher tracked = getOrCreateTrackedObserver(name);
    tracked.sendFramesTo(std::move(closure));
    trackedObservers_.insert_or_assign(name, tracked);
}

void RenderedStreamObservable::cancelSubscriptionNamed(const std::string& name) {
    auto it = trackedObservers_.find(name);
    if (it == trackedObservers_.end()) return;
    QTR_LOG_INFO(V2Logging::capture(), "Cancelling named subscription: {}", name);
    it->second.cancel();
    trackedObservers_.erase(it);
    subscriberCount_.send(static_cast<int>(trackedObservers_.size()));
}

std::vector<std::string> RenderedStreamObservable::trackedObserverNames() const {
    std::vector<std::string> names;
    for (const auto& [name, tracked] : trackedObservers_) names.push_back(name);
    return names;
}

std::shared_ptr<SimpleStreamDebugger> SimpleStreamDebugger::make() {
    return std::shared_ptr<SimpleStreamDebugger>(new SimpleStreamDebugger());
}

void SimpleStreamDebugger::setDebugLine(const std::string& context, const std::string& line) {
    std::weak_ptr<SimpleStreamDebugger> weak = weak_from_this();
    mainQueue().post([weak, context, line] {
        if (auto self = weak.lock()) {
            self->lines_[context] = line;
            self->lastUpdated_ = std::chrono::system_clock::now();
        }
    });
}

void SimpleStreamDebugger::takeStateFrom(const StreamDebugger& otherDebugger) {
    if (const auto* simple = dynamic_cast<const SimpleStreamDebugger*>(&otherDebugger)) lines_ = simple->lines_;
}

std::optional<std::string> SimpleStreamDebugger::line(const std::string& context) const {
    auto it = lines_.find(context);
    if (it == lines_.end()) return std::nullopt;
    return context + ": " + it->second;
}

std::atomic<bool> DebuggingConstants::doTasksAsDetached{false};

void maybeDetached(Task<void> operation) {
    Executor* executor = DebuggingConstants::doTasksAsDetached.load() ? nullptr : currentExecutor();
    spawn(executor ? *executor : globalQueue(), std::move(operation));
}

}  // namespace qtr
