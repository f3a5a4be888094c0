#include "QTRAudio2/Visualization/GraphActor.h"

#include <pthread.h>

namespace qtr {

GraphActor& GraphActor::shared() {
    static GraphActor* actor = new GraphActor();
    return *actor;
}

GraphActor::GraphActor() {
    std::thread worker([this] { run(); });
    threadId_ = worker.get_id();
    worker.detach();
}

void GraphActor::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

bool GraphActor::isCurrent() const { return std::this_thread::get_id() == threadId_; }

void GraphActor::run() {
    pthread_setname_np(pthread_self(), "qtr-graph");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        detail::ExecutorScope scope(this, this, label());
        job();
    }
}

}  // namespace qtr
