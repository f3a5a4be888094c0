#include "QTRVideo2/Store/ObservableModel.h"

#include <cstdio>

#include <fmt/format.h>

namespace qtr {

ModelTracker& ModelTracker::instance() {
    static ModelTracker tracker;
    return tracker;
}

void ModelTracker::count(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = trackingInfo_.try_emplace(key, 0);
    if (!inserted) ++it->second;
}

void ModelTracker::trackModelDispatch(const void* model, const std::string& typeName, std::uint64_t) {
    count(typeName + "@" + fmt::format("{}", model));
}

void ModelTracker::trackNamedDispatch(const std::string& name) { count(name); }

std::map<std::string, std::int64_t> ModelTracker::trackingInfo() const {
    std::lock_guard lock(mutex_);
    return trackingInfo_;
}

std::string ModelTracker::dumpText() const {
    std::string text;
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : trackingInfo_) {
        if (!text.empty()) text += "\n\r";
        text += key + "=" + std::to_string(value);
    }
    return text;
}

void ModelTracker::dumpPeriodically() {
    modelTracker_ = std::make_unique<QTRTimer2>(
        [] {
            const auto text = ModelTracker::instance().dumpText();
            if (!text.empty()) std::fputs((text + "\n").c_str(), stdout);
        },
        1.0f);
    modelTracker_->start();
}

void ModelTracker::reset() {
    std::lock_guard lock(mutex_);
    trackingInfo_.clear();
}

}  // namespace qtr
