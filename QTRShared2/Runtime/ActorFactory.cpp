#include "QTRShared2/Runtime/ActorFactory.h"

#include <stdexcept>

namespace qtr {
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

const std::shared_ptr<ActorFactory>& ActorFactory::processDefault() {
    // Never destroyed: tasks may still hop onto its actors while the process exits.
    static auto* factory = new std::shared_ptr<ActorFactory>(std::make_shared<ActorFactory>());
    return *factory;
}

}  // namespace qtr
