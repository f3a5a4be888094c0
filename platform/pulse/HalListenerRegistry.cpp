#include "platform/pulse/HalListenerRegistry.h"

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::platform {

AudioHal::ListenerToken HalListenerRegistry::add(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                                 AudioHal::ListenerFn fn) {
    std::lock_guard lock(mutex_);
    auto token = next_++;
    entries_.emplace(token, Entry{object, address, std::make_shared<AudioHal::ListenerFn>(std::move(fn))});
    return token;
}

bool HalListenerRegistry::remove(AudioHal::ListenerToken token) {
    std::lock_guard lock(mutex_);
    return entries_.erase(token) > 0;
}

size_t HalListenerRegistry::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void HalListenerRegistry::deliver(AudioObjectID object, const std::vector<AudioObjectPropertyAddress>& changed) const {
    std::vector<std::pair<std::shared_ptr<AudioHal::ListenerFn>, std::vector<AudioObjectPropertyAddress>>> calls;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [token, entry] : entries_) {
            if (entry.object != object) continue;
            std::vector<AudioObjectPropertyAddress> matched;
            for (const auto& address : changed) {
                if (entry.address.matches(address)) matched.push_back(address);
            }
            if (!matched.empty()) calls.emplace_back(entry.fn, std::move(matched));
        }
    }
    for (auto& [fn, matched] : calls) {
        try {
            (*fn)(object, matched);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(Shared2::audio(), "Audio property listener threw: {}", e.what());
        } catch (...) {
            QTR_LOG_ERROR(Shared2::audio(), "Audio property listener threw a non-standard exception");
        }
    }
}

}  // namespace qtr::platform
