#include "platform/screencapture/StreamSharing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace qtr::platform {

using Kind = ScreenCaptureError::Kind;

namespace {

// A reader that has not received the capture's previous frame: its next one cannot say what changed.
constexpr std::uint64_t noFrameYet = std::numeric_limits<std::uint64_t>::max();

// A reader's hold on a frame's pixels: while it lasts, the buffer stays out of the pool and
// counts among the reader's.
struct Hold {
    Hold(PixelBufferRef held, std::shared_ptr<std::atomic<int>> holds) : pixels(std::move(held)), count(std::move(holds)) {
        ++*count;
    }
    ~Hold() { --*count; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    PixelBufferRef pixels;
    std::shared_ptr<std::atomic<int>> count;
};

// The counters a capture keeps for all its readers, as they grew from `since` to `now`.
void addCaptureGrowth(StreamStatistics& to, const StreamStatistics& since, const StreamStatistics& now) {
    to.framesDroppedNoBuffer += now.framesDroppedNoBuffer - since.framesDroppedNoBuffer;
    to.grabFailures += now.grabFailures - since.grabFailures;
    to.partialGrabs += now.partialGrabs - since.partialGrabs;
}

}  // namespace

// One capture and the streams that read it. Its frames and its end go to the readers on its
// capture thread, under `delivery`, which a reader's handler may take again (to stop a
// reader); a reader that leaves from elsewhere waits for the frame being handed out.
struct DisplayStream::SharedCapture {
    SharedCapture(const CaptureFilter& f, const StreamConfiguration& c, const std::optional<std::string>& d)
        : filter(f), configuration(c), displayName(d), stream(f, c, d) {}
    // The last holder is a reader's owner, never the capture thread: this joins it.
    ~SharedCapture() { stream.stop(); }

    bool matches(const CaptureFilter& f, const StreamConfiguration& c, const std::optional<std::string>& d) const {
        return filter == f && configuration == c && displayName == d;
    }

    // Adds a reader unless the capture has ended or is ending. One that joins a running
    // capture is owed a frame now, whether the picture changed or not.
    bool join(DisplayStream& reader) {
        std::lock_guard lock(delivery);
        if (ending.load()) return false;
        reader.sharedLastFrame_ = noFrameYet;
        reader.sharedHolds_ = std::make_shared<std::atomic<int>>(0);
        readers.push_back(&reader);
        updateReaders();
        if (frames > 0) stream.requestFrame();
        return true;
    }

    // Takes a reader out. True when it was the last one: the capture is then to stop, and no
    // one joins it any more.
    bool leave(DisplayStream& reader) {
        std::lock_guard lock(delivery);
        const auto it = std::find(readers.begin(), readers.end(), &reader);
        if (it == readers.end()) return false;
        readers.erase(it);
        // The frames it keeps (a stopped layer's picture) are still out of the pool.
        if (reader.sharedHolds_ && reader.sharedHolds_->load() > 0) departed.push_back(reader.sharedHolds_);
        if (!readers.empty()) {
            updateReaders();
            return false;
        }
        return !ending.exchange(true);
    }

    // A reader owed a frame that says nothing of what changed (after an update that changed nothing).
    void refresh(DisplayStream& reader) {
        std::lock_guard lock(delivery);
        reader.sharedLastFrame_ = noFrameYet;
        stream.requestFrame();
    }

    // The capture pauses while every reader is paused; a reader that resumes is owed a frame.
    void pauseChanged(bool resumed) {
        std::lock_guard lock(delivery);
        updateReaders();
        if (resumed) stream.requestFrame();
    }

