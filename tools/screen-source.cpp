// One screen-capture layer through the frame-source factory, prepare and start, its frames
// shown in a rendered stream layer and drawn by the compositor into a PNG.
//
//   screen-source --kind display|area|window|apps [--display main|N] [--area X,Y,W,H]
//                 [--app ID]... [--title TEXT] [--partial] [--size WxH] [--fps N]
//                 [--seconds S] [--out FILE.png]
//
// Prints frames=N, size=WxH (the drawn picture), interval=1/N (the stream's minimum frame
// interval), audio_owner=<bool>, stopped_by_itself=<bool>. Exit 0; 1 when no frame arrived
// or the PNG could not be written; 2 for a usage error.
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

#include <QGuiApplication>
#include <QImage>

#include "Dovovo6/Models/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/Models/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace dovovo;

namespace {

int usage(const std::string& why = {}) {
    if (!why.empty()) std::cerr << "screen-source: " << why << "\n";
    std::cerr << "usage: screen-source --kind display|area|window|apps [--display main|N] [--area X,Y,W,H] "
                 "[--app ID]... [--title TEXT] [--partial] [--size WxH] [--fps N] [--seconds S] [--out FILE.png]\n";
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

}  // namespace

int main(int argc, char** argv) {
    std::string kind, display = "main", title, out;
    std::vector<std::string> apps;
    std::optional<std::vector<double>> area, size;
    bool partial = false;
    double fps = 30, seconds = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--partial") {
            partial = true;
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
        else return usage("unknown option " + a);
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
    QGuiApplication app(qtArgc, argv);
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
    if (size) sckit::setNativeFrameSize(state, qtr::Size{(*size)[0], (*size)[1]});
    else if (!sckit::nativeFrameSize(state)) sckit::setNativeFrameSize(state, qtr::Size{frame.size.width, frame.size.height});

    Preset preset("Screen source");
    preset.layers.emplace_back(QUuid::createUuid(), 0, "Capture", false, InputSpecification(state),
                               qtr::ResponsiveLayerLayout3Transform(qtr::Size{frame.size.width, frame.size.height}));
    preset.renderSettings.videoSettings.setTargetFrameRate(fps);
    const auto layer = preset.layers.front();

    auto source = qtr::syncWait(FrameSourceFactory::make(preset, layer));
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until && !connection->disconnected) {
        app.processEvents();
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
        auto shown = qtr::RenderedStreamLayer::make("Capture");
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
    return frames > 0 ? 0 : 1;
}
