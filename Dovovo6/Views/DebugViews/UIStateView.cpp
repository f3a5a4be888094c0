#include "Dovovo6/Views/DebugViews/UIStateView.h"

#include <QPointer>
#include <QVBoxLayout>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Views/DebugViews/DebugTextLines.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

// An observable fed straight from the store's stream, repeats dropped.
class DirectUIStateObservable final : public ObservableValue<UIState> {
public:
    explicit DirectUIStateObservable(Dovovo6Store& store) : ObservableValue<UIState>(store.getState().ui) {
        subscription_ = store.stateChanged.sink([this](const Dovovo6State& state) {
            if (state.ui == current()) return;
            update(state.ui);
        });
    }

private:
    qtr::rx::Cancellable subscription_;
};

QString sizeText(const qtr::Size& size) { return QString::fromStdString(size.descriptionWithAccuracy(0)); }

}  // namespace

// ---------------------------------------------------------------- interface state

std::shared_ptr<ObservableValue<UIState>> UIStateView::makeUIStateObservable(const std::shared_ptr<Dovovo6Store>& store) {
    if (!store) return nullptr;
    return std::make_shared<DirectUIStateObservable>(*store);
}

UIStateView::UIStateView(QWidget* parent) : UIStateView(nullptr, parent) {}

UIStateView::UIStateView(std::shared_ptr<Dovovo6Store> store, QWidget* parent) : QWidget(parent) {
    setObjectName("UIStateView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    text_ = new QLabel(this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);
    uiState_ = makeUIStateObservable(store);
    if (uiState_) {
        QPointer<UIStateView> self(this);
        changes_ = uiState_->objectDidChange.sink([self](const auto&) {
            if (!self) return;
            ++self->redraws_;
            self->redraw();
        });
    }
    redraw();
}

QStringList UIStateView::lines() const { return text_->text().split('\n'); }

void UIStateView::redraw() {
    if (!uiState_) {
        text_->setText("UI State\nNo application store");
        return;
    }
    const auto& ui = uiState_->current();
    text_->setText(QStringList{"UI State", "Render size (pixels): " + sizeText(ui.currentRenderSizeInPixels),
                               "View canvas size (points): " + sizeText(ui.currentViewCanvasSizeInPoints),
                               QString("In Drag/Resize: ") + (ui.isInLiveDragOrResize ? "true" : "false")}
                       .join('\n'));
}

// ---------------------------------------------------------------- texture streams

std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> RenderingTextureDebugView::makeRenderingObservable(
    const std::shared_ptr<RenderingStore>& store) {
    if (!store) return nullptr;
    return store->renderingObservable();
}

const qtr::MetalTexturePublisherObservable::TexturePublisher& RenderingTextureDebugView::defaultTexturePublisher() {
    // The library's one-empty-texture stream, made once for every view of the process.
    static const qtr::MetalTexturePublisherObservable::TexturePublisher stream =
        qtr::MetalTexturePublisherObservable::emptyOnce();
    return stream;
}

RenderingTextureDebugView::RenderingTextureDebugView(QWidget* parent) : QWidget(parent) { start(); }

RenderingTextureDebugView::RenderingTextureDebugView(const std::shared_ptr<RenderingStore>& store, QWidget* parent)
    : QWidget(parent) {
    rendering_ = makeRenderingObservable(store);
    start();
}

void RenderingTextureDebugView::start() {
    setObjectName("RenderingTextureDebugView");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    text_ = debugtext::line("", this);
    count_ = debugtext::line("", this);
    column->addWidget(text_);
    column->addWidget(count_);
    std::shared_ptr<Rendering> owner = rendering_ ? rendering_->current() : nullptr;
    if (owner && owner->texturePublisher()) {
        pubChangeCount_ = owner->numberOfCreatedPublishers();
        std::weak_ptr<bool> alive = alive_;
        std::weak_ptr<Rendering> weakOwner = owner;
        streams_ = owner->texturePublisher()->texturePublisherStream().sink(
            [this, alive, weakOwner](const qtr::MetalTexturePublisherObservable::TexturePublisher& stream) {
                qtr::mainQueue().post([this, alive, weakOwner, stream] {
                    if (alive.expired()) return;
                    if (auto o = weakOwner.lock()) pubChangeCount_ = o->numberOfCreatedPublishers();
                    watchStream(stream);
                });
            });
    } else {
        watchStream(defaultTexturePublisher());
    }
    redraw();
}

void RenderingTextureDebugView::watchStream(qtr::MetalTexturePublisherObservable::TexturePublisher stream) {
    textures_ = stream.sink(debugtext::onMain(alive_, [this] {
        ++textureCounter_;
        redraw();
    }));
    redraw();
}

QStringList RenderingTextureDebugView::lines() const { return {text_->text(), count_->text()}; }

void RenderingTextureDebugView::redraw() {
    debugtext::set(text_, QString("Tex Pub Creates: %1").arg(pubChangeCount_));
    debugtext::set(count_, QString("Texture Count: %1").arg(textureCounter_));
}

}  // namespace dovovo
