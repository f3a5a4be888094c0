// A fake hardware backend installed for each test, a hand-pumped main queue, and a record
// of the notifications the device model posts.
#pragma once

#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "platform/pulse/FakeAudioHal.h"

namespace qtr::testing {

class LogLines final : public log::Destination {
public:
    explicit LogLines(LoggerPtr logger) : log::Destination("test-capture"), logger_(std::move(logger)) {
        setOutputLevel(log::Level::verbose);
        previous_ = logger_->outputLevel();
        logger_->setOutputLevel(log::Level::verbose);
    }
    static std::shared_ptr<LogLines> attach(LoggerPtr logger) {
        auto lines = std::make_shared<LogLines>(logger);
        logger->addDestination(lines);
        return lines;
    }
    ~LogLines() override = default;
    void detach() {
        setOutputLevel(log::Level::none);
        logger_->setOutputLevel(previous_);
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) {
        for (auto& l : lines()) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }

protected:
    void write(const log::LogDetails&, std::string_view message) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(message);
    }

private:
    LoggerPtr logger_;
    log::Level previous_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class AudioDeviceFixture : public ::testing::Test {
protected:
    using Fake = platform::FakeAudioHal;

    void SetUp() override {
        setMainQueue(main);
        qtr::testing::resetAudioDevices(hal);
        for (const auto* name : {&kAudioDevicesChanged, &kCoreAudioDRestarted, &kAudioDevicesDefaultOutputChanged,
                                 &kAudioDriverDeviceGoneDead, &kAudioDriverDeviceAliveAgain, &kAudioChannelLabelChanged}) {
            observers.push_back(NotificationCenter::defaultCenter().addObserver(*name, nullptr, [this](const Notification& n) {
                std::lock_guard lock(postedMutex);
                posted.push_back(n);
            }));
        }
    }

    void TearDown() override {
        main->runUntilIdle();
        observers.clear();
        qtr::testing::resetAudioDevices(nullptr);
        setMainQueue(nullptr);
    }

    // Notification names posted so far (after pumping the main queue), then forgotten.
    std::vector<std::string> takeNames() {
        main->runUntilIdle();
        std::lock_guard lock(postedMutex);
        std::vector<std::string> names;
        for (auto& n : posted) names.push_back(n.name);
        posted.clear();
        return names;
    }
    std::vector<Notification> take() {
        main->runUntilIdle();
        std::lock_guard lock(postedMutex);
        return std::exchange(posted, {});
    }

    AudioObjectID add(const std::string& uid, uint32_t in, uint32_t out) {
        return hal->addDevice(Fake::makeDevice(uid, uid + " name", in, out));
    }

    std::shared_ptr<Fake> hal = std::make_shared<Fake>();
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::vector<rx::Cancellable> observers;
    std::mutex postedMutex;
    std::vector<Notification> posted;
};

inline AudioDevicePtr deviceOf(const Notification& n) {
    auto* d = std::any_cast<AudioDevicePtr>(&n.object);
    return d ? *d : nullptr;
}

}  // namespace qtr::testing
