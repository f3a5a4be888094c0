// Records a display of the X server to a movie through the product's own path: the capture
// system feeds a full-canvas layer of a composition, the periodic layer renderer draws the
// composition at the frame rate, and the movie writer encodes what it draws.
//
//   record-display --display main|N --fps 30|60 --seconds S --codec h264 --out FILE [--overlay IMAGE]
//
// The movie has one frame per frame interval, counted from the first render: a render
// fills the interval after the previous one unless it comes a whole interval late; an
// interval that got no render of its own repeats the previous picture (duplicated), a
// second render in one interval or one the writer cannot take is not written (dropped).
// Prints captured=, rendered=, written=, duplicated=, dropped= lines and one JSON line.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The runtime headers come before any Qt header (Qt defines `emit` as a macro).
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRVideo2/Layout3/Layout3TransformsStore.h"
#include "QTRVideo2/Writing/AudioRecordingSettings.h"
#include "QTRVideo2/Writing/VideoWriterAsActor.h"

#include <nlohmann/json.hpp>

using namespace qtr;
using platform::MediaTime;
using namespace std::chrono_literals;

namespace {

struct Options {
    std::string display = "main";
    double fps = 30;
    double seconds = 0;
    std::string codec;
    std::string out;
    std::optional<std::string> overlay;
};

int usage(const std::string& why) {
    std::cerr << "record-display: " << why
              << "\nusage: record-display --display main|N --fps 30|60 --seconds S --codec h264 --out FILE "
                 "[--overlay IMAGE]\n";
    return 2;
}

std::optional<double> parseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const double v = std::stod(text, &used);
        if (used != text.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool parse(int argc, char** argv, Options& o, std::string& why) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return why = "missing value for " + arg, false;
        const std::string v = argv[++i];
        if (arg == "--display") o.display = v;
        else if (arg == "--fps" || arg == "--seconds") {
            auto n = parseNumber(v);
            if (!n) return why = "bad number for " + arg, false;
            (arg == "--fps" ? o.fps : o.seconds) = *n;
        } else if (arg == "--codec") o.codec = v;
        else if (arg == "--out") o.out = v;
        else if (arg == "--overlay") o.overlay = v;
        else return why = "unknown option " + arg, false;
    }
    if (o.out.empty()) return why = "--out is required", false;
    if (o.codec != "h264") return why = "only --codec h264 is supported", false;
    if (o.fps != 30 && o.fps != 60) return why = "--fps must be 30 or 60", false;
    if (!(o.seconds > 0 && o.seconds <= 3600)) return why = "--seconds must be above 0 and at most 3600", false;
    return true;
}

std::optional<SCDisplay> findDisplay(const std::string& which) {
    if (which == "main") return CaptureSystem::mainDisplay();
    const auto n = parseNumber(which);
    if (!n || *n < 0 || *n != std::floor(*n)) return std::nullopt;
    const auto content = platform::currentShareableContent();
    if (const auto* byID = content.displayWithID(static_cast<std::uint32_t>(*n))) return *byID;
    if (*n < static_cast<double>(content.displays.size())) return content.displays[static_cast<std::size_t>(*n)];
    return std::nullopt;
}

// Takes the renderer's frames off its thread and writes one per frame interval.
class MovieFeeder final : public TextureSink {
public:
    MovieFeeder(std::shared_ptr<VideoWriterAsActor> writer, double fps, std::int64_t frames)
        : writer_(std::move(writer)), fps_(fps), frames_(frames) {
        thread_ = std::thread([this] { run(); });
    }
    ~MovieFeeder() override { finish(); }

    void didRenderTexture(const MetalTextureRef& texture) override {
        const std::int64_t now = monotonicNanoseconds();
        ++rendered;
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // A few frames wait at most: the renderer's heap must not run dry behind a slow writer.
        if (waiting_.size() >= kMaxWaiting) {
            ++dropped;
            return;
        }
        waiting_.push_back({texture, now});
        changed_.notify_all();
    }

    // Ends the feeding (frames still waiting are written); the writer is not finished here.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }
    bool complete() const { return complete_.load(); }
    std::optional<std::string> failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

    std::atomic<std::int64_t> rendered{0}, written{0}, duplicated{0}, dropped{0};

private:
    static constexpr std::size_t kMaxWaiting = 4;
    struct Rendered {
        MetalTextureRef texture;
        std::int64_t hostNs = 0;
    };

    MediaTime timeOfSlot(std::int64_t slot) const {
        return start_ + MediaTime::fromSeconds(static_cast<double>(slot) / fps_);
    }

    // The interval of a render `position` intervals after the first one. The render timer is
    // periodic, so a render belongs to the interval after the last one unless it comes a whole
    // interval late (then the ones between get no render of their own) or before the middle of
    // that interval (a second render in one interval). Placing by the nearest interval alone
    // turns every render that is half an interval late into a duplicate and a drop.
    static std::int64_t slotFor(double position, std::int64_t lastSlot) {
        const std::int64_t expected = lastSlot + 1;
        if (position < static_cast<double>(expected) - 0.5) return lastSlot;
        if (position < static_cast<double>(expected) + 0.95) return expected;
        return std::llround(position);
    }

