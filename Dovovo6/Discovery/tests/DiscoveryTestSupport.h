// A frame source that discovery tests drive by hand, and an application store on the
// hand-pumped main queue that records the layer actions it reduces.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo::testing {

class FakeDiscoverySource final : public DiscoverySource {
public:
    // What start() sends at once (none sends nothing).
    std::vector<std::optional<qtr::Size>> framesOnStart;
    bool failPrepare = false;
    std::atomic<int> starts{0}, stops{0}, updates{0};

    void prepare(const qtr::VideoRenderSettings&) override {
        if (failPrepare) throw std::runtime_error("prepare failed");
    }
    void start(bool) override {
        ++starts;
        for (const auto& f : framesOnStart) send(f);
    }
    void stop() override { ++stops; }
    void update(const PresetLayer&, const qtr::VideoRenderSettings&) override { ++updates; }
    qtr::rx::Cancellable subscribeFrames(std::function<void(std::optional<qtr::Size>)> onFrame,
                                         std::function<void()>) override {
        std::lock_guard lock(mutex_);
        onFrame_ = std::move(onFrame);
        return qtr::rx::Cancellable([this] {
            std::lock_guard lock(mutex_);
            onFrame_ = nullptr;
        });
    }
    void send(std::optional<qtr::Size> frame) {
        std::function<void(std::optional<qtr::Size>)> f;
        {
            std::lock_guard lock(mutex_);
            f = onFrame_;
        }
        if (f) f(frame);
    }

private:
    std::mutex mutex_;
    std::function<void(std::optional<qtr::Size>)> onFrame_;
};

// A registry whose sources are `sources` (in the order asked; none when empty), given to
// `store` (an application store) when one is named.
struct FakeDiscovery {
    std::vector<std::shared_ptr<FakeDiscoverySource>> sources;
    std::atomic<int> made{0};
    std::shared_ptr<LayerDiscovery> discovery;

    explicit FakeDiscovery(Dovovo6Store* store = nullptr, std::chrono::nanoseconds timeout = std::chrono::seconds(10)) {
        discovery = std::make_shared<LayerDiscovery>(
            [this](const Preset&, const PresetLayer&) -> std::shared_ptr<DiscoverySource> {
                const auto i = made++;
                if (i >= static_cast<int>(sources.size())) return nullptr;
                return sources[i];
            },
            timeout);
        if (store) store->presetLayerMiddleware->setDiscovery(discovery);
    }
};

class AppStoreWithMiddlewareTest : public ModelTest {
protected:
    // The devices the fixture's store looks up from now on.
    void setDevices(std::vector<CaptureDeviceInfo> list) {
        ModelTest::setDevices(std::move(list));
        if (store) store->setCaptureDeviceDirectory(deviceDirectory);
    }
    void SetUp() override {
        ModelTest::SetUp();
        // The test body plays the main thread (the store takes dispatches only there).
        onMain.emplace(&qtr::mainQueue(), &main.queue(), "com.qtr.main");
        ApplicationStoreOptions options;
        options.widthMultiple = [this] { return widthMultiple; };
        options.discoversLayers = discoversLayers;
        options.captureDevices = deviceDirectory;
        store = makeApplicationStore({}, options);
        store->setUndoManager(undo);
        auto chain = store->middleware();
        chain.insert(chain.begin(), [this](DispatchFunction, Dovovo6Store::GetState) {
            return [this](DispatchFunction next) {
                return DispatchFunction([this, next](const Action& action) {
                    record(action);
                    next(action);
                });
            };
        });
        store->setMiddleware(chain);
    }
    void TearDown() override {
        main.queue().runUntilIdle();
        store.reset();
        onMain.reset();
        ModelTest::TearDown();
    }
    void record(const Action& action) {
        const auto* psa = actionAs<PresetStoreAction>(action);
        if (!psa) {
            if (const auto* ui = actionAs<UIAction>(action)) log.push_back("ui:" + ui->description());
            return;
        }
        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
        if (!on) return;
        if (const auto* la = std::get_if<PresetAction::Layer>(&on->action.action)) {
            auto text = la->action.description();
            log.push_back(text.substr(0, text.find('(')));
        } else {
            auto text = on->action.description();
            log.push_back("preset:" + text.substr(0, text.find('(')));
        }
    }
    std::vector<std::string> layerActionsNamed(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& entry : log)
            for (const auto& n : names)
                if (entry == n) out.push_back(entry);
        return out;
    }
    Preset addPreset(const std::string& name, qtr::Size canvas = {1920, 1080}) {
        Preset p(name);
        auto settings = p.renderSettings.videoSettings;
        settings.setTargetFrameSize(canvas);
        p.renderSettings.videoSettings = settings;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        return *store->getState().presets.findPreset(p.id);
    }
    Preset preset() const { return *store->getState().presets.selectedPreset(); }
    template <class Pred>
    bool pumpUntil(Pred done, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
        return main.queue().runUntil(done, timeout);
    }

    MainQueueScope main;
    std::optional<qtr::detail::ExecutorScope> onMain;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::shared_ptr<Dovovo6Store> store;
    std::optional<double> widthMultiple;
    // False (set before SetUp): the store starts no discovery.
    bool discoversLayers = true;
    std::vector<std::string> log;
};

}  // namespace dovovo::testing
