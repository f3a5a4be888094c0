// preview-preset [preset flags] --seconds S --png OUT.png [--then NAME]
//
// Runs the application store, the rendering owner and the preset renderer of the selected
// preset for S seconds and writes the last preview picture. Prints canvas=WxH,
// throttle_target=F, render_requests=N, post_throttle=N, rendered=N and layers=N (rendered
// layers in the composition). With --then NAME (a preset of the --presets file) it selects
// that preset after S seconds, runs S seconds more, prints the lines again and then
// renderers_started=N renderers_alive=N. Exit 0; 1 on a runtime error; 2 for usage. The
// preset flags are those of tools/PresetFlags.h.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include "Dovovo6/Models2/Keypress/KeypressListening.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {
int usage(const std::string& why) {
    return tools::usageError("preview-preset", why, "--seconds S --png OUT.png [--then NAME]");
}
}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    double seconds = -1;
    std::string png;
    std::optional<std::string> then;
    const auto why = flags.takeAllWithValues(argc, argv, [&](const std::string& arg, const std::string& value) -> std::string {
        if (arg == "--seconds") {
            try {
                seconds = std::stod(value);
            } catch (...) {
                return "bad --seconds " + value;
            }
            if (!(seconds > 0)) return "bad --seconds " + value;
        } else if (arg == "--png") {
            png = value;
        } else if (arg == "--then") {
            then = value;
        } else {
            return "unknown option " + arg;
        }
        return {};
    });
    if (!why.empty()) return usage(why);
    if (seconds <= 0 || png.empty()) return usage("--seconds and --png are required");
    if (then && !flags.presetsFile) return usage("--then needs --presets");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    flags.applyPreferences();
    // The mic: sources the flags name, the capture devices of the tool's store.
    const auto captureDevices = flags.captureDevices();
    const QTRPresetsState presets =
        tools::presetsForRun("preview-preset", flags, *captureDevices, [&flags] { flags.restorePreferences(); });
    std::optional<Preset> next;
    if (then) {
        for (const auto& p : presets.presets)
            if (p.name == *then) next = p;
        if (!next) return usage("no preset named " + *then);
    }
    // Typed keys reach the keypress layers, as in the application.
    if (qEnvironmentVariableIsSet("DISPLAY")) startKeypressListeningAtLaunch();
    auto store = tools::storeForRun(presets, captureDevices);

    // The rendering owner follows the store's selected preset and builds preset renderers.
    qtr::rx::CurrentValueSubject<std::optional<Preset>> current(presets.selectedPreset());
    auto following = store->stateChanged.sink([&](const Dovovo6State& s) { current.send(s.presets.selectedPreset()); });
    qtr::rx::CurrentValueSubject<bool> recording(false), startup(true);
    std::vector<std::weak_ptr<PresetRenderer>> made;
    std::string failure;
    auto build = presetRendererBuilder(store, {});
    RenderingExternals externals{recording.publisher(), current.publisher().removeDuplicates(), startup.publisher(),
                                 [&](Preset p) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                     auto built = co_await qtr::attempt([&] { return build(std::move(p)); });
                                     if (!built) {
                                         failure = built.errorMessage();
                                         QCoreApplication::exit(1);
                                     }
                                     auto r = std::move(built).value();
                                     made.push_back(std::static_pointer_cast<PresetRenderer>(r));
                                     co_return r;
                                 }};
    auto owner = Rendering::make(externals);

    std::mutex mutex;
    qtr::platform::PixelBufferRef last;
    qtr::rx::Cancellable textures;
    auto watchTextures = [&] {
        auto publisher = owner->texturePublisher()->texturePublisher();
        textures = publisher.sink([&](const std::optional<qtr::MetalTextureWrapper>& t) {
            if (!t || !t->texture) return;
            std::lock_guard lock(mutex);
            last = t->texture->pixels();
        });
    };
    auto report = [&] {
        auto r = std::dynamic_pointer_cast<PresetRenderer>(owner->rendererForPreset());
        if (!r) {
            std::cerr << "preview-preset: no renderer\n";
            return;
        }
        const auto size = r->canvasSize();
        std::cout << "canvas=" << static_cast<int>(size.width) << "x" << static_cast<int>(size.height) << "\n"
                  << "throttle_target=" << r->throttledRenderTarget() << "\n"
                  << "render_requests=" << r->renderRequestFpsCounter->totalFrameCount() << "\n"
                  << "post_throttle=" << r->postThrottleRenderFpsCounter->totalFrameCount() << "\n"
                  << "rendered=" << r->renderFpsCounter->totalFrameCount() << "\n"
                  << "layers=" << r->composition()->rootLayer()->sublayers().size() << std::endl;
    };
    // The last picture: one more frame is asked for, then the run ends once it has come (a
    // preset without pictures renders about once a second, so that can take a while).
    QTimer waitForPicture;
    int waited = 0;
    auto finish = [&] {
        watchTextures();
        if (auto r = owner->rendererForPreset(); r && r->layerSynchronizer()) r->layerSynchronizer()->requestForcedFrameRender();
        QObject::connect(&waitForPicture, &QTimer::timeout, [&] {
            waited += 50;
            bool have = false;
            {
                std::lock_guard lock(mutex);
                have = last != nullptr;
            }
            if ((have && waited >= 300) || waited >= 3000) QCoreApplication::exit(0);
        });
        waitForPicture.start(50);
    };
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        report();
        if (!next) {
            finish();
            return;
        }
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{*next}));
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            report();
            int alive = 0;
            for (const auto& w : made) alive += w.expired() ? 0 : 1;
            std::cout << "renderers_started=" << made.size() << " renderers_alive=" << alive << std::endl;
            finish();
        });
    });
    int code = app.exec();
    flags.restorePreferences();
    if (!failure.empty()) std::cerr << "preview-preset: " << failure << "\n";
    textures.cancel();
    {
        std::lock_guard lock(mutex);
        if (!last) {
            std::cerr << "preview-preset: nothing was rendered\n";
            code = 1;
        } else if (!QImage(last->data(), last->width(), last->height(), static_cast<qsizetype>(last->stride()),
                           QImage::Format_ARGB32)
                        .copy()
                        .save(QString::fromStdString(png), "PNG")) {
            std::cerr << "preview-preset: cannot write " << png << "\n";
            code = 1;
        }
    }
    tools::leaveTool(code);
}
