// The frame source of a screen-capture layer: one capture stream of the X server per layer
// (a display; an area, which is the display grabbed and cropped in the layer; one window from
// its Composite pixmap; a set of applications). The streams of CaptureStreamFactory::x11()
// share their captures: layers of one source and configuration read one capture. Made through create(preset, layer), prepared
// (filter, configuration, stream), then started, updated, stopped and cleaned up by the
// synchroniser in the order of FrameSource.
//
// The filter and configuration come from the layer's parameters: "nativeFrameSize" (required;
// a found window's own size wins for window captures), "showCursor", a Colour background fill
// as the background colour, and a minimum frame interval of 1/⌊rate × 1.05⌋ for the preset's
// rate clamped to 1…120 fps. Applications are composed from their own windows; a display
// leaves this process's windows out unless "showSelfInRecording" is on.
//
// An update gives a running stream the new configuration when its hash changed and the new
// filter every time, both live (no restart gap), then starts the source "just in case" when
// the layer is enabled (forced after a single-window filter that found no window). A stream
// that stopped by itself (window closed, server gone), or that cannot start because its
// source went away after the filter was made, is reported as screenDisconnected and
// restarted by the next update or forced start; so is an update of a connected layer whose
// chosen window is not found any more. With "useSafeSCKitStartStop" every start
// starts the stream again and a stop leaves it running.
//
// Sound: when "useNewSCKitAudioMethod" is on (read at creation), the source has an audio
// source ("SCKit Audio for <layer>", owner = the layer's id); while the layer owns the
// captured sound (isSCKitAudioOwner) and the stream runs, the sound of its content (see
// selectionForFilter) goes into it and it is listed in LayerAudioSources for the conductor.
//
// Highlighting: each frame's on-screen rectangle (the part the layer shows) is reported to
// the highlighter bridge the source was made with, and cleared when a started stream stops
// (none: reported nowhere).
//
// Threads: stream creation, configuration, start and stop run on the screen-capture actor
// (scKitStreamActor(actors())); frames arrive on the stream's capture thread and are sent from there;
// the stream's stop report comes on that thread too. The source's own fields are guarded by
// its lock.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/ApplicationSound.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "platform/screencapture/DisplayStream.h"

