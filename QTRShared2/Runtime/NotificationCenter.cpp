#include "QTRShared2/Runtime/NotificationCenter.h"

#include <algorithm>

namespace qtr {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const std::string& name, std::any object) {
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(registry_->mutex);
        auto it = registry_->observers.find(name);
        if (it == registry_->observers.end()) return;
        targets = it->second;
    }
    auto note = std::make_shared<const Notification>(Notification{name, std::move(object)});
    for (auto& o : targets) {
        if (!o->active.load()) continue;
        if (o->executor) {
            o->executor->post([o, note] {
                if (o->active.load()) o->handler(*note);
            });
        } else {
            o->handler(*note);
        }
    }
}

rx::Cancellable NotificationCenter::addObserver(const std::string& name, Executor* deliverOn,
                                                std::function<void(const Notification&)> handler) {
    auto observer = std::make_shared<Observer>();
    observer->executor = deliverOn;
    observer->handler = std::move(handler);
    {
        std::lock_guard lock(registry_->mutex);
        registry_->observers[name].push_back(observer);
    }
    std::weak_ptr<Registry> weakRegistry = registry_;
    std::weak_ptr<Observer> weak = observer;
    return rx::Cancellable([weakRegistry, weak, name] {
        auto o = weak.lock();
        if (!o) return;
        o->active.store(false);
        auto registry = weakRegistry.lock();
        if (!registry) return;
        std::lock_guard lock(registry->mutex);
        auto it = registry->observers.find(name);
        if (it == registry->observers.end()) return;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), o), list.end());
        if (list.empty()) registry->observers.erase(it);
    });
}

rx::Publisher<Notification> NotificationCenter::publisher(const std::string& name, Executor* deliverOn) {
    return rx::Publisher<Notification>([this, name, deliverOn](rx::Observer<Notification> o) {
        return addObserver(name, deliverOn, [on = o.onValue](const Notification& n) {
            if (on) on(n);
        });
    });
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->observers.find(name);
    return it == registry_->observers.end() ? 0 : it->second.size();
}

}  // namespace qtr