    // False when the writer failed for good.
    bool append(const platform::PixelBufferRef& pixels, std::int64_t slot) {
        platform::VideoSampleBuffer sample{pixels, timeOfSlot(slot),
                                           MediaTime{1000, static_cast<std::int32_t>(std::llround(fps_ * 1000))}};
        try {
            syncWait(writer_->appendVideoSampleBuffer(sample));
            ++written;
            return true;
        } catch (const VideoWriterError& e) {
            if (e.kind() == VideoWriterError::Kind::writerIsntReadyForInput) {
                ++dropped;
                return true;
            }
            std::lock_guard lock(mutex_);
            failure_ = e.what();
        } catch (const std::exception& e) {
            std::lock_guard lock(mutex_);
            failure_ = e.what();
        }
        return false;
    }

    void run() {
        platform::PixelBufferRef previous;
        std::int64_t lastSlot = -1;
        for (;;) {
            Rendered item;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                item = std::move(waiting_.front());
                waiting_.pop_front();
            }
            if (complete_) continue;
            if (!started_) {
                // The movie starts with the first render; later renders are placed on the
                // interval grid from here.
                firstNs_ = item.hostNs;
                start_ = MediaTime{item.hostNs, 1'000'000'000};
                try {
                    syncWait(writer_->startWriter(start_));
                } catch (const std::exception& e) {
                    std::lock_guard lock(mutex_);
                    failure_ = e.what();
                    complete_ = true;
                    continue;
                }
                started_ = true;
            }
            const std::int64_t slot = slotFor(static_cast<double>(item.hostNs - firstNs_) * fps_ / 1e9, lastSlot);
            if (slot <= lastSlot) {
                ++dropped;  // a second render inside one interval
                continue;
            }
            // Intervals that got no render of their own show the previous picture again.
            for (std::int64_t s = lastSlot + 1; s < std::min(slot, frames_) && previous; ++s) {
                if (!append(previous, s)) return void(complete_ = true);
                ++duplicated;
            }
            if (slot >= frames_) {
                complete_ = true;
                continue;
            }
            platform::PixelBufferRef pixels = item.texture->pixels();
            item.texture.reset();
            if (!append(pixels, slot)) return void(complete_ = true);
            previous = std::move(pixels);
            lastSlot = slot;
            if (slot + 1 >= frames_) complete_ = true;
        }
    }

    std::shared_ptr<VideoWriterAsActor> writer_;
    const double fps_;
    const std::int64_t frames_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Rendered> waiting_;
    bool closed_ = false;
    std::optional<std::string> failure_;
    std::atomic<bool> complete_{false};
    bool started_ = false;
    std::int64_t firstNs_ = 0;
    MediaTime start_;
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string why;
    if (!parse(argc, argv, o, why)) return usage(why);

    // No event loop in a tool: this thread runs the main executor's jobs (layout passes,
    // clock announcements) while it waits.
    auto mainExecutor = std::make_shared<TestMainQueue>();
    setMainQueue(mainExecutor);
    auto runOnMain = [&](Task<void> task) {
        bool done = false;
        std::exception_ptr error;
        auto wrap = [](Task<void> t, bool& finished, std::exception_ptr& failure) -> Task<void> {
            auto outcome = co_await attempt(std::move(t));
            failure = outcome.error();
            finished = true;
        };
        spawn(*mainExecutor, wrap(std::move(task), done, error));
        mainExecutor->runUntil([&] { return done; }, 10s);
        if (error) std::rethrow_exception(error);
        if (!done) throw std::runtime_error("the composition did not answer");
    };