namespace dovovo {

class PresetToHighlighterBridge;

// What a stream is made with; replaceable so tests can run without an X server.
class DOVOVO6_EXPORT CaptureStreamFactory {
public:
    virtual ~CaptureStreamFactory() = default;
    virtual std::shared_ptr<qtr::platform::DisplayStream> makeStream(const qtr::platform::CaptureFilter& filter,
                                                                     const qtr::platform::StreamConfiguration& config) = 0;
    // The process's streams of the X server, layers of one source and configuration reading one capture.
    static std::shared_ptr<CaptureStreamFactory> x11();
};

class DOVOVO6_EXPORT SCKitFrameSource : public FrameSource,
                         public FrameSourceConnectionManagement,
                         public FrameSourceMouseLocationProvider,
                         public FrameSourceAudioStats {
    friend class FrameSource;

public:
    // Never fails; the preset only names the audio contributors. Its actors are those of
    // `actors` (none: the process default's).
    static qtr::Task<std::shared_ptr<SCKitFrameSource>> create(
        Preset preset, PresetLayer layer,
        ShareableContentSource content = defaultShareableContentSource(),
        std::shared_ptr<CaptureStreamFactory> streams = CaptureStreamFactory::x11(),
        ApplicationSoundCaptureFactory sound = soundServerCaptureFactory(),
        std::shared_ptr<PresetToHighlighterBridge> highlights = nullptr,
        std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    ~SCKitFrameSource() override;

    qtr::Task<void> prepare(qtr::VideoRenderSettings settings) override;
    qtr::Task<void> updateUsing(PresetLayer layer, SCKitAudioSyncInfo scKitSyncInfo,
                                qtr::VideoRenderSettings settings) override;
    qtr::Task<void> cleanupForDestruction() override;
    qtr::Task<void> startFrameSource(bool force) override;
    qtr::Task<void> stopFrameSource() override;
    qtr::Task<void> setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) override;
    // The stream (and each one made later) rests while nobody looks (DisplayStream::setResting).
    qtr::Task<void> setCaptureResting(bool resting) override;
    bool captureResting() const;

    // 1/⌊fps × 1.05⌋ with fps clamped to 1…120 (a warning when clamped).
    static qtr::platform::MediaTime minimumFrameInterval(double targetFrameRate);
    // Whether this layer's stream carries the captured applications' sound.
    bool shouldCaptureAudio() const;
    std::optional<ScreenContentFilter> lastSCFilter() const;
    std::optional<qtr::platform::StreamConfiguration> currentConfiguration() const;
    bool haveStartedStream() const;
    bool previousUpdateYieldedEmptySingleWindowType() const;
    // How many times a stream ended by itself.
    int streamStopsByItself() const { return stopsByItself_.load(); }
    std::shared_ptr<qtr::platform::DisplayStream> stream() const;
    // The capture filter a content filter becomes (none for a filter that captures nothing).
    static std::optional<qtr::platform::CaptureFilter> captureFilterFor(const ContentFilter& filter);
    // Premultiplied 0xAARRGGBB of a Colour background fill; 0 (clear) for any other fill.
    static std::uint32_t backgroundColor(const InputSpecificationState& state);

    // Where a global point lands in the layer's content: on its screen (from the layer's
    // "screen"), relative to the crop when one is set, times the screen's scale; a single
    // window's by its last on-screen rectangle (either axis) and backing scale. Nothing for
    // a layer that is no screen capture, a screen that is not there, or a window not seen yet.
    std::optional<MouseLocationAndSizeOfContent> globalToContentTransform(
        const std::optional<qtr::RectWithBacking>& windowRect) const override;
    // The part of a frame's on-screen rectangle (top-left global points) the layer shows: an
    // area's crop on its display, else the whole rectangle. Read from the layer the source
    // holds (its crop already decoded).
    static qtr::RectWithBacking visibleOnScreenRect(const FrameSourceLayer& layer, const qtr::RectWithBacking& onScreen);
    // Global bottom-left points to pixels of the content at `onScreen` (top-left global
    // points), y up from the content's bottom left, for a main display `mainHeight` tall.
    static MouseLocationAndSizeOfContent mouseMapping(const qtr::RectWithBacking& onScreen, double mainHeight);

    // "SCKit Audio " and the layer's name.
    std::string audioInputName() const;
    // Present when "useNewSCKitAudioMethod" was on at creation.
    std::shared_ptr<SCKitFrameSource_Audio> audioSource() const { return audioSource_; }
    // The render calls of the application-audio source; 0 without one.
    std::int64_t audioRenderCallCount() const override {
        return audioSource_ ? static_cast<std::int64_t>(audioSource_->audioStats().getAudioRenderCallCount()) : 0;
    }
    // The peak meter of this layer's sound (the audio source's).
    qtr::AudioLevelPowerMonitor* peakPowerLevel() const { return audioSource_ ? audioSource_->peakPowerLevel() : nullptr; }
    // Whether this layer's sound is being captured now.
    bool isCapturingAudio() const;

protected:
    SCKitFrameSource(PresetLayer layer, SCKitAudioSyncInfo info, ShareableContentSource content,
                     std::shared_ptr<CaptureStreamFactory> streams, ApplicationSoundCaptureFactory sound,
                     std::shared_ptr<PresetToHighlighterBridge> highlights,
                     std::shared_ptr<qtr::ActorFactory> actors = nullptr);

private:
    struct Setup {
        ScreenContentFilter filter;
        qtr::platform::StreamConfiguration configuration;
        std::string configurationDescription;
        bool isEmptySingleWindow = false;
    };
    // Throws ConfigurationError, FrameSourceError (logged as "Failed to apply stream & filter").
    // Its steps run in spans under `span` while tracing is on.
    Setup createFilterAndConfiguration(const qtr::VideoRenderSettings& settings,
                                       std::optional<TracingContext> span = std::nullopt);
    std::int64_t configurationHash(const Setup& setup) const;
    void makeStream(const Setup& setup);
    // The body of an update, on the capture actor: filter and configuration, the stream
    // made or changed, then the start "just in case".
    qtr::Task<void> applyUpdate(const PresetLayer& layer, const qtr::VideoRenderSettings& settings, bool forceStart,
                                std::int64_t lastHash, TracingContext span);
    void handleSample(const qtr::platform::CaptureSampleRef& sample);
    void handleStop(const qtr::platform::ScreenCaptureError& error);
    // A stream that could not start, or a chosen window not found: reported as not
    // connected, like a stream that stopped by itself.
    void reportNotConnected();
    // A start that failed (or a stream that ended) for a reason the person must act on
    // reaches them as an alert; other capture errors are only logged.
    void reportIfRefused(const qtr::platform::ScreenCaptureError& error);
    static std::string nameForThePerson(const PresetLayer& layer);
    // The key the portal's restore token of the filter's source is kept under ("" for none).
    static std::string sourceKeyOf(const std::optional<ScreenContentFilter>& filter);
    // This layer's capture of its current source, as the refusals remember it: once the
    // person refused it, it asks again only after their next action (a Record), or for
    // another source (a "Choose..."), not at every change of the layer.
    std::string refusalName() const;
    // After the person refused the capture: it starts again at their next action that may
    // ask (qtr::platform::personAsks), and not before.
    void waitForThePersonsNextAsk();
    // On a Wayland session: listens for the person's asking that this layer's capture be
    // chosen anew, which forgets its restore token and starts it again (the chooser shows).
    void listenForChooseAgain();
    // The source's named clock becomes `name` with the stream's clock (none without a
    // stream), or none. Set without waiting: the newest wish wins.
    void setClockLater(std::optional<std::string> name);
    // Starts, retargets or stops this layer's sound to match the ownership and the stream.
    void updateAudioOutput();
    void stopAudio();

    const QUuid layerID_;
    ShareableContentSource content_;
    std::shared_ptr<CaptureStreamFactory> streams_;
    ApplicationSoundCaptureFactory sound_;
    const std::shared_ptr<PresetToHighlighterBridge> highlights_;
    const bool useOldSafeMethodToStartStop_;
    const bool useNewSCKitAudioMethod_;
    std::shared_ptr<SCKitFrameSource_Audio> audioSource_;
    std::unique_ptr<ApplicationSoundCapture> audioCapture_;  // on the capture actor
    mutable std::mutex mutex_;
    SCKitAudioSyncInfo scKitSyncInfo_;
    std::shared_ptr<qtr::platform::DisplayStream> stream_;
    std::optional<ScreenContentFilter> lastSCFilter_;
    std::optional<qtr::platform::StreamConfiguration> lastSCConfig_;
    std::int64_t lastConfigHash_ = 0;
    bool haveStartedStream_ = false;
    bool captureResting_ = false;
    // The listener of the person's "choose again" for this layer (platform::chooseAgain).
    std::atomic<std::uint64_t> chooseAgainListener_{0};
    // A refusal met before anyone listened for it (under mutex_).
    std::optional<qtr::platform::ScreenCaptureError> unheardRefusal_;
    bool previousUpdateYieldedEmptySingleWindowType_ = false;
    std::optional<qtr::NamedClock> wantedClock_;  // under mutex_
    std::atomic<bool> reportedConnected_{false};
    std::atomic<int> stopsByItself_{0};
    bool loggedNoSound_ = false;  // on the capture actor
};

}  // namespace dovovo
