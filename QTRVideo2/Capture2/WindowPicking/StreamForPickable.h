// One candidate of the window and application picker: a live thumbnail of one window, or
// of one application's windows on one display, with the user's selection flag and the
// candidate's own picker result.
//
//   auto candidate = std::make_shared<qtr::StreamForWindow>(qtr::PickerContentFilter::window(w.windowID), w);
//   candidate->startThumbnailCapture([](std::optional<std::string> error) { ... });  // main thread
//   auto sub = candidate->framePublisher().sink([&](const auto& frame) { ... });      // main thread
//   candidate->cleanupStreamAndStop();                        // when its cell goes away
//
// Thumbnails are at most 640 × 360 pixels (a window's own aspect kept), at most 5 frames
// per second, without cursor, three buffers deep. An application's thumbnail is its windows
// on the display drawn in stacking order over black, the display fitted into 640 × 360.
// X11 damage tracking makes still windows cost nothing.
//
// Threads: a candidate is made, started, stopped, selected and read on the main thread.
// Starting and stopping its capture (which talk to the X server) run on the one serial
// picker queue "com.qtr.picker.queue", in the order asked; frames arrive on capture
// threads, are converted there and reach `frame` through the main queue (dropped when the
// candidate has gone). A candidate that goes away stops its capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/Capture2Views/RenderedStreamViews.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// What a thumbnail shows: one window, or one application's windows on one display.
struct QTR_VIDEO2_EXPORT PickerContentFilter {
    enum class Kind { window, applicationOnDisplay };
    Kind kind = Kind::window;
    std::uint32_t windowID = 0;
    Size windowSize;               // points; the thumbnail keeps its aspect
    SCDisplay display;             // applicationOnDisplay
    std::string applicationID;     // applicationOnDisplay
    static PickerContentFilter window(const SCWindow& window);
    static PickerContentFilter application(const SCDisplay& display, const std::string& applicationID);
};

struct QTR_VIDEO2_EXPORT ThumbnailConfiguration {
    int width = 640;   // the largest thumbnail; windows and displays are fitted into it
    int height = 360;
    platform::MediaTime minimumFrameInterval{1, 5};
    int queueDepth = 3;
    bool showsCursor = false;
    bool capturesAudio = false;
};

// A running thumbnail capture. start() and stop() run on the picker queue.
class QTR_VIDEO2_EXPORT PickerCapture {
public:
    // Called on a capture thread with each delivered sample.
    using SampleHandler = std::function<void(const platform::CaptureSampleRef&)>;
    virtual ~PickerCapture() = default;
    // Throws (platform::ScreenCaptureError) when the capture cannot start.
    virtual void start() = 0;
    // Idempotent.
    virtual void stop() = 0;
    virtual std::string description() const = 0;
};

using PickerCaptureFactory = std::function<std::unique_ptr<PickerCapture>(
    const PickerContentFilter&, const ThumbnailConfiguration&, PickerCapture::SampleHandler)>;

// The size `source` takes when fitted into `box`, aspect kept, whole pixels, at least 1×1.
QTR_VIDEO2_EXPORT std::pair<int, int> fittedThumbnailSize(Size source, int boxWidth, int boxHeight);

class QTR_VIDEO2_EXPORT StreamForPickable : public std::enable_shared_from_this<StreamForPickable> {
public:
    virtual ~StreamForPickable();
    StreamForPickable(const StreamForPickable&) = delete;
    StreamForPickable& operator=(const StreamForPickable&) = delete;

    // ---- what the picker reads ----
    virtual std::string uniqueID() const = 0;
    virtual std::string description() const = 0;
    virtual const PickerContentFilter& contentFilter() const = 0;
    virtual std::optional<std::string> applicationName() const { return std::nullopt; }
    virtual std::optional<std::string> windowTitle() const { return std::nullopt; }
    virtual std::optional<SCRunningApplication> application() const { return std::nullopt; }
    // Case-insensitive containment, the term taken literally; an empty term matches.
    virtual bool matchesSearchTerm(const std::string& term) const = 0;
    virtual PickerResult makePickerResult() const = 0;

