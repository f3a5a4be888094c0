// Captures the lines a category logger writes at or above a level, for the duration of a test.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::testing {

class MemoryDestination final : public log::Destination {
public:
    using log::Destination::Destination;
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void write(const log::LogDetails&, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LogCapture {
public:
    LogCapture(const std::string& loggerID, log::Level level) : logger_(Logging::loggerWithID(loggerID)) {
        static std::map<std::string, std::shared_ptr<MemoryDestination>> destinations;
        auto& d = destinations[loggerID];
        if (!d) {
            d = std::make_shared<MemoryDestination>("memory");
            logger_->addDestination(d);
        }
        destination_ = d;
        destination_->clear();
        destination_->setOutputLevel(level);
        previous_ = logger_->outputLevel();
        logger_->setOutputLevel(level);
        Logging::shared().setLoggingEnabled(logger_, true);  // category entries start off
    }
    ~LogCapture() {
        logger_->setOutputLevel(previous_);
        destination_->setOutputLevel(log::Level::none);
    }
    std::vector<std::string> lines() const { return destination_->lines(); }
    std::size_t count(const std::string& needle) const {
        auto all = lines();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const std::string& l) {
            return l.find(needle) != std::string::npos;
        }));
    }

private:
    LoggerPtr logger_;
    std::shared_ptr<MemoryDestination> destination_;
    log::Level previous_ = log::Level::error;
};

}  // namespace qtr::testing