    void deliver(const CaptureSampleRef& sample) {
        std::lock_guard lock(delivery);
        deliveringOn = std::this_thread::get_id();
        const std::uint64_t number = ++frames;
        updateReaders();
        CaptureSampleRef unknownChange;  // the frame as it goes to those that missed the one before
        const auto snapshot = readers;
        for (DisplayStream* reader : snapshot) {
            // A handler before may have stopped this reader.
            if (std::find(readers.begin(), readers.end(), reader) == readers.end() || reader->paused_.load()) continue;
            const bool follows = reader->sharedLastFrame_ == number - 1;
            reader->sharedLastFrame_ = number;
            const CaptureSample* base = sample.get();
            if (!follows && sample->changedRects) {
                if (!unknownChange) {
                    auto copy = std::make_shared<CaptureSample>(*sample);
                    copy->changedRects.reset();
                    unknownChange = std::move(copy);
                }
                base = unknownChange.get();
            }
            // Its own sample, whose pixels count among its holds.
            auto given = std::make_shared<CaptureSample>(*base);
            if (base->pixels)
                given->pixels = PixelBufferRef(std::make_shared<Hold>(base->pixels, reader->sharedHolds_), base->pixels.get());
            {
                std::lock_guard stats(reader->statsMutex_);
                ++reader->statistics_.framesDelivered;
            }
            if (reader->sampleHandler_) reader->sampleHandler_(given);
        }
        deliveringOn = std::thread::id{};
    }

    // The capture stopped by itself: so does every reader, each told through its own handler.
    void end(const ScreenCaptureError& error) {
        std::lock_guard lock(delivery);
        deliveringOn = std::this_thread::get_id();
        ending = true;
        const auto snapshot = readers;
        for (DisplayStream* reader : snapshot) {
            if (std::find(readers.begin(), readers.end(), reader) == readers.end()) continue;
            reader->running_ = false;
            if (reader->stopHandler_) reader->stopHandler_(error);
        }
        deliveringOn = std::thread::id{};
    }

    // Under `delivery`: beyond the queue depth, each reader but one may pin a buffer (a frame
    // it keeps), and so may those gone that still hold some; the pause follows the readers.
    void updateReaders() {
        std::erase_if(departed, [](const auto& holds) { return holds->load() <= 0; });
        int extra = readers.empty() ? 0 : static_cast<int>(readers.size()) - 1;
        for (const auto& holds : departed) extra += holds->load();
        stream.extraBuffers_ = extra;
        stream.setPaused(!readers.empty() &&
                         std::all_of(readers.begin(), readers.end(), [](const DisplayStream* r) { return r->paused_.load(); }));
    }

    const CaptureFilter filter;
    const StreamConfiguration configuration;
    const std::optional<std::string> displayName;
    DisplayStream stream;  // a stream of its own: the capture itself
    std::recursive_mutex delivery;  // guards readers, frames and the readers' sharedLastFrame_
    std::vector<DisplayStream*> readers;
    std::vector<std::shared_ptr<std::atomic<int>>> departed;  // the holds of readers gone that keep frames
    std::uint64_t frames = 0;  // handed out so far
    std::atomic<bool> ending{false};
    std::atomic<std::thread::id> deliveringOn{};  // the capture thread while it hands something out
};

std::size_t StreamSharing::captureCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(captures_.begin(), captures_.end(), [](const auto& weak) { return !weak.expired(); }));
}

std::shared_ptr<DisplayStream::SharedCapture> StreamSharing::acquire(const CaptureFilter& filter,
                                                                     const StreamConfiguration& configuration,
                                                                     const std::optional<std::string>& displayName) {
    // Let go of after the lock: the last holder of a capture joins its thread.
    std::vector<std::shared_ptr<DisplayStream::SharedCapture>> looked;
    // Held while a new capture starts: two streams of one source starting at once get one.
    std::lock_guard lock(mutex_);
    std::erase_if(captures_, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : captures_) {
        auto capture = weak.lock();
        if (capture && !capture->ending.load() && capture->matches(filter, configuration, displayName)) return capture;
        if (capture) looked.push_back(std::move(capture));
    }
    auto capture = std::make_shared<DisplayStream::SharedCapture>(filter, configuration, displayName);
    DisplayStream::SharedCapture* raw = capture.get();  // its stream, and so its thread, goes first
    capture->stream.setSampleHandler([raw](const CaptureSampleRef& sample) { raw->deliver(sample); });
    capture->stream.setStopHandler([raw](const ScreenCaptureError& error) { raw->end(error); });
    capture->stream.start();
    captures_.push_back(capture);
    return capture;
}

