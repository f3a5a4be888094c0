// Test helper: collects what a logger writes while the capture lives.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr::testing {

class LogCapture {
public:
    explicit LogCapture(LoggerPtr logger, log::Level level = log::Level::verbose)
        : logger_(std::move(logger)), previousLevel_(logger_->outputLevel()) {
        sink_ = std::make_shared<Sink>("capture");
        sink_->setOutputLevel(log::Level::verbose);
        logger_->addDestination(sink_);
        logger_->setOutputLevel(level);
        wasEnabled_ = Logging::shared().isLoggingEnabled(logger_->identifier());
        Logging::shared().setLoggingEnabled(logger_->identifier(), true);
    }
    ~LogCapture() {
        sink_->setOutputLevel(log::Level::none);
        logger_->setOutputLevel(previousLevel_);
        Logging::shared().setLoggingEnabled(logger_->identifier(), wasEnabled_);
    }
    std::vector<std::string> lines() const { return sink_->lines(); }
    std::size_t count(log::Level level) const { return sink_->count(level); }

private:
    class Sink final : public log::Destination {
    public:
        using log::Destination::Destination;
        std::vector<std::string> lines() const {
            std::lock_guard lock(mutex_);
            return lines_;
        }
        std::size_t count(log::Level level) const {
            std::lock_guard lock(mutex_);
            std::size_t n = 0;
            for (auto l : levels_) n += (l == level);
            return n;
        }

    protected:
        void write(const log::LogDetails& details, std::string_view message) override {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(message);
            levels_.push_back(details.level);
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
        std::vector<log::Level> levels_;
    };
    LoggerPtr logger_;
    log::Level previousLevel_;
    bool wasEnabled_ = false;
    std::shared_ptr<Sink> sink_;
};

}  // namespace qtr::testing
