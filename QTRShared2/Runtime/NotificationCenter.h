// Process-wide named notifications with an arbitrary object.
//
//   auto token = qtr::NotificationCenter::defaultCenter().addObserver(
//       "ClockCreated", &qtr::mainQueue(), [](const qtr::Notification& n) {
//           auto info = std::any_cast<ClockNotification>(n.object);
//       });
//   qtr::NotificationCenter::defaultCenter().post("ClockCreated", ClockNotification{...});
//
// Observers with an executor receive on it (in posting order when it is serial);
// observers without one receive synchronously on the posting thread. Thread-safe.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr {

struct QTR_SHARED2_EXPORT Notification {
    std::string name;
    std::any object;
};

class QTR_SHARED2_EXPORT NotificationCenter {
public:
    NotificationCenter() = default;
    static NotificationCenter& defaultCenter();

    void post(const std::string& name, std::any object = {});
    // `deliverOn` nullptr: synchronous on the poster's thread. The executor must outlive
    // the observation.
    rx::Cancellable addObserver(const std::string& name, Executor* deliverOn,
                                std::function<void(const Notification&)> handler);
    rx::Publisher<Notification> publisher(const std::string& name, Executor* deliverOn = nullptr);
    std::size_t observerCount(const std::string& name) const;

private:
    struct Observer {
        Executor* executor;
        std::function<void(const Notification&)> handler;
        std::atomic<bool> active{true};
    };
    struct Registry {
        std::mutex mutex;
        std::map<std::string, std::vector<std::shared_ptr<Observer>>> observers;
    };
    // Shared with the cancellables, which may outlive a center made for a test.
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace qtr
