#include "QTRShared2/Runtime/ThreadPool.h"

#include "QTRShared2/Runtime/ResourceShortage.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace qtr {

struct ThreadPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    int threads = 0;
    int idle = 0;
    int minThreads = 4;
    int maxThreads = 256;
    int nextIndex = 0;
};

namespace {
thread_local bool tIsPoolWorker = false;
}  // namespace

// A new worker for the pool. A thread that cannot be made (no room for its stack) gives the
// application's memory reserve back and is tried once more; false when that fails too.
bool ThreadPool::startWorker(State* s, int index) {
    const auto work = [s, index] {
        tIsPoolWorker = true;
        const std::string name = "qtr-pool-" + std::to_string(index);
        pthread_setname_np(pthread_self(), name.c_str());
        std::unique_lock lock(s->mutex);
        for (;;) {
            while (s->jobs.empty()) {
                ++s->idle;
                const bool woke = s->wake.wait_for(lock, std::chrono::seconds(10), [s] { return !s->jobs.empty(); });
                --s->idle;
                if (!woke && s->threads > s->minThreads) {
                    --s->threads;
                    return;
                }
            }
            Job next = std::move(s->jobs.front());
            s->jobs.pop_front();
            lock.unlock();
            next();
            next = Job();  // release captures before waiting again
            lock.lock();
        }
    };
    try {
        ResourceShortage::retryingOnce([&work] { std::thread(work).detach(); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

ThreadPool::ThreadPool() : state_(new State) {
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    state_->minThreads = std::clamp(cores, 4, 16);
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool* pool = new ThreadPool;
    return *pool;
}

Executor& globalQueue() { return ThreadPool::shared(); }

bool ThreadPool::isCurrent() const { return tIsPoolWorker && currentExecutor() == nullptr; }

int ThreadPool::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->threads;
}

void ThreadPool::post(Job job) {
    State* s = state_;
    bool spawn = false;
    int index = 0;
    {
        std::lock_guard lock(s->mutex);
        s->jobs.push_back(std::move(job));
        // A new worker only when nobody idle can take the job: a blocked worker (a sync
        // on another queue) must never starve the queue it waits for.
        if (s->idle < static_cast<int>(s->jobs.size()) && s->threads < s->maxThreads) {
            spawn = true;
            ++s->threads;
            index = s->nextIndex++;
        }
    }
    if (spawn && !startWorker(s, index)) {
        // No thread to be had: the job waits for a worker that frees up (none may, if the
        // pool has none yet; the shortage is the application's to handle).
        std::lock_guard lock(s->mutex);
        --s->threads;
        spawn = false;
    }
    if (!spawn) s->wake.notify_one();
}


}  // namespace qtr