    int exitCode = 0;
    try {
        const auto display = findDisplay(o.display);
        if (!display) {
            std::cerr << "record-display: no display " << o.display << "\n";
            return 1;
        }
        std::optional<platform::LayerImageRef> overlayImage;
        if (o.overlay) {
            auto image = platform::LayerImage::load(*o.overlay);
            if (!image) {
                std::cerr << "record-display: cannot read the overlay image " << *o.overlay << "\n";
                return 1;
            }
            overlayImage = image;
        }

        auto capture = CaptureSystem::make(false, false);
        // No more grabs than the movie has frames.
        auto sequence = capture->startAsyncStream(*display, MediaTime{1, static_cast<std::int32_t>(o.fps)});
        // The first frame tells the canvas size (the display's pixels).
        auto first = sequence.nextBlocking();
        if (!first || !first->surface) {
            std::cerr << "record-display: the capture gave no frame\n";
            return 1;
        }
        const double width = first->surface->width(), height = first->surface->height();

        auto store = Layout3TransformsStore::make();
        auto composition = LayerBasedComposition3::make("record-display", store);
        const auto& root = composition->rootLayer();
        root->setFrame(Rect(0, 0, width, height));
        runOnMain(composition->resizeTo({width, height}, false, false));
        auto screen = RenderedStreamLayer::make("Screen");
        // The screen's pixels are opaque: the compositor may hand them on unblended.
        screen->contentLayer()->setOpaque(true);
        runOnMain(composition->addTransform("Screen", ResponsiveLayerLayout3Transform(layout::Size{width, height})));
        screen->setCaptureFrameNoAnimation(*first, RectWithBacking());
        first.reset();
        platform::LayerRef overlay;
        if (overlayImage) {
            // A quarter of the canvas at most, in the upper right corner.
            const double w0 = (*overlayImage)->width(), h0 = (*overlayImage)->height();
            const double fit = std::min({1.0, width / 4 / w0, height / 4 / h0});
            const double w = std::max(1.0, std::round(w0 * fit)), h = std::max(1.0, std::round(h0 * fit));
            ResponsiveLayerLayout3Transform t(layout::Size{w, h});
            t.addToOffsetAndResetRealtimeDragging({width / 2 - w / 2 - 16, height / 2 - h / 2 - 16});
            runOnMain(composition->addTransform("Overlay", t));
            overlay = platform::Layer::make("Overlay");
            overlay->setContents(*overlayImage);
        }
        mainExecutor->post([&] {
            composition->addLayer(screen);
            if (overlay) composition->addLayer(overlay);
            composition->doLayoutSublayersOfRootLayer();
        });
        mainExecutor->runUntilIdle();

        VideoRenderSettings settings("record-display", {width, height}, o.fps);
        settings.setVideoCodec(VideoCodecType::h264());
        std::string lower = o.out;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        settings.setRecordingUseMp4(!(lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".mov") == 0));
        const AudioSettingsImpl noAudio(false);
        auto writer = VideoWriterAsActor::create(o.out, settings.finalCodecType(), noAudio, settings, false, std::nullopt);

        const auto frames = static_cast<std::int64_t>(std::llround(o.seconds * o.fps));
        auto feeder = std::make_shared<MovieFeeder>(writer, o.fps, frames);

        std::atomic<std::int64_t> capturedFrames{1};
        std::string captureFailure;
        std::thread consumer([&] {
            try {
                while (auto frame = sequence.nextBlocking()) {
                    screen->setCaptureFrameNoAnimation(*frame, RectWithBacking());
                    ++capturedFrames;
                }
            } catch (const std::exception& e) {
                captureFailure = e.what();
            }
        });

        auto renderer = PeriodicLayerRenderer::make();
        // The cap sits a little above the rate so timer jitter does not cost frames.
        renderer->setMaxRenderFPS(std::min(63.0, o.fps * 1.05));
        const auto feederToken = renderer->addTextureSink(feeder, "movie feeder");
        renderer->useLayerAndRenderAtSpecifiedRate(root, settings, 0);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(o.seconds + 10);
        while (!feeder->complete() && std::chrono::steady_clock::now() < deadline) mainExecutor->runFor(20ms);
        const bool timedOut = !feeder->complete();

        renderer->stopRendering();
        renderer->removeTextureSink(feederToken);
        feeder->finish();
        const auto captureStats = capture->streamStatistics();
        capture->stop();
        consumer.join();
        syncWait(writer->finishAsync());
        const auto status = syncWait(writer->getStatus());
        const auto error = syncWait(writer->getError());
        mainExecutor->runUntilIdle();

        const std::int64_t capturedCount = capturedFrames.load();
        std::cout << "captured=" << capturedCount << "\n"
                  << "rendered=" << feeder->rendered.load() << "\n"
                  << "written=" << feeder->written.load() << "\n"
                  << "duplicated=" << feeder->duplicated.load() << "\n"
                  << "dropped=" << feeder->dropped.load() << "\n";
        nlohmann::ordered_json summary{
            {"captured", capturedCount},
            {"rendered", feeder->rendered.load()},
            {"written", feeder->written.load()},
            {"duplicated", feeder->duplicated.load()},
            {"dropped", feeder->dropped.load()},
            {"captureDroppedNoBuffer", captureStats ? captureStats->framesDroppedNoBuffer : 0},
            {"fps", o.fps},
            {"seconds", o.seconds},
            {"width", static_cast<int>(width)},
            {"height", static_cast<int>(height)},
            {"out", o.out},
        };
        std::cout << summary.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
        if (!captureFailure.empty()) std::cerr << "record-display: capture: " << captureFailure << "\n";
        if (auto f = feeder->failure()) {
            std::cerr << "record-display: writer: " << *f << "\n";
            exitCode = 1;
        }
        if (timedOut) {
            std::cerr << "record-display: the renderer did not deliver the frames in time\n";
            exitCode = 1;
        }
        if (status != platform::AssetWriterStatus::completed) {
            std::cerr << "record-display: the movie was not completed"
                      << (error ? ": " + error->description : std::string()) << "\n";
            exitCode = 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "record-display: " << e.what() << "\n";
        exitCode = 1;
    }
    setMainQueue(nullptr);
    return exitCode;
}
