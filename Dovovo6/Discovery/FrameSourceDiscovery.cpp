#include "Dovovo6/Discovery/FrameSourceDiscovery.h"

#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitAudioSyncInfo.h"

namespace dovovo {

namespace {

// Discovery calls these on its process's queue; the source's own work runs where the
// source puts it, and the process waits for it.
class FrameSourceAdapter final : public DiscoverySource {
public:
    explicit FrameSourceAdapter(std::shared_ptr<FrameSource> source) : source_(std::move(source)) {}
    ~FrameSourceAdapter() override { stop(); }

    void prepare(const qtr::VideoRenderSettings& settings) override { qtr::syncWait(source_->prepare(settings)); }
    void start(bool force) override { qtr::syncWait(source_->startFrameSource(force)); }
    void stop() override {
        if (stopped_) return;
        stopped_ = true;
        qtr::syncWait(source_->stopFrameSource());
        try {
            qtr::syncWait(source_->cleanupForDestruction());
        } catch (...) {
        }
    }
    void update(const PresetLayer& layer, const qtr::VideoRenderSettings& settings) override {
        // Discovery's sources carry no sound.
        qtr::syncWait(source_->updateUsing(layer, SCKitAudioSyncInfo{}, settings));
    }
    qtr::rx::Cancellable subscribeFrames(std::function<void(std::optional<qtr::Size>)> onFrame,
                                         std::function<void()> onCompletion) override {
        return source_->framePublisher().sink(
            [onFrame](const OptionalFrame& frame) {
                onFrame(frame ? std::optional<qtr::Size>(frame->sizeInPixels()) : std::nullopt);
            },
            [onCompletion](qtr::rx::Completion) {
                if (onCompletion) onCompletion();
            });
    }

private:
    std::shared_ptr<FrameSource> source_;
    bool stopped_ = false;
};

}  // namespace

DiscoverySourceFactory frameSourceDiscoveryFactory(std::shared_ptr<PresetToHighlighterBridge> highlights,
                                                   std::shared_ptr<qtr::ActorFactory> actors) {
    return [highlights, actors](const Preset& preset, const PresetLayer& layer) -> std::shared_ptr<DiscoverySource> {
        auto source = qtr::syncWait(FrameSourceFactory::make(preset, layer, highlights, actors));
        if (!source) return nullptr;
        return std::make_shared<FrameSourceAdapter>(std::move(source));
    };
}

}  // namespace dovovo
