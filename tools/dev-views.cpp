// The video library's developer views, shown for a while and photographed.
//   dev-views --view preview|single-layer|compositor|transforms|temporary-layer --seconds S --screenshot PNG
// preview: the first screen captured into a rendered-stream layer, rendered 30 times a
// second and shown by the live preview (fit), with its paint rate. single-layer: the same
// layer hosted directly, with the capture rate. compositor: the layer inside a
// composition whose root layer is hosted, with the capture rate. transforms: the
// transform debug view of a composition with three layers. temporary-layer: the captured
// frames fed to a temporary layer view (outside any composition), with the capture rate.
// No screen: an error line.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"
#include "QTRVideo2/Capture2Views/Debugging/DeveloperViews.h"
#include "QTRVideo2/Capture2Views/Debugging/TransformDebugView.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/TemporaryLayerView.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace qtr;

namespace {

int usage() {
    std::fprintf(stderr, "usage: dev-views --view preview|single-layer|compositor|transforms|temporary-layer --seconds S "
                         "--screenshot PNG\n");
    return 2;
}

const RectWithBacking kWholeFrame(layout::Rect::infinite(), 1.0, true);

QLabel* rateLabel(QWidget* parent, const QString& title, std::function<double()> rate) {
    auto* label = new QLabel(title + ": 0.0 fps", parent);
    kit::name(label, "Rate");
    auto* timer = new QTimer(label);
    QObject::connect(timer, &QTimer::timeout, label,
                     [label, title, rate] { label->setText(QString("%1: %2 fps").arg(title).arg(rate(), 0, 'f', 1)); });
    timer->start(500);
    return label;
}

// Set-up of the composition views, on the main queue (the layout works there).
Task<void> setUpTransforms(std::shared_ptr<LayerBasedComposition3> composition, std::function<void()> then) {
    for (const char* name : {"b", "a", "c"})
        co_await composition->addTransform(name, ResponsiveLayerLayout3Transform(layout::Size(320, 180), 1, 1));
    co_await composition->resizeTo(layout::Size(1280, 720), false, true);
    then();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    kit::applyColourScheme(kit::ColourScheme::light);
    QString view, shot;
    double seconds = 2;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage();
        const QString a = args[i], v = args[++i];
        bool ok = true;
        if (a == "--view") view = v;
        else if (a == "--screenshot") shot = v;
        else if (a == "--seconds") seconds = v.toDouble(&ok);
        else return usage();
        if (!ok || !(seconds >= 0)) return usage();
    }
    if (shot.isEmpty() || (view != "preview" && view != "single-layer" && view != "compositor" && view != "transforms" &&
                              view != "temporary-layer"))
        return usage();

    QWidget window;
    window.setWindowTitle("Dovovo6 Developer View");
    window.resize(800, 520);
    auto* box = new QVBoxLayout(&window);
    const auto screen = SendableScreen::firstScreen();
    const auto screenInfo = screen ? screen->toScreen() : std::nullopt;
    std::unique_ptr<CaptureSystemObservable> system;
    std::shared_ptr<RenderedStreamLayer> layer;
    std::shared_ptr<LayerBasedComposition3> composition;
    std::atomic<bool> stop{false};
    std::thread renderer;
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> textures;
    auto holder = std::make_shared<MetalTexturePublisherObservable>();

