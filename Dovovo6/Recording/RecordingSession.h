// One recording, from its countdown to its end: the preset as it was at the start, the
// folder, the writer and its settings, the recording store, the audio feed, the audit log,
// the automatic stop, the counting of writer errors, the adaptation of the render rate to
// the writer, the analytics events and the hiding of the application's windows. The
// renderer that draws the recorded pictures stays a renderer: it makes one session per
// recording and forwards its recording calls to it.
//
//   auto session = RecordingSession::make(host, store, environment);
//   co_await session->enterCountdown();            // optional
//   co_await session->start(pleaseStop);            // true: the writer runs
//   co_await session->pause(); co_await session->resume();
//   auto recording = co_await session->stop();      // or abort("why")
//
// Once a second (the session's own tick) it reads the recording store, adapts the render
// rate, takes the writer's frame rate into its moving average and checks the automatic end;
// the writer's per-buffer reports do constant work.
//
// Threads: start, stop, pause, resume and abort come one at a time (the application's
// start and stop gate); the writer's reports come from its threads; the tick runs on the
// environment's scheduler. `mutex_` guards the members up to the atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RecordingHistory.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Recording/RecordingAnalytics.h"
#include "Dovovo6/Recording/RecordingAuditLog.h"
#include "Dovovo6/Recording/RecordingFolder.h"
#include "Dovovo6/Recording/V6VideoWriter.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Timing/MovingAverage.h"
#include "QTRVideo2/Capture2/FPSCounter.h"

namespace qtr {
class PeriodicLayerRenderer;
}

namespace dovovo {

class KeypressStore;

// What a session needs of the renderer that draws its pictures.
class RecordingSessionHost {
public:
    virtual ~RecordingSessionHost() = default;
    // The layer renderer whose textures the writer takes; none: textures are handed in.
    virtual std::shared_ptr<qtr::PeriodicLayerRenderer> recordedRenderer() const = 0;
    virtual std::optional<Preset> selectedPreset() const = 0;
    virtual QTRPresetsState presetsState() const = 0;
    // Renders on a fixed grid of the preset's output rate from now on (capture frames no
    // longer trigger renders), until stopPacingRenders().
    virtual void paceRendersForRecording(const Preset& preset) = 0;
    virtual void stopPacingRenders() = 0;
    // The render-rate limit the session adapts, and the throttled target it adapts from.
    virtual double frameRateLimit() const = 0;
    virtual void setFrameRateLimit(double limit) = 0;
    virtual double throttledRenderTarget() const = 0;
};

struct RecordingSessionEnvironment {
    // The ticks and timers (automatic stop, rate adaptation). Required.
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    // The writer's seams; the session supplies the recorded renderer and the audio feed.
    V6VideoWriterEnvironment writer;
    std::shared_ptr<RecordingAudioFeed> audio;
    // Where the recording goes (default: the preferences' folder, else the default one).
    std::function<RecordingFolderPlaces()> folderPlaces;
    AnalyticsEventSink analyticsEvent;
    // Alerts (title, text), shown without waiting; none: logged only.
    std::function<void(const std::string& title, const std::string& text)> alert;
    std::function<void(const std::string& path)> openFile;
    std::function<void(const std::string& path)> openRecording;
    // Minimises (true) or brings back (false) the application's windows (default:
    // setApplicationWindowsHidden, WindowHiding.h).
    std::function<void(bool hidden)> hideWindows;
    // Ends once the windows hideWindows(true) hid are off the screen, within a bound: the
    // take's first picture follows it (default: applicationWindowsGone, WindowHiding.h,
    // with the default hideWindows; at once with a hideWindows of the caller's).
    std::function<qtr::Task<void>()> windowsGone;
    // With "Hide app when recording" off, as a take begins (true) and ends (false): a window
    // of ours the person minimised meanwhile comes back at the end (default, with the default
    // hideWindows: keepApplicationWindowsInView, WindowHiding.h; else nothing).
    std::function<void(bool taking)> keepWindowsInView;
    // The host clock in seconds and the wall clock (tests: virtual time).
    std::function<double()> hostSeconds;
    std::function<std::chrono::system_clock::time_point()> wallClock;
    // The writer's frames per second, shown while the renderer runs.
    std::shared_ptr<qtr::FPSCounter> writerVideoRate;
    // Keypress pauses and captions (default: the shared keypress store).
    KeypressStore* keypresses = nullptr;
    // Where the preset's device layers find their devices, which tell a preset of sound
    // only (the renderer gives its store's); none: no capture devices.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices;
};

class DOVOVO6_EXPORT RecordingSession final : public V6VideoWriterAuditingDelegate,
                               public std::enable_shared_from_this<RecordingSession> {
public:
    enum class Phase { idle, countdown, starting, recording, ended };

    static std::shared_ptr<RecordingSession> make(std::weak_ptr<RecordingSessionHost> host,
                                                  std::shared_ptr<V6VideoRecordingStore> store,
                                                  RecordingSessionEnvironment environment);
    ~RecordingSession() override;

    // The store's status becomes countdown.
    qtr::Task<void> enterCountdown();
    // Checks the folder once more, makes and starts the writer. False when nothing records
    // (the user was told why, the store is not recording, nothing is left behind).
    // `pleaseStop` is called when the session wants the application to stop it (its end
    // time came).
    qtr::Task<bool> start(std::function<void()> pleaseStop);
    // Finishes the file; none when no writer ran, or when a recording of pictures was
    // stopped before its first picture (no movie is kept; the user is told).
    qtr::Task<std::optional<Recording>> stop();
    qtr::Task<void> pause();
    qtr::Task<void> resume();
    // Ends the recording as failed with `message`; what was written stays.
    qtr::Task<void> abort(std::string message);

    Phase phase() const { return phase_.load(); }
    const std::shared_ptr<V6VideoRecordingStore>& store() const { return store_; }
    // The preset as it was when the recording started.
    std::optional<Preset> preset() const;
    std::shared_ptr<V6VideoWriter> writer() const;
    std::shared_ptr<RecordingAuditLog> auditLog() const;
    int writerFatalErrorCount() const { return writerFatalErrorCount_.load(); }
    bool abortInProgress() const { return abortsInProgress_.load() > 0; }
    // Why the start refused to record, as its alert said it; none while it has not.
    std::optional<std::string> startFailure() const;
    // Ticks so far (the once-a-second work).
    std::int64_t ticks() const { return ticks_.load(); }

    // The limit the adaptation sends, if any: the error rate is clamped to 0...1; an error
    // under a second ago cuts the target by the rate (to three quarters at most), one over
    // a second ago raises it by one.
    static std::optional<double> adaptedRenderLimit(double errorRateAverage, std::optional<double> secondsSinceError,
                                                    double target);

    // ---- V6VideoWriterDelegate / V6VideoWriterAuditingDelegate
    void writerWillStart() override;
    void writerRecordingStateChanged(RecordingStatus status) override;
    void writerStartedWriting(MediaTime at) override;
    qtr::Task<void> writerDidFinish(bool aborted, std::optional<std::string> message) override;
    qtr::Task<void> writerWarmingUp(std::string name, MediaTime time) override;
    qtr::Task<void> writerWarmupComplete(std::string name, MediaTime time) override;
    qtr::Task<void> writerHadError(std::string name, MediaTime time, AssetWriterStatus status,
                                   std::string message) override;
    qtr::Task<void> writerWroteFirstFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) override;
    qtr::Task<void> writerSkippedFrameWithoutRetimedTime(std::string name, MediaTime absoluteTime,
                                                         RetimedTimeVerdict verdict) override;
    qtr::Task<void> writerSkippedFrame(std::string name, MediaTime absoluteTime, MediaTime retimedTime) override;
    qtr::Task<void> writerSkippedBecauseWriterAsAWholeIsNotReady(std::string name, MediaTime time,
                                                                AssetWriterStatus status) override;
    qtr::Task<void> writerRanOutOfABLSpace(MediaTime absoluteTime, std::optional<MediaTime> retimedTime) override;
    qtr::Task<void> writerAudioBacklog(double seconds) override;

private:
    RecordingSession(std::weak_ptr<RecordingSessionHost> host, std::shared_ptr<V6VideoRecordingStore> store,
                     RecordingSessionEnvironment environment);
    void audit(std::string message, std::string name, RecordingAudioEntry::Flag flag,
               MediaTime absoluteTime = MediaTime::zero(1000), std::optional<MediaTime> retimedTime = std::nullopt);
    void showAlert(const std::string& title, const std::string& text);
    // What the person is told of an abort the writer's errors asked for (`inner`: the
    // writer's own account, which the log keeps).
    qtr::Task<std::string> abortMessage(std::string inner);
    void sendAnalytics(const std::string& name, const AnalyticsParameters& parameters);
    // The once-a-second work; `firstDelay` sets the phase of the ticks.
    void startTicking(std::optional<qtr::Nanoseconds> firstDelay = std::nullopt);
    void tick();
    void adaptRenderRate();
    void checkAutomaticStop();
    void endTimers();
    void rollBack();
    // The start records nothing: says `why` in the alert, keeps it for startFailure(), rolls back.
    void refuseStart(const std::string& why);
    double elapsedRecordingSeconds() const;
    void requestAbort(std::string message);
    std::chrono::system_clock::time_point wallNow() const;
    double hostNow() const;
    KeypressStore& keypresses() const;

