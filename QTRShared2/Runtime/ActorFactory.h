// Where long-lived actors come from. Each actor is a serial queue known by its label
// ("com.qtr.PLSActor", "com.qtr.mixer.actor", ...), made on first ask and the same one after.
// Whoever builds a part hands it the factory its actors come from: the application's context
// holds one and hands it down to the renderer, the synchroniser, the sources and the audio;
// a test builds its parts with one whose actors all run on a hand-pumped ManualExecutor, so
// every actor's work happens when and where the test says:
//
//   auto loop = std::make_shared<qtr::ManualExecutor>();
//   auto actors = std::make_shared<qtr::ActorFactory>(loop);
//   environment.actors = actors;               // PLSActor::of(*actors) runs on `loop`
//
// A part handed no factory uses processDefault(), the one the application's context holds
// too. Queues handed out live as long as their factory: keep it while its actors have work.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace qtr {

class QTR_SHARED2_EXPORT ActorFactory {
public:
    // Actors on the shared worker pool.
    ActorFactory();
    // Actors whose jobs all run on `target` (each still one at a time, in order, under its
    // own label).
    explicit ActorFactory(std::shared_ptr<Executor> target);
    ~ActorFactory();
    ActorFactory(const ActorFactory&) = delete;
    ActorFactory& operator=(const ActorFactory&) = delete;

    // The serial queue named `label`.
    SerialQueue& actor(std::string_view label) { return actorOf<SerialQueue>(label); }
    // The actor named `label` of type A, made as A(std::string label, Executor* target)
    // (a null target meaning the pool). Asking for one label with two types is a fault.
    template <class A>
    A& actorOf(std::string_view label);
    // What the actors run on; nullptr for the pool.
    Executor* target() const { return target_.get(); }

    // The factory of parts handed none, actors on the shared pool: made on first use, never
    // destroyed, as tasks may still reach its actors while the process exits.
    static const std::shared_ptr<ActorFactory>& processDefault();
    // `actors`, or processDefault() when it is null.
    static ActorFactory& orDefault(const std::shared_ptr<ActorFactory>& actors) {
        return actors ? *actors : *processDefault();
    }
    // The same, for a part that keeps the factory it was handed.
    static std::shared_ptr<ActorFactory> keptOrDefault(std::shared_ptr<ActorFactory> actors) {
        return actors ? std::move(actors) : processDefault();
    }

private:
    struct Entry {
        std::string label;
        std::unique_ptr<Executor> actor;
        const std::type_info* type;
    };
    [[noreturn]] static void wrongType(std::string_view label);

    std::shared_ptr<Executor> target_;
    std::mutex mutex_;
    std::vector<Entry> actors_;  // in the order made
};

template <class A>
A& ActorFactory::actorOf(std::string_view label) {
    std::lock_guard lock(mutex_);
    for (auto& entry : actors_) {
        if (entry.label != label) continue;
        if (*entry.type != typeid(A)) wrongType(label);
        return static_cast<A&>(*entry.actor);
    }
    auto made = std::make_unique<A>(std::string(label), target_.get());
    A& result = *made;
    actors_.push_back(Entry{std::string(label), std::move(made), &typeid(A)});
    return result;
}

}  // namespace qtr
