// Per-object change notices by key (what observers of "deviceName", "volume" or "level"
// subscribe to). Observers run on the thread that announces the change.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT KeyValueNotifier {
public:
    using Observer = std::function<void(const std::string& key)>;
    uint64_t observe(Observer observer) {
        std::lock_guard lock(mutex_);
        observers_[next_] = std::make_shared<Observer>(std::move(observer));
        return next_++;
    }
    void removeObserver(uint64_t id) {
        std::lock_guard lock(mutex_);
        observers_.erase(id);
    }
    void changedValueForKey(const std::string& key) const {
        std::map<uint64_t, std::shared_ptr<Observer>> copy;
        {
            std::lock_guard lock(mutex_);
            copy = observers_;
        }
        for (auto& [id, fn] : copy) (*fn)(key);
    }

private:
    mutable std::mutex mutex_;
    uint64_t next_ = 1;
    std::map<uint64_t, std::shared_ptr<Observer>> observers_;
};

}  // namespace qtr
