// Helpers for frame-source tests: awaiting a task while a hand-pumped main queue runs the
// clock announcements, recording what a source publishes, counting clock notifications.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"

namespace dovovo::testing {

// Runs `task` to its end on another thread while the test thread pumps `main`.
template <class T>
T awaitPumping(qtr::TestMainQueue& main, qtr::Task<T> task) {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, int, T>> result;
    std::thread t([&] {
        try {
            if constexpr (std::is_void_v<T>) {
                qtr::syncWait(std::move(task));
                result.emplace(0);
            } else {
                result.emplace(qtr::syncWait(std::move(task)));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    });
    main.runUntil([&] { return done.load(); }, std::chrono::seconds(10));
    t.join();
    main.runUntilIdle();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Everything one subscriber received.
class FrameRecorder {
public:
    explicit FrameRecorder(const FrameSource& source)
        : subscription_(source.framePublisher().sink([this](const OptionalFrame& f) {
              std::lock_guard lock(mutex_);
              frames_.push_back(f);
          })) {}
    std::vector<OptionalFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t nils() const {
        std::size_t n = 0;
        for (auto& f : frames()) n += f ? 0 : 1;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<OptionalFrame> frames_;
    qtr::rx::Cancellable subscription_;
};

// Counts the clock announcements posted for one source id.
class ClockAnnouncements {
public:
    explicit ClockAnnouncements(QUuid id) {
        auto& center = qtr::NotificationCenter::defaultCenter();
        created_ = center.addObserver(qtr::ClockState::clockCreatedNotification(), nullptr,
                                      [this, id](const qtr::Notification& n) { count(n, id, created); });
        destroyed_ = center.addObserver(qtr::ClockState::clockDestroyedNotification(), nullptr,
                                        [this, id](const qtr::Notification& n) { count(n, id, destroyed); });
    }
    std::atomic<int> created{0}, destroyed{0};

private:
    static void count(const qtr::Notification& n, const QUuid& id, std::atomic<int>& counter) {
        if (auto* info = std::any_cast<qtr::ClockNotification>(&n.object); info && info->frameSourceID == id) ++counter;
    }
    qtr::rx::Cancellable created_, destroyed_;
};

// A source's frames carried as the synchroniser carries them (its layer record, a rendered
// layer, the frame-received stream), with the layer copies made while they pass.
class FramesThroughARecord {
public:
    // `afterEach` runs on the delivery thread after each frame (a test that must prompt the
    // next one).
    FramesThroughARecord(const std::shared_ptr<FrameSource>& source, const PresetLayer& layer,
                         std::function<void()> afterEach = {})
        : frames_(std::make_shared<SynchronizedLayerInfo::FrameSubject>()),
          rendered_(v6RenderedStreamLayer::make("copies", "test")),
          info_(SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), layer), frames_, rendered_)),
          received_(frames_->publisher().sink([this, afterEach = std::move(afterEach)](const FrameReceived& f) {
              if (!f.frame) return;
              received.fetch_add(1);
              if (afterEach) afterEach();
          })) {
        rendered_->setFrame(qtr::Rect(0, 0, 320, 180));
        info_->setLayerEnabled(true);
        info_->setSource(source);
        info_->listenToFrames(source);
    }
    // Waits (pumping `main`) for `n` more frames; false when they did not come in time.
    bool waitForFrames(qtr::TestMainQueue& main, int n) {
        const int until = received.load() + n;
        return main.runUntil([&] { return received.load() >= until; }, std::chrono::seconds(10));
    }
    // The layer copies made anywhere while `n` more frames went through.
    std::uint64_t copiesOverFrames(qtr::TestMainQueue& main, int n) {
        const auto before = PresetLayer::copiesMade();
        const int from = received.load();
        EXPECT_TRUE(waitForFrames(main, n)) << "only " << received.load() - from << " of " << n << " frames came";
        return PresetLayer::copiesMade() - before;
    }
    std::atomic<int> received{0};

private:
    std::shared_ptr<SynchronizedLayerInfo::FrameSubject> frames_;
    std::shared_ptr<v6RenderedStreamLayer> rendered_;
    std::shared_ptr<SynchronizedLayerInfo> info_;
    qtr::rx::Cancellable received_;
};

// A fixture with its own main queue.
class FrameSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        main = std::make_shared<qtr::TestMainQueue>();
        qtr::setMainQueue(main);
    }
    void TearDown() override {
        main->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }
    template <class T>
    T run(qtr::Task<T> task) {
        return awaitPumping(*main, std::move(task));
    }
    std::shared_ptr<qtr::TestMainQueue> main;
};

}  // namespace dovovo::testing
