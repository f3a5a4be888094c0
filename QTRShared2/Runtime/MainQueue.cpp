#include "QTRShared2/Runtime/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
#include <vector>

namespace qtr {
namespace {

std::mutex gEarlyMutex;
// Never destroyed: a worker thread may still post while the process exits.
std::vector<Job>& earlyJobs() {
    static auto* jobs = new std::vector<Job>;
    return *jobs;
}

// Jobs bound for the event loop wait here, under our own lock, and each posted event runs the
// oldest one. Qt's queue locks with futexes the race checker cannot see, so a job handed over
// inside the event itself looked like a race between the posting thread and the main thread.
// Never destroyed, like the early list.
std::mutex gPostedMutex;
std::deque<Job>& postedJobs() {
    static auto* jobs = new std::deque<Job>;
    return *jobs;
}

void runOldestPosted() {
    Job job;
    {
        std::lock_guard lock(gPostedMutex);
        if (postedJobs().empty()) return;
        job = std::move(postedJobs().front());
        postedJobs().pop_front();
    }
    detail::ExecutorScope scope(&mainQueue(), &mainQueue(), "com.qtr.main");
    job();
}

void postToApp(QCoreApplication* app, Job job) {
    {
        std::lock_guard lock(gPostedMutex);
        postedJobs().push_back(std::move(job));
    }
    // One event per job: Qt delivers posted events in order, so jobs run in the order posted.
    QMetaObject::invokeMethod(app, [] { runOldestPosted(); }, Qt::QueuedConnection);
}

void flushEarlyJobs() {
    std::vector<Job> jobs;
    {
        std::lock_guard lock(gEarlyMutex);
        jobs.swap(earlyJobs());
    }
    for (auto& job : jobs) postToApp(QCoreApplication::instance(), std::move(job));
}
Q_COREAPP_STARTUP_FUNCTION(flushEarlyJobs)

class MainHandle final : public Executor {
public:
    void post(Job job) override { target()->post(std::move(job)); }
    bool isCurrent() const override { return target()->isCurrent(); }
    std::string_view label() const override { return "com.qtr.main"; }
    TimerClock& timers() const override { return target()->timers(); }
    bool helpUntil(const std::function<bool()>& done) override { return target()->helpUntil(done); }

    std::shared_ptr<Executor> target() const {
        std::lock_guard lock(mutex_);
        return target_;
    }
    void setTarget(std::shared_ptr<Executor> executor) {
        std::lock_guard lock(mutex_);
        target_ = executor ? std::move(executor) : std::make_shared<QtMainQueue>();
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Executor> target_ = std::make_shared<QtMainQueue>();
};

MainHandle& handle() {
    static MainHandle* h = new MainHandle;
    return *h;
}

}  // namespace

Executor& mainQueue() { return handle(); }

void setMainQueue(std::shared_ptr<Executor> executor) { handle().setTarget(std::move(executor)); }

void QtMainQueue::post(Job job) {
    if (auto* app = QCoreApplication::instance()) {
        postToApp(app, std::move(job));
        return;
    }
    std::lock_guard lock(gEarlyMutex);
    if (auto* app = QCoreApplication::instance()) {
        postToApp(app, std::move(job));
    } else {
        earlyJobs().push_back(std::move(job));
    }
}

bool QtMainQueue::isCurrent() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TestMainQueue::post(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    posted_.notify_all();
}

bool TestMainQueue::isCurrent() const { return detail::ExecutorScope::isActive(this); }

std::size_t TestMainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

bool TestMainQueue::runOne(std::unique_lock<std::mutex>& lock) {
    if (jobs_.empty()) return false;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    {
        detail::ExecutorScope scope(&mainQueue(), this, label());
        job();
    }
    job = Job();
    lock.lock();
    return true;
}

int TestMainQueue::runUntilIdle() {
    int count = 0;
    std::unique_lock lock(mutex_);
    while (runOne(lock)) ++count;
    return count;
}

int TestMainQueue::runFor(Nanoseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    int count = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (runOne(lock)) ++count;
        if (!posted_.wait_until(lock, end, [&] { return !jobs_.empty(); })) break;
    }
    return count;
}

}  // namespace qtr
