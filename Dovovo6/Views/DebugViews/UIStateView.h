// Two developer panels and their data sources.
//
// UIStateView shows the interface part of the application state: render size, editing
// canvas size, whether a drag or resize is under way. Its observable starts with the store's
// current `ui` value and takes every later different one on the thread the store publishes
// on (no queue hop, no throttle): a store change that leaves `ui` alone redraws nothing.
//
// RenderingTextureDebugView counts the texture streams the rendering owner made and the
// textures the current stream delivers; without an owner it watches the process-wide
// fallback stream that yields one empty texture.
//
// Without the store they read (before start-up) each panel says so and stays empty.
#pragma once

#include <memory>

#include <QLabel>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRVideo2/Metal/TexturePublication.h"

namespace dovovo {

class Dovovo6Store;
class RenderingStore;

class DOVOVO6_EXPORT UIStateView : public QWidget {
    Q_OBJECT
public:
    // `store` none: no application store ("No application store").
    explicit UIStateView(QWidget* parent = nullptr);
    UIStateView(std::shared_ptr<Dovovo6Store> store, QWidget* parent);

    // Follows `store`'s `ui`; none without a store.
    static std::shared_ptr<ObservableValue<UIState>> makeUIStateObservable(const std::shared_ptr<Dovovo6Store>& store);

    const std::shared_ptr<ObservableValue<UIState>>& uiState() const { return uiState_; }
    // The four lines as shown.
    QStringList lines() const;
    // How many times the panel redrew from a new value.
    int redraws() const { return redraws_; }

private:
    void redraw();
    std::shared_ptr<ObservableValue<UIState>> uiState_;
    QLabel* text_ = nullptr;
    int redraws_ = 0;
    qtr::rx::Cancellable changes_;
};

class DOVOVO6_EXPORT RenderingTextureDebugView : public QWidget {
    Q_OBJECT
public:
    explicit RenderingTextureDebugView(QWidget* parent = nullptr);
    // Over `store`'s rendering owner; none: the fallback stream only.
    RenderingTextureDebugView(const std::shared_ptr<RenderingStore>& store, QWidget* parent);

    // The rendering store's observable of the owner (none without the store).
    static std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> makeRenderingObservable(
        const std::shared_ptr<RenderingStore>& store);
    // One empty texture, then the end; made once, shared by every view.
    static const qtr::MetalTexturePublisherObservable::TexturePublisher& defaultTexturePublisher();

    std::int64_t pubChangeCount() const { return pubChangeCount_; }
    std::int64_t textureCounter() const { return textureCounter_; }
    QStringList lines() const;

private:
    void start();
    void watchStream(qtr::MetalTexturePublisherObservable::TexturePublisher stream);
    void redraw();
    std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> rendering_;
    std::int64_t pubChangeCount_ = 0;
    std::int64_t textureCounter_ = 0;
    QLabel* text_ = nullptr;
    QLabel* count_ = nullptr;
    qtr::rx::Cancellable streams_;
    qtr::rx::Cancellable textures_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