    std::weak_ptr<RecordingSessionHost> host_;
    const std::shared_ptr<V6VideoRecordingStore> store_;
    RecordingSessionEnvironment env_;

    mutable std::mutex mutex_;
    std::optional<Preset> preset_;
    std::optional<std::string> startFailure_;
    std::shared_ptr<V6VideoWriter> writer_;
    std::shared_ptr<RecordingAuditLog> auditLog_;
    std::set<std::string> writerNotReadyInputs_;
    // What each microphone had captured when the first picture was written.
    std::map<std::string, std::uint64_t> microphoneFramesAtStart_;
    std::optional<double> writerLastSawErrorAt_;
    std::optional<double> writerLastSawOKFrameAt_;
    qtr::QTRMovingAverage2 writerLastSawErrorRate_{30};
    qtr::QTRMovingAverage2 writerVideoRateMA_{30};
    std::optional<std::chrono::system_clock::time_point> autoStopEnd_;
    std::optional<double> autoStopAfter_;
    std::function<void()> pleaseStop_;
    qtr::rx::Cancellable tickTimer_;

    std::atomic<Phase> phase_{Phase::idle};
    std::atomic<int> writerFatalErrorCount_{0};
    std::atomic<bool> abortRequested_{false};
    std::atomic<int> abortsInProgress_{0};
    std::atomic<bool> haveReceivedFirstVideoFrame_{false};
    std::atomic<bool> haveAutoStoppedRecording_{false};
    std::atomic<bool> pacing_{false};
    std::atomic<std::int64_t> lastSeenRecordingStateSeconds_{-1};
    std::atomic<std::int64_t> ticks_{0};
};

}  // namespace dovovo
