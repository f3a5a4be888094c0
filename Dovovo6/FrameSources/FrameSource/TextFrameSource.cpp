#include "Dovovo6/FrameSources/FrameSource/TextFrameSource.h"

#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

std::string TextFrameSource::keyFor(const PresetLayer& layer) {
    return layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

qtr::Task<void> TextFrameSource::startFrameSource(bool) {
    auto constructor = store_.getOrCreateKeypressConstructor(keyFor(layerCopy()))->keypressConstructor();
    std::weak_ptr<FrameSource> weak = weak_from_this();
    keySubscriptions_.insert(constructor->timedStringPublisher(2.0).sink(
        [weak](const KeypressStringConstructor::KeypressString& value) {
            if (auto self = std::static_pointer_cast<TextFrameSource>(weak.lock()))
                self->sendFrame(qtr::CapturedFrame(value.string));
        }));
    co_return;
}

qtr::Task<void> TextFrameSource::stopFrameSource() {
    co_await qtr::on(PLSActor::of(actors()));
    keySubscriptions_.cancelAll();
    store_.removeKeypressConstructor(keyFor(layerCopy()));
    co_await FrameSource::stopFrameSource();
}

qtr::Task<void> TextFrameSource::cleanupForDestruction() {
    keySubscriptions_.cancelAll();
    co_await FrameSource::cleanupForDestruction();
}

qtr::Task<void> TextFrameSource::updateUsing(PresetLayer layer, SCKitAudioSyncInfo info, qtr::VideoRenderSettings settings) {
    co_await FrameSource::updateUsing(layer, std::move(info), std::move(settings));
    auto constructor = store_.keypressConstructor(keyFor(layer));
    if (!constructor) co_return;
    const auto options = keypress::textRenderOptions(layer.state());
    QTR_LOG_DEBUG(qtr::Logging::loggerWithID("keypresses"), "Updating keypress constructor for layer {}, {}", layer.name,
                  options.description(", "));
    constructor->keypressConstructor()->setOptions(KeypressStringConstructor::Options::fromBits(options.rawValue));
}

}  // namespace dovovo