    if (view != "transforms" && !screenInfo) {
        auto* error = new QLabel("ERROR: there is no screen to capture");
        kit::name(error, "Error");
        box->addWidget(error);
    } else if (view == "transforms") {
        auto store = Layout3TransformsStore::make();
        composition = LayerBasedComposition3::make("TransformDebug", store);
        auto* debug = new TransformDebugView(composition->layoutForDebuggingOnly(), store);
        box->addWidget(debug);
        spawn(mainQueue(), setUpTransforms(composition, [debug] {
            debug->refresh();
            for (const auto& line : debug->lines())
                if (line.text.rfind("Name: ", 0) == 0) std::printf("%s\n", line.text.c_str());
            std::fflush(stdout);
        }));
    } else if (view == "temporary-layer") {
        system = std::make_unique<CaptureSystemObservable>(false, true);
        auto frames = std::make_shared<rx::PassthroughSubject<std::optional<CapturedFrame>>>();
        auto* temporary = new TemporaryLayerView("Temporary", frames->publisher(), &window);
        box->addWidget(temporary, 1);
        system->renderingObservable->trackCallingClosure("First", [frames](const CapturedFrame& frame) {
            frames->send(frame);
        });
        system->startAsRenderedStream(SendableScreen{CaptureSystem::mainDisplay().displayID});
        auto counter = system->renderingObservable->fpsCounter();
        box->addWidget(rateLabel(&window, "Temporary", [counter] { return counter->fps(); }));
    } else if (view == "single-layer") {
        auto* single = new SingleLayerCaptureView(&window);
        box->addWidget(single, 1);
        auto counter = single->system().renderingObservable->fpsCounter();
        box->addWidget(rateLabel(&window, "First", [counter] { return counter->fps(); }));
    } else if (view == "compositor") {
        auto* composed = new LayerCompositorCaptureView(&window);
        box->addWidget(composed, 1);
        auto counter = composed->system().renderingObservable->fpsCounter();
        box->addWidget(rateLabel(&window, "Second", [counter] { return counter->fps(); }));
    } else {
        const layout::Size size = screenInfo->frame().size;
        system = std::make_unique<CaptureSystemObservable>(false, true);
        layer = RenderedStreamLayer::make("Compose (method2)");
        system->renderingObservable->trackCallingClosure(
            "First", [layer](const CapturedFrame& frame) { layer->setCaptureFrameNoAnimation(frame, kWholeFrame); });
        system->startAsRenderedStream(SendableScreen{CaptureSystem::mainDisplay().displayID});
        {
            // preview: render the layer 30 times a second at half size and publish the frames.
            const int w = int(size.width / 2), h = int(size.height / 2);
            layer->setFrame(platform::Rect(0, 0, w, h));
            layer->layoutIfNeeded();
            holder->setTexturePublisher(textures.publisher());
            auto* preview = new MetalTexturePreviewView(QSizeF(size.width, size.height),
                                                        MetalTexturePreviewView::FillType::fit, holder, "dev-views");
            auto paints = std::make_shared<std::pair<std::uint64_t, QElapsedTimer>>();
            paints->second.start();
            box->addWidget(rateLabel(&window, "Preview", [preview, paints] {
                const double elapsed = std::max<qint64>(1, paints->second.restart()) / 1000.0;
                const auto now = preview->paintCount();
                const double rate = double(now - paints->first) / elapsed;
                paints->first = now;
                return rate;
            }));
            box->addWidget(preview, 1);
            renderer = std::thread([&, w, h] {
                platform::CompositorOptions options;
                options.width = w;
                options.height = h;
                auto made = platform::makeCompositor(options);
                std::uint64_t n = 0;
                while (!stop.load() && made.compositor) {
                    platform::LayerSnapshot scene;
                    scene.state.bounds = platform::Rect(0, 0, w, h);
                    scene.state.position = platform::Point(w / 2.0, h / 2.0);
                    scene.sublayers.push_back(platform::LayerSnapshot::capture(*layer));
                    auto target = platform::PixelBuffer::create(w, h);
                    if (auto picture = made.compositor->render(scene, target)) {
                        const double t = double(monotonicNanoseconds()) / 1e9;
                        textures.send(MetalTextureWrapper{t, std::make_shared<MetalTexture>(picture, ++n)});
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(33));
                }
            });
        }
    }
    window.show();
    QTimer::singleShot(int(seconds * 1000), &window, [&] {
        if (!window.grab().save(shot, "PNG")) std::fprintf(stderr, "error=cannot write %s\n", qPrintable(shot));
        for (auto* label : window.findChildren<QLabel*>())
            if (label->accessibleName() == "Rate" || label->accessibleName() == "Error")
                std::printf("%s\n", qPrintable(label->text()));
        std::fflush(stdout);
        app.quit();
    });
    const int code = app.exec();
    stop = true;
    if (renderer.joinable()) renderer.join();
    if (system) system->stopRenderedStream();
    return code;
}