    // ---- published state (main thread) ----
    std::optional<CapturedFrame> frame() const { return frame_.value(); }
    rx::Publisher<std::optional<CapturedFrame>> framePublisher() const { return frame_.publisher(); }
    void setFrame(std::optional<CapturedFrame> frame) { frame_.send(std::move(frame)); }
    bool selected() const { return selected_.value(); }
    rx::Publisher<bool> selectedPublisher() const { return selected_.publisher(); }
    void setSelected(bool selected) { selected_.send(selected); }
    // How many frames have reached `frame`.
    std::uint64_t framesShown() const { return framesShown_; }

    // The thumbnail's host, made on first use: a layer of the view size, aspect kept.
    RenderedStreamHost& preview();

    // ---- capture (main thread) ----
    // Starts the thumbnail with the standard configuration; `done` (main thread) gets the
    // error text when the capture could not start.
    void startThumbnailCapture(std::function<void(std::optional<std::string> error)> done = {});
    void startCapture(const ThumbnailConfiguration& configuration,
                      std::function<void(std::optional<std::string> error)> done = {});
    // Unregisters and stops the capture; the capture object stays for a later start.
    void stopCapture();
    // Stops, unregisters and drops the capture; the next start builds a new one. Twice is
    // harmless.
    void cleanupStreamAndStop();
    bool hasStream() const { return capture_ != nullptr; }
    bool isRegistered() const { return registered_ && registered_->load(); }
    // How many captures this candidate has built.
    int streamsMade() const { return streamsMade_; }

    // The queue every candidate's capture starts and stops on; waitForPickerQueue() waits
    // until everything queued so far has run.
    static SerialQueue& pickerQueue();
    static void waitForPickerQueue();
    // Where captures come from: the X server unless replaced (tests). nullptr restores it.
    static void setCaptureFactory(PickerCaptureFactory factory);

protected:
    StreamForPickable() = default;

private:
    void addSelfAsStreamOutput(const ThumbnailConfiguration& configuration);
    void removeStreamOutputFromSelf();

    rx::CurrentValueSubject<std::optional<CapturedFrame>> frame_{std::nullopt};
    rx::CurrentValueSubject<bool> selected_{false};
    std::shared_ptr<PickerCapture> capture_;
    // Shared with the capture's sample handler: frames pass only while it is true.
    std::shared_ptr<std::atomic<bool>> registered_;
    std::optional<RenderedStreamHost> preview_;
    std::uint64_t framesShown_ = 0;
    int streamsMade_ = 0;
};

class QTR_VIDEO2_EXPORT StreamForWindow final : public StreamForPickable {
public:
    StreamForWindow(PickerContentFilter filter, SCWindow window);
    // "<application name or Unknown>-<window id>"
    std::string uniqueID() const override;
    // "<application name or Unknown> - <title or Unknown>"
    std::string description() const override;
    const PickerContentFilter& contentFilter() const override { return filter_; }
    std::optional<std::string> applicationName() const override;
    std::optional<std::string> windowTitle() const override { return window_.title; }
    bool matchesSearchTerm(const std::string& term) const override;
    PickerResult makePickerResult() const override;
    const SCWindow& window() const { return window_; }

private:
    const PickerContentFilter filter_;
    const SCWindow window_;
};

class QTR_VIDEO2_EXPORT StreamForApplication final : public StreamForPickable {
public:
    StreamForApplication(PickerContentFilter filter, SCRunningApplication app, std::vector<SCWindow> windows);
    // The application's identifier itself (equal identifiers, equal ids).
    std::string uniqueID() const override { return app_.applicationID; }
    std::string description() const override { return app_.applicationName; }
    const PickerContentFilter& contentFilter() const override { return filter_; }
    std::optional<std::string> applicationName() const override { return app_.applicationName; }
    std::optional<SCRunningApplication> application() const override { return app_; }
    bool matchesSearchTerm(const std::string& term) const override;
    PickerResult makePickerResult() const override;
    const std::vector<SCWindow>& windows() const { return windows_; }

private:
    PickerContentFilter filter_;
    SCRunningApplication app_;
    std::vector<SCWindow> windows_;
};

// Case-insensitive containment of `term` in `text`, literally (no pattern characters).
bool containsIgnoringCase(const std::string& text, const std::string& term);

}  // namespace qtr
