// The application store: the undoable store of the application state. Every edit of the
// presets, their layers and the interface state is an action dispatched here on the main
// executor; only preset, layer and presets-list actions can become undo steps, and putting
// a whole presets state into the store clears the undo history.
//
//   auto store = std::make_shared<Dovovo6Store>(Dovovo6State{}, middlewares);
//   store->setUndoManager(undoManager);
//   store->addLayerUndoable(layer, preset);                 // one step "Add Layer"
//   store->dispatch(PresetStoreAction::layer(p, l, PresetLayerAction::SetIsConnected{true}));
//
// The selected preset is also kept as a copy under a lock for readers on other threads
// (nonIsolatedLayer).
//
// Every action is reduced in a context the store builds: the render size of its state, the
// screens its owner gives (setScreensProvider; the system's until then) and itself as the
// view-size service, which answers with the rectangle the editing canvas reports through
// setViewRectProvider (without a canvas it has none). An undo or redo discovers the selected
// layer of the state it installs again, through this store alone. Two stores never share any
// of these.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "Dovovo6/Models2/Layers/ViewSizeComputationService.h"
#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Models2/Reducers/ReductionContext.h"
#include "Dovovo6/Models2/store/UndoableStore.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class RenderingStore;
class PresetLayerMiddleware;

class DOVOVO6_EXPORT Dovovo6Store final : public UndoableStore<Dovovo6State>, public ViewSizeComputationService {
public:
    using ViewRectProvider = std::function<std::optional<qtr::Rect>(const Preset&, const PresetLayer&)>;

    explicit Dovovo6Store(Dovovo6State state = {}, std::vector<Middleware> middleware = {});
    ~Dovovo6Store() override;

    void dispatch(const Action& action, std::source_location where = std::source_location::current()) override;

    // The application's filter: preset-list, preset and layer actions, except the discovery
    // bookkeeping of layers and the render size, which are never undo steps.
    static bool isUndoable(const Action& action);

    std::optional<PresetLayer> layer(const QUuid& presetID, const QUuid& layerID) const;
    void addLayerUndoable(const PresetLayer& layer, const Preset& to);
    // Any thread: the layer of the selected preset as of the last dispatch that changed it.
    std::optional<PresetLayer> nonIsolatedLayer(const QUuid& layerID) const;
    std::optional<Preset> nonIsolatedSelectedPreset() const;

    // The rendering store whose current renderer is asked for a frame after an undo
    // rediscovered the selected layer; without one (or while it holds no renderer with a
    // synchroniser) nobody is asked.
    void setRenderingStore(std::weak_ptr<RenderingStore> store) { renderingStore_ = std::move(store); }

    // The connected screens the reducers place layers on (main display first); none: no
    // screens at all.
    void setScreensProvider(ReductionContext::ScreensQuery screens) { screens_ = std::move(screens); }
    // The screens the provider gives now; none without a provider.
    std::vector<qtr::Screen> connectedScreens() const { return screens_ ? screens_() : std::vector<qtr::Screen>{}; }
    // The context an action is reduced in against `state`.
    ReductionContext reductionContext(const Dovovo6State& state) const;

    // ---- The device services its owner gives (the application context's in the
    // application). Any thread: each is replaced whole, and a reader keeps the one it got.
    // The services the layers this store makes are sized with; an empty member is the
    // system's, as are all of them until set.
    void setNativeSizing(NativeSizingServices services);
    std::shared_ptr<const NativeSizingServices> nativeSizing() const;
    // The capture devices the reducers name and grant device layers and set a preset's
    // video and audio by, its layers' change hashes, its undo snapshots' device marks and
    // its views read, and the output devices a chosen output is resolved by. A store knows
    // no capture device until its owner gives a directory (null: none again); null outputs
    // are the audio device model's.
    void setCaptureDeviceDirectory(std::shared_ptr<const CaptureDeviceDirectory> devices);
    void setOutputDeviceResolver(std::shared_ptr<const OutputDeviceResolver> outputs);
    std::shared_ptr<const CaptureDeviceDirectory> captureDeviceDirectory() const;
    // A token read back from its coded form (a layer's pending operations carry one): its
    // state is decoded with this store's capture devices, so the snapshot an undo installs
    // marks the layers that share a device as the store's own states do. Throws what the
    // decoding throws.
    UndoToken undoTokenFromJSON(const Json& coded) const;

    // The editing canvas answers where it shows a layer (main thread); none removes it.
    void setViewRectProvider(ViewRectProvider provider) { viewRectProvider_ = std::move(provider); }
    std::optional<qtr::Rect> getViewRectForLayer(const Preset& preset, const PresetLayer& layer) const override;

    // The objects behind the middlewares live as long as the store (makeApplicationStore);
    // the layer middleware publishes discovery results.
    void keepMiddlewareObjects(std::vector<std::shared_ptr<void>> objects) { middlewareObjects_ = std::move(objects); }
    std::shared_ptr<PresetLayerMiddleware> presetLayerMiddleware;

    // Republishes the unchanged state (a no-op dispatch on the main executor) for every value
    // of `accessibilityGranted`, so every observer reads the state again when the input
    // permission changes. The application store calls it once with the permission's publisher.
    void setupSubscriptions(qtr::rx::Publisher<bool> accessibilityGranted);

protected:
    // Discovers the selected layer of the installed state again, on a later main-queue turn.
    void afterUndoInstalled(const Dovovo6State& installed) override;

private:
    void rediscoverAfterUndo(const Preset& preset, const PresetLayer& layer);

    mutable std::mutex nonIsolatedMutex_;
    std::optional<Preset> nonIsolatedPreset_;
    std::weak_ptr<RenderingStore> renderingStore_;
    ViewRectProvider viewRectProvider_;
    ReductionContext::ScreensQuery screens_ = [] { return qtr::Screen::screens(); };
    mutable std::mutex devicesMutex_;
    std::shared_ptr<const NativeSizingServices> sizing_;  // none: the system's
    // An empty one of its own until the owner gives one.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices_ = CaptureDeviceDirectory::none();
    std::shared_ptr<const OutputDeviceResolver> outputDevices_;     // none: the audio device model
    std::vector<std::shared_ptr<void>> middlewareObjects_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<Dovovo6Store*> self_ = std::make_shared<Dovovo6Store*>(this);
};

}  // namespace dovovo
