// Stand-ins for the recording's tests: a movie writer that keeps what is appended, a
// delegate that notes every report.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Recording/V6VideoWriter.h"
#include "QTRVideo2/Writing/VideoWriterErrors.h"

namespace dovovo::testing {

using qtr::platform::AssetWriterStatus;
using qtr::platform::MediaTime;

inline MediaTime secondsTime(double s) { return MediaTime::fromSeconds(s); }

class FakeMovieWriter final : public qtr::AVideoWriter {
public:
    qtr::Task<AssetWriterStatus> getStatus() override { co_return status.load(); }
    qtr::Task<std::optional<qtr::platform::WriterError>> getError() override { co_return error; }
    qtr::Task<bool> isWritingOrUnknown() override {
        const auto s = status.load();
        co_return s == AssetWriterStatus::writing || s == AssetWriterStatus::unknown;
    }
    qtr::Task<void> startWriter(MediaTime) override {
        status = AssetWriterStatus::writing;
        co_return;
    }
    qtr::Task<void> finishAsync() override {
        ++finishes;
        if (status == AssetWriterStatus::writing) status = AssetWriterStatus::completed;
        co_return;
    }
    qtr::Task<void> appendMixerSampleBuffer(qtr::platform::AudioSampleBuffer buffer) override {
        if (notReady.exchange(false)) throw qtr::VideoWriterError(qtr::VideoWriterError::Kind::writerIsntReadyForInput);
        std::lock_guard lock(mutex);
        audio.push_back(buffer.presentationTime());
        audioFrames += buffer.frameCount();
        co_return;
    }
    qtr::Task<void> appendVideoSampleBuffer(qtr::platform::VideoSampleBuffer buffer) override {
        if (notReady.exchange(false)) throw qtr::VideoWriterError(qtr::VideoWriterError::Kind::writerIsntReadyForInput);
        if (failAppends.load()) throw std::runtime_error("No space left on device");
        std::lock_guard lock(mutex);
        video.push_back(buffer.presentationTime);
        if (keepPictures.load()) kept.push_back(std::move(buffer));
        co_return;
    }
    std::uint64_t videoFramesConvertedInPart() const override { return 0; }
    // What was appended, unless `holdsMedia` says what reached the file.
    std::optional<bool> fileHoldsMedia() const override {
        if (const int held = holdsMedia.load(); held >= 0) return held > 0;
        std::lock_guard lock(mutex);
        return !video.empty() || !audio.empty();
    }
    std::vector<MediaTime> videoTimes() {
        std::lock_guard lock(mutex);
        return video;
    }
    std::vector<MediaTime> audioTimes() {
        std::lock_guard lock(mutex);
        return audio;
    }

    std::atomic<AssetWriterStatus> status{AssetWriterStatus::unknown};
    std::optional<qtr::platform::WriterError> error;
    std::atomic<bool> notReady{false};
    // Every append throws (a full disk).
    std::atomic<bool> failAppends{false};
    // The pictures are held on to, as a writer that falls behind holds its queue.
    std::atomic<bool> keepPictures{false};
    std::atomic<int> finishes{0};
    // What the file holds when it is not what was appended (1: media, 0: none, as when an
    // encoder failed before its first fragment reached the file; -1: what was appended).
    std::atomic<int> holdsMedia{-1};
    std::atomic<std::int64_t> audioFrames{0};

private:
    mutable std::mutex mutex;
    std::vector<MediaTime> video, audio;
    std::vector<qtr::platform::VideoSampleBuffer> kept;
};

// Notes every report as a line; waits for lines with a generous time-out.
class NotingDelegate final : public V6VideoWriterAuditingDelegate {
public:
    void writerWillStart() override { note("willStart"); }
    void writerRecordingStateChanged(RecordingStatus s) override { note("state " + caseName(s)); }
    void writerStartedWriting(MediaTime) override { note("startedWriting"); }
    qtr::Task<void> writerDidFinish(bool aborted, std::optional<std::string> message) override {
        note(std::string("didFinish ") + (aborted ? "aborted " : "") + message.value_or(""));
        co_return;
    }
    qtr::Task<void> writerWarmingUp(std::string name, MediaTime) override {
        note("warmingUp " + name);
        co_return;
    }
    qtr::Task<void> writerWarmupComplete(std::string name, MediaTime) override {
        note("warmupComplete " + name);
        co_return;
    }
    qtr::Task<void> writerHadError(std::string name, MediaTime, AssetWriterStatus, std::string message) override {
        note("error " + name + " " + message);
        co_return;
    }
    qtr::Task<void> writerWroteFirstFrame(std::string name, MediaTime, MediaTime retimed) override {
        note("wrote " + name + " " + std::to_string(retimed.seconds()));
        co_return;
    }
    qtr::Task<void> writerSkippedFrameWithoutRetimedTime(std::string name, MediaTime, RetimedTimeVerdict v) override {
        note("skippedNoTime " + name + " " + std::to_string(static_cast<int>(v.kind)));
        co_return;
    }
    qtr::Task<void> writerSkippedFrame(std::string name, MediaTime, MediaTime) override {
        note("skippedNotReady " + name);
        co_return;
    }
    qtr::Task<void> writerSkippedBecauseWriterAsAWholeIsNotReady(std::string name, MediaTime, AssetWriterStatus) override {
        note("writerNotReady " + name);
        co_return;
    }
    qtr::Task<void> writerRanOutOfABLSpace(MediaTime, std::optional<MediaTime> retimed) override {
        note(std::string("ranOut ") + (retimed ? "retimed" : "none"));
        co_return;
    }
    qtr::Task<void> writerAudioBacklog(double) override {
        note("backlog");
        co_return;
    }

    void note(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        changed.notify_all();
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& test) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return test(lines); });
    }
    bool waitForPrefix(const std::string& prefix) {
        return waitFor([&](const auto& ls) {
            for (const auto& l : ls)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    std::size_t count(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
        return n;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

}  // namespace dovovo::testing
