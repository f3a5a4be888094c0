// Test helper: one hand-pumped loop with virtual time, an actor factory whose actors all run
// on it, and the main queue on it too, for as long as the object lives. Hand `factory` to
// the parts under test (their environment's `actors`):
//
//   qtr::testing::VirtualActors actors;
//   environment.actors = actors.factory;
//   startSomething(environment);        // posts to PLSActor, the main queue, arms timers
//   actors.loop->runUntilIdle();        // all of it runs here, one job at a time
//   actors.loop->advance(2s);           // and the timers fire when time gets there
#pragma once

#include <memory>

#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace qtr::testing {

struct VirtualActors {
    VirtualActors() { setMainQueue(main); }
    // What is still queued runs as the queues drain.
    ~VirtualActors() { setMainQueue(nullptr); }
    VirtualActors(const VirtualActors&) = delete;
    VirtualActors& operator=(const VirtualActors&) = delete;

    std::shared_ptr<ManualExecutor> loop = std::make_shared<ManualExecutor>();
    std::shared_ptr<ActorFactory> factory = std::make_shared<ActorFactory>(loop);
    // Stands for the main thread: a queue on the loop labelled as the main queue.
    std::shared_ptr<SerialQueue> main = std::make_shared<SerialQueue>("com.qtr.main", *loop);
};

}  // namespace qtr::testing
