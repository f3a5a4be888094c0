// One screen-capture layer through the frame-source factory, prepare and start, its frames
// shown in the application's rendered layer and drawn by the compositor into a PNG.
//
//   screen-source --kind display|area|window|apps [--display main|N] [--area X,Y,W,H]
//                 [--app ID]... [--title TEXT] [--partial] [--size WxH] [--fps N]
//                 [--seconds S] [--hide-self] [--highlight] [--out FILE.png]
//                 [--wav FILE.wav] [--play-tone HZ]
//
// The tool shows a window of its own (magenta, 100x80 at 1780,960, class QtrScreenSource)
// while it captures: it is in the picture unless --hide-self (which is the application's
// "showSelfInRecording" off; without it the setting is on for the run and restored after).
// --wav records the layer's sound as the mixer would pull it (48 kHz stereo, 16-bit);
// --play-tone plays a sine through this process's own sound stream, which the capture must
// leave out. --highlight outlines the captured area on the screen (the application's
// "showHighlightInPreview" on for the run), as the application does while it previews.
//
// Prints frames=N, size=WxH (the drawn picture), interval=1/N (the stream's minimum frame
// interval), audio_owner=<bool>, stopped_by_itself=<bool>, and with --wav audio_frames=N.
// Exit 0; 1 when no frame arrived or a file could not be written; 2 for a usage error.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QApplication>
#include <QImage>

#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource_Audio.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Highlighter/HighlightWindows.h"
#include "platform/screencapture/TonePlayer.h"

#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace dovovo;

