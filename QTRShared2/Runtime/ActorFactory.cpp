#include "QTRShared2/Runtime/ActorFactory.h"

#include <stdexcept>

namespace qtr {
namespace {

std::mutex gCurrentMutex;

std::shared_ptr<ActorFactory>& installed() {
    static auto* slot = new std::shared_ptr<ActorFactory>;
    return *slot;
}

ActorFactory& processDefault() {
    // Never destroyed: tasks may still hop onto its actors while the process exits.
    static auto* factory = new ActorFactory;
    return *factory;
}

}  // namespace

ActorFactory::ActorFactory() = default;

ActorFactory::ActorFactory(std::shared_ptr<Executor> target) : target_(std::move(target)) {}

ActorFactory::~ActorFactory() {
    // Queues drain as they go; the newest first, as later actors may post to earlier ones.
    for (;;) {
        std::unique_ptr<Executor> actor;
        {
            std::lock_guard lock(mutex_);
            if (actors_.empty()) return;
            actor = std::move(actors_.back().actor);
            actors_.pop_back();
        }
        actor.reset();  // outside the lock: a draining job may ask for another actor
    }
}

void ActorFactory::wrongType(std::string_view label) {
    throw std::logic_error("actor '" + std::string(label) + "' was asked for as two different types");
}

ActorFactory& ActorFactory::current() {
    std::lock_guard lock(gCurrentMutex);
    if (auto& factory = installed()) return *factory;
    return processDefault();
}

void ActorFactory::setCurrent(std::shared_ptr<ActorFactory> factory) {
    std::shared_ptr<ActorFactory> previous;
    {
        std::lock_guard lock(gCurrentMutex);
        previous = std::exchange(installed(), std::move(factory));
    }
    // `previous` goes here, outside the lock: its queues drain as it is destroyed.
}

}  // namespace qtr
