// Test helper: collects what a logger writes while the capture lives.
//
//   qtr::testing::LogCapture log(Shared2::timing());                 // every level
//   qtr::testing::LogCapture log("rendering", log::Level::info);      // by identifier, info and up
//   log.lines();  log.entries();  log.count(log::Level::warning);  log.count("needle");
//
// The logger's level and its entry in the enable table are restored when the capture ends.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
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
        Logging::shared().setLoggingEnabled(logger_->identifier(), true);  // category entries start off
    }
    LogCapture(const std::string& loggerID, log::Level level) : LogCapture(Logging::loggerWithID(loggerID), level) {}
    ~LogCapture() {
        sink_->setOutputLevel(log::Level::none);
        logger_->setOutputLevel(previousLevel_);
        Logging::shared().setLoggingEnabled(logger_->identifier(), wasEnabled_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages, oldest first.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (auto& entry : entries()) out.push_back(std::move(entry.second));
        return out;
    }
    // The messages with their levels, oldest first.
    std::vector<std::pair<log::Level, std::string>> entries() const { return sink_->entries(); }
    // How many messages were written at exactly `level`.
    std::size_t count(log::Level level) const {
        std::size_t n = 0;
        for (const auto& entry : entries()) n += entry.first == level;
        return n;
    }
    // How many messages contain `needle`.
    std::size_t count(const std::string& needle) const {
        std::size_t n = 0;
        for (const auto& entry : entries()) n += entry.second.find(needle) != std::string::npos;
        return n;
    }

private:
    class Sink final : public log::Destination {
    public:
        using log::Destination::Destination;
        std::vector<std::pair<log::Level, std::string>> entries() const {
            std::lock_guard lock(mutex_);
            return entries_;
        }

    protected:
        void write(const log::LogDetails& details, std::string_view message) override {
            std::lock_guard lock(mutex_);
            entries_.emplace_back(details.level, std::string(message));
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::pair<log::Level, std::string>> entries_;
    };
    LoggerPtr logger_;
    log::Level previousLevel_;
    bool wasEnabled_ = false;
    std::shared_ptr<Sink> sink_;
};

}  // namespace qtr::testing