namespace {

int usage(const std::string& why = {}) {
    if (!why.empty()) std::cerr << "screen-source: " << why << "\n";
    std::cerr << "usage: screen-source --kind display|area|window|apps [--display main|N] [--area X,Y,W,H] "
                 "[--app ID]... [--title TEXT] [--partial] [--size WxH] [--fps N] [--seconds S] [--hide-self] "
                 "[--highlight] [--out FILE.png] [--wav FILE.wav] [--play-tone HZ]\n";
    return 2;
}

std::optional<std::vector<double>> numbers(const std::string& text, char separator, std::size_t count) {
    std::vector<double> out;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        const auto part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        char* stop = nullptr;
        const double v = std::strtod(part.c_str(), &stop);
        if (part.empty() || *stop || !std::isfinite(v)) return std::nullopt;
        out.push_back(v);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

class Connection final : public FrameSourceConnectionEvents {
public:
    std::atomic<bool> disconnected{false};
    void deviceConnected(const std::string&) override {}
    void deviceDisconnected(const std::string&) override {}
    void screenDisconnected(const QUuid&) override { disconnected = true; }
    void screenConnectionChanged(const QUuid&) override {}
};

// This process's own window, as the application's windows would be.
class OwnWindow {
public:
    OwnWindow() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        std::uint32_t values[] = {0xFF00FF, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 1780, 960, 100, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        const char wmClass[] = "screen-source\0QtrScreenSource";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, 11, "_NET_WM_PID"), nullptr);
        std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        if (r) xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, r->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        std::free(r);
        xcb_map_window(c_, window_);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~OwnWindow() {
        if (window_) xcb_destroy_window(c_, window_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
};

// Pulls a layer's sound the way the mixer does, at the pace of the clock, into 16-bit frames.
class SoundRecorder {
public:
    void pullUntilNow(SCKitFrameSource_Audio& source) {
        const auto now = std::chrono::steady_clock::now();
        if (!started_) {
            started_ = true;
            start_ = now;
        }
        const auto due = static_cast<std::int64_t>(std::chrono::duration<double>(now - start_).count() * 48000);
        while (pulled_ + 512 <= due) {
            std::fill(left_.begin(), left_.end(), 0.0f);
            std::fill(right_.begin(), right_.end(), 0.0f);
            storage_.list()->buffers[0].dataByteSize = 512 * 4;
            storage_.list()->buffers[1].dataByteSize = 512 * 4;
            source.renderAudio(source, nullptr, nullptr, 0, 512, storage_.list());
            const auto* l = static_cast<const float*>(storage_.list()->buffers[0].data);
            const auto* r = static_cast<const float*>(storage_.list()->buffers[1].data);
            for (int i = 0; i < 512; ++i) {
                samples_.push_back(toPCM(l[i]));
                samples_.push_back(toPCM(r[i]));
            }
            pulled_ += 512;
        }
    }
    std::int64_t frames() const { return static_cast<std::int64_t>(samples_.size() / 2); }
    bool write(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples_.size() * 2);
        auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        u32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(2);
        u32(48000);
        u32(48000 * 4);
        u16(4);
        u16(16);
        std::fwrite("data", 1, 4, f);
        u32(dataBytes);
        const bool ok = std::fwrite(samples_.data(), 2, samples_.size(), f) == samples_.size();
        return std::fclose(f) == 0 && ok;
    }

private:
    static std::int16_t toPCM(float v) {
        if (!std::isfinite(v)) return 0;
        return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
    }
    qtr::ca::AudioBufferListStorage storage_{qtr::ca::AudioStreamDescription::float32(48000, 2), 512};
    std::vector<float> left_ = std::vector<float>(512), right_ = std::vector<float>(512);
    std::vector<std::int16_t> samples_;
    bool started_ = false;
    std::chrono::steady_clock::time_point start_;
    std::int64_t pulled_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::string kind, display = "main", title, out, wav;
    std::vector<std::string> apps;
    std::optional<std::vector<double>> area, size;
    bool partial = false, hideSelf = false, highlight = false;
    double fps = 30, seconds = 2, toneHz = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--partial" || a == "--hide-self" || a == "--highlight") {
            (a == "--partial" ? partial : a == "--hide-self" ? hideSelf : highlight) = true;
            continue;
        }
        if (i + 1 >= argc) return usage("missing value for " + a);
        const std::string v = argv[++i];
        char* end = nullptr;
        if (a == "--kind") kind = v;
        else if (a == "--display") display = v;
        else if (a == "--area") {
            area = numbers(v, ',', 4);
            if (!area || (*area)[2] <= 0 || (*area)[3] <= 0) return usage("bad --area");
        } else if (a == "--app") apps.push_back(v);
        else if (a == "--title") title = v;
        else if (a == "--size") {
            size = numbers(v, 'x', 2);
            if (!size || (*size)[0] <= 0 || (*size)[1] <= 0) return usage("bad --size");
        } else if (a == "--fps") {
            fps = std::strtod(v.c_str(), &end);
            if (*end || !std::isfinite(fps) || fps <= 0) return usage("bad --fps");
        } else if (a == "--seconds") {
            seconds = std::strtod(v.c_str(), &end);
            if (*end || !std::isfinite(seconds) || seconds <= 0) return usage("bad --seconds");
        } else if (a == "--out") out = v;
        else if (a == "--wav") wav = v;
        else if (a == "--play-tone") {
            toneHz = std::strtod(v.c_str(), &end);
            if (*end || !std::isfinite(toneHz) || toneHz <= 0 || toneHz >= 24000) return usage("bad --play-tone");
        } else return usage("unknown option " + a);
    }
    qtr::ScreenCaptureKind captureKind;
    if (kind == "display") captureKind = qtr::ScreenCaptureKind::entireScreen;
    else if (kind == "area") captureKind = qtr::ScreenCaptureKind::cropRectOnScreen;
    else if (kind == "window") captureKind = qtr::ScreenCaptureKind::singleWindow;
    else if (kind == "apps") captureKind = qtr::ScreenCaptureKind::applications;
    else return usage("bad --kind");
    if (kind == "area" && !area) return usage("--kind area needs --area");
    if (kind == "window" && (apps.empty() && title.empty())) return usage("--kind window needs --app or --title");
    if (kind == "apps" && apps.empty()) return usage("--kind apps needs --app");

    // Qt reads "-display" itself: it gets no arguments of ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    auto screens = qtr::Screen::screens();
    std::optional<qtr::Screen> screen;
    if (display == "main") {
        screen = qtr::Screen::reference();
    } else {
        char* end = nullptr;
        const long n = std::strtol(display.c_str(), &end, 10);
        if (*end || n < 0 || n >= static_cast<long>(screens.size())) return usage("no display " + display);
        screen = screens[static_cast<std::size_t>(n)];
    }
    if (!screen) {
        std::cerr << "screen-source: no display\n";
        return 1;
    }

