// The synchroniser of the empty renderer: it keeps only the sources-enabled flag, its three
// publishers never send, and everything else returns at once.
#pragma once

#include <atomic>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class DOVOVO6_EXPORT NoOpPresetLayerSynchronization : public PresetLayerSynchronization {
public:
    qtr::Task<bool> sourcesEnabled() override;
    qtr::Task<void> setSourcesEnabled(bool enabled) override;
    qtr::rx::Publisher<std::monostate> forceFrameRender() const override { return forceFrameRender_.publisher(); }
    qtr::rx::Publisher<std::int64_t> syncNumberPublisher() const override { return syncNumber_.publisher(); }
    qtr::rx::Publisher<FrameReceived> frameReceived() const override { return frameReceived_.publisher(); }
    qtr::Task<SyncInfoRef> syncInfo(QUuid) override { co_return nullptr; }
    void requestForcedFrameRender() override {}
    qtr::Task<void> startSynchronizer(qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>,
                                      std::weak_ptr<PresetSynchronizationEvents>) override {
        co_return;
    }
    qtr::Task<void> stopSynchronizer() override { co_return; }
    qtr::Task<void> handle(qtr::EventTapEvent) override { co_return; }

private:
    std::atomic<bool> sourcesEnabled_{true};  // the only state: any thread
    qtr::rx::PassthroughSubject<std::monostate> forceFrameRender_;
    qtr::rx::PassthroughSubject<std::int64_t> syncNumber_;
    qtr::rx::PassthroughSubject<FrameReceived> frameReceived_;
};

}  // namespace dovovo
