// Stand-ins for the rendering store's tests: a synchroniser that counts frame requests, a
// renderer that records its teardown, and the owner's externals fed from subjects.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Rendering/RenderingExternals.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo::testing {

// Starts `task` on the main queue and pumps `main` until it has ended, on whichever actor it
// hopped to last; false when it did not end within `limit`.
inline bool runToEnd(qtr::TestMainQueue& main, qtr::Task<void> task, qtr::Nanoseconds limit) {
    std::atomic<bool> done{false};
    qtr::spawn(qtr::mainQueue(), [](qtr::Task<void> t, std::atomic<bool>* d) -> qtr::Task<void> {
        co_await std::move(t);
        d->store(true);
    }(std::move(task), &done));
    return main.runUntil([&] { return done.load(); }, limit);
}

class CountingSynchronizer final : public NoOpPresetLayerSynchronization {
public:
    void requestForcedFrameRender() override { ++requests; }
    std::atomic<int> requests{0};
};

class FakeRenderer : public RendererForPreset {
public:
    explicit FakeRenderer(std::optional<Preset> preset, QUuid id = QUuid::createUuid())
        : RendererForPreset(id, std::move(preset), std::make_shared<CountingSynchronizer>()) {}
    qtr::Task<void> teardown() override {
        tornDown = true;
        co_return;
    }
    bool tornDown = false;
};

// Another class of renderer: never equal to a FakeRenderer, whatever its id.
class OtherRenderer final : public FakeRenderer {
public:
    using FakeRenderer::FakeRenderer;
};

// The owner's inputs, driven by the test. The builder makes FakeRenderers, or throws for
// the presets named in `failFor`.
class ExternalsFeed {
public:
    RenderingExternals externals() {
        return RenderingExternals{isRecording.publisher(), currentPreset.publisher(), startupComplete.publisher(),
                                  [this](Preset preset) { return build(std::move(preset)); }};
    }
    qtr::Task<std::shared_ptr<RendererForPreset>> build(Preset preset) {
        built.push_back(preset.name);
        for (const auto& name : failFor)
            if (preset.name == name) throw std::runtime_error("cannot render " + name);
        auto renderer = std::make_shared<FakeRenderer>(preset);
        renderers.push_back(renderer);
        co_return renderer;
    }

    qtr::rx::CurrentValueSubject<bool> isRecording{false};
    qtr::rx::CurrentValueSubject<std::optional<Preset>> currentPreset{std::nullopt};
    qtr::rx::CurrentValueSubject<bool> startupComplete{false};
    std::vector<std::string> failFor;
    std::vector<std::string> built;
    std::vector<std::shared_ptr<FakeRenderer>> renderers;
};

}  // namespace dovovo::testing