    InputSpecificationState state = sckit::makeCaptureState(*screen, captureKind);
    state.setBoolParameter("enabled", true);
    if (kind == "window") {
        qtr::PickerResult pick;
        pick.kind = qtr::ScreenCaptureKind::singleWindow;
        pick.windowIds = {0};
        pick.windowTitles = {title};
        pick.applicationIds = apps.empty() ? std::vector<std::string>{""} : std::vector<std::string>{apps.front()};
        sckit::setSingleWindowInfo(state, pick);
        sckit::setPartialMatching(state, partial);
    } else if (kind == "apps") {
        for (const auto& id : apps) sckit::addAppID(state, id);
    }
    const auto frame = screen->frame();
    const QUuid layerID = QUuid::createUuid();
    if (area) {
        // The crop keeps the upward axis of the captured picture.
        const qtr::Rect crop((*area)[0], frame.size.height - (*area)[1] - (*area)[3], (*area)[2], (*area)[3]);
        appearance::setCropArea(state, qtr::CropAreaState(qtr::RectWithBacking(crop, 1.0, false), layerID,
                                                          qtr::Size{frame.size.width, frame.size.height},
                                                          qtr::ResponsiveLayerLayout3Transform(
                                                              qtr::Size{frame.size.width, frame.size.height})));
    }
    if (size) sckit::setNativeFrameSize(state, qtr::Size{(*size)[0], (*size)[1]});
    else if (!sckit::nativeFrameSize(state)) sckit::setNativeFrameSize(state, qtr::Size{frame.size.width, frame.size.height});

    Preset preset("Screen source");
    preset.layers.emplace_back(layerID, 0, "Capture", false, InputSpecification(state),
                               qtr::ResponsiveLayerLayout3Transform(qtr::Size{frame.size.width, frame.size.height}));
    preset.renderSettings.videoSettings.setTargetFrameRate(fps);
    const auto layer = preset.layers.front();

    // "showSelfInRecording" for this run only: the user's stored value comes back at the end.
    auto& defaults = qtr::UserDefaults::standard();
    const auto storedShowSelf = defaults.object("showSelfInRecording");
    defaults.set("showSelfInRecording", !hideSelf);
    struct Restore {
        qtr::UserDefaults& defaults;
        std::optional<nlohmann::json> value;
        ~Restore() {
            if (value) defaults.set("showSelfInRecording", *value);
            else defaults.remove("showSelfInRecording");
            defaults.synchronize();
        }
    } restore{defaults, storedShowSelf};
    const auto storedShowHighlight = defaults.object("showHighlightInPreview");
    // Where the source reports what it shows on the screens.
    const auto highlights = std::make_shared<PresetToHighlighterBridge>(Preferences::shared());
    if (highlight) {
        defaults.set("showHighlightInPreview", true);
        qtr::Highlighter::setDefaultWindowFactory(qtr::qtHighlightWindowFactory());
        highlights->connect([]() -> std::optional<bool> { return true; }, []() -> std::optional<bool> { return false; });
    }
    struct RestoreHighlight {
        qtr::UserDefaults& defaults;
        std::optional<nlohmann::json> value;
        bool active;
        ~RestoreHighlight() {
            if (!active) return;
            if (value) defaults.set("showHighlightInPreview", *value);
            else defaults.remove("showHighlightInPreview");
            defaults.synchronize();
        }
    } restoreHighlight{defaults, storedShowHighlight, highlight};
    OwnWindow ownWindow;
    std::optional<qtr::platform::TonePlayer> tone;
    if (toneHz > 0) {
        tone.emplace(toneHz, 0.5f, "screen-source tone");
        try {
            tone->start();
        } catch (const std::exception& e) {
            std::cerr << "screen-source: " << e.what() << "\n";
        }
    }