// The shared side of a stream. Its owner's calls hold lifecycle_; shared_ changes under
// statsMutex_ as well, for statistics() and setPaused() from other threads.

void DisplayStream::joinShared(const CaptureFilter& filter, const StreamConfiguration& configuration,
                               std::shared_ptr<SharedCapture> capture) {
    // A capture found ending between the search and the joining: another search, which
    // starts a new one (or fails as that one would).
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!capture) capture = sharing_->acquire(filter, configuration, displayName_);
        {
            std::lock_guard stats(statsMutex_);
            shared_ = capture;
            sharedJoinedStatistics_ = capture->stream.statistics();
        }
        if (capture->join(*this)) return;
        std::shared_ptr<SharedCapture> gone;
        {
            std::lock_guard stats(statsMutex_);
            gone = std::exchange(shared_, nullptr);
        }
        capture.reset();
    }
    throw ScreenCaptureError(Kind::captureFailed, "the capture kept ending while it was joined");
}

void DisplayStream::leaveShared() {
    std::shared_ptr<SharedCapture> capture;
    {
        std::lock_guard stats(statsMutex_);
        capture = shared_;
    }
    if (!capture) return;
    if (capture->leave(*this)) capture->stream.stop();
    {
        std::lock_guard stats(statsMutex_);
        addCaptureGrowth(statistics_, sharedJoinedStatistics_, capture->stream.statistics());
        shared_.reset();
    }
    // The last holder stops and joins the capture thread here, outside every lock.
    capture.reset();
}

void DisplayStream::startShared() {
    const auto f = filter();
    const auto c = configuration();
    if (!c.minimumFrameInterval.isValid() || c.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    leaveShared();  // what a stop from a handler, or the capture's end, left
    {
        std::lock_guard stats(statsMutex_);
        statistics_ = {};
    }
    joinShared(f, c, nullptr);
    running_ = true;
}

bool DisplayStream::stopSharedFromHandler() {
    std::shared_ptr<SharedCapture> capture;
    {
        std::lock_guard stats(statsMutex_);
        capture = shared_;
    }
    if (!capture || capture->deliveringOn.load() != std::this_thread::get_id()) return false;
    // On the capture thread: its stream's stop only asks the loop to end.
    if (capture->leave(*this)) capture->stream.stop();
    running_ = false;
    return true;
}

void DisplayStream::applyShared(const CaptureFilter& filter, const StreamConfiguration& configuration) {
    bool same = false;
    {
        std::lock_guard settings(settingsMutex_);
        same = filter == filter_ && configuration == configuration_;
    }
    if (same) {
        if (auto capture = shared_) capture->refresh(*this);
    } else {
        // Found or started before the old one is left: a source that cannot start leaves the stream as it was.
        auto next = sharing_->acquire(filter, configuration, displayName_);
        leaveShared();
        joinShared(filter, configuration, std::move(next));
    }
    {
        std::lock_guard settings(settingsMutex_);
        filter_ = filter;
        configuration_ = configuration;
    }
    liveUpdates_++;
}

void DisplayStream::pauseShared(bool resumed) {
    std::shared_ptr<SharedCapture> capture;
    {
        std::lock_guard stats(statsMutex_);
        capture = shared_;
    }
    if (capture) capture->pauseChanged(resumed);
}

void DisplayStream::provokeSharedServerError() {
    std::shared_ptr<SharedCapture> capture;
    {
        std::lock_guard stats(statsMutex_);
        capture = shared_;
    }
    if (capture) capture->stream.provokeServerErrorForTesting();
}

StreamStatistics DisplayStream::sharedStatistics() const {
    std::lock_guard stats(statsMutex_);
    StreamStatistics s = statistics_;
    if (shared_) addCaptureGrowth(s, sharedJoinedStatistics_, shared_->stream.statistics());
    return s;
}

}  // namespace qtr::platform
