// The one thread that builds and renders audio-graph diagrams. Graphviz is not
// thread-safe, so every call into it runs here, one job at a time.
//
//   co_await qtr::on(qtr::GraphActor::shared());
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

class QTR_AUDIO2_EXPORT GraphActor final : public Executor {
public:
    // Made on first use, never destroyed (jobs may still be posted at exit).
    static GraphActor& shared();

    void post(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override { return "com.qtr.graph.actor"; }

private:
    GraphActor();
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::thread::id threadId_;
};

}  // namespace qtr