    auto source = qtr::syncWait(FrameSourceFactory::make(preset, layer, highlights));
    auto scKit = std::dynamic_pointer_cast<SCKitFrameSource>(source);
    if (!scKit) {
        std::cerr << "screen-source: no screen-capture source for the layer\n";
        return 1;
    }
    std::mutex mutex;
    std::optional<qtr::CapturedFrame> last;
    long frames = 0;
    auto subscription = source->framePublisher().sink([&](const OptionalFrame& f) {
        if (!f || !f->surface) return;
        std::lock_guard lock(mutex);
        ++frames;
        last = *f;
    });
    auto connection = std::make_shared<Connection>();
    try {
        qtr::syncWait(source->prepare(preset.renderSettings.videoSettings));
    } catch (const std::exception& e) {
        std::cerr << "screen-source: prepare failed: " << e.what() << "\n";
        return 1;
    }
    qtr::syncWait(scKit->setConnectionEventsHandler(connection));
    qtr::syncWait(source->startFrameSource(false));
    SoundRecorder recorder;
    long ticks = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !connection->disconnected) {
        app.processEvents();
        if (!wav.empty())
            if (auto sound = LayerAudioSources::shared().find(layer.id)) recorder.pullUntilNow(*sound);
        if (highlight && ++ticks % 20 == 0) highlights->refreshHighlights();  // every ~0.2 s
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto config = scKit->currentConfiguration();
    const bool owner = scKit->shouldCaptureAudio();
    qtr::syncWait(source->stopFrameSource());
    qtr::syncWait(source->cleanupForDestruction());
    subscription.cancel();

    std::lock_guard lock(mutex);
    std::cout << "frames=" << frames << "\n";
    int width = 0, height = 0;
    if (last) {
        // The application's rendered layer, with the layer's appearance applied as the
        // renderer's visual-properties pass does.
        auto shown = dovovo::v6RenderedStreamLayer::make("Capture", "screen-source");
        qtr::RectWithBacking crop;
        const auto pixels = last->sizeInPixels();
        width = static_cast<int>(pixels.width);
        height = static_cast<int>(pixels.height);
        if (area) {
            crop = qtr::RectWithBacking::fromPixels(
                qtr::Rect((*area)[0], (*area)[1], (*area)[2], (*area)[3]), 1.0, true);
            width = static_cast<int>((*area)[2]);
            height = static_cast<int>((*area)[3]);
        }
        shown->setFrame(qtr::platform::Rect{0, 0, double(width), double(height)});
        // A screen capture names no capture device.
        shown->applyLayerPropertiesOnMain(layer, false, FixedCaptureDeviceDirectory());
        shown->takeFillsAndFlips(layer);
        shown->layoutSublayers();
        shown->setCaptureFrameNoAnimation(*last, crop);
        std::cout << "size=" << width << "x" << height << "\n";
        if (!out.empty()) {
            qtr::platform::CompositorOptions options;
            options.width = width;
            options.height = height;
            auto created = qtr::platform::makeCompositor(options);
            if (!created.compositor) {
                std::cerr << "screen-source: no compositor\n";
                return 1;
            }
            auto target = qtr::platform::PixelBuffer::create(width, height);
            auto drawn = created.compositor->render(qtr::platform::LayerSnapshot::capture(*shown), target);
            created.compositor->flush();
            QImage image(drawn->data(), width, height, static_cast<qsizetype>(drawn->stride()),
                         QImage::Format_ARGB32_Premultiplied);
            if (!drawn || !image.save(QString::fromStdString(out), "PNG")) {
                std::cerr << "screen-source: cannot write " << out << "\n";
                return 1;
            }
        }
    }
    if (config) std::cout << "interval=" << config->minimumFrameInterval.value << "/" << config->minimumFrameInterval.timescale << "\n";
    std::cout << "audio_owner=" << (owner ? "true" : "false") << "\n";
    std::cout << "stopped_by_itself=" << (connection->disconnected ? "true" : "false") << "\n";
    if (!wav.empty()) {
        std::cout << "audio_frames=" << recorder.frames() << "\n";
        if (!recorder.write(wav)) {
            std::cerr << "screen-source: cannot write " << wav << "\n";
            return 1;
        }
    }
    return frames > 0 ? 0 : 1;
}
