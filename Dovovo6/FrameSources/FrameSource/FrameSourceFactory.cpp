#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"

#include "Dovovo6/FrameSources/FrameSource/AVFDeviceFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/EmptyFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/ImageFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/TextFrameSource.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

qtr::Task<std::shared_ptr<FrameSource>> FrameSourceFactory::make(Preset preset, PresetLayer layer,
                                                                 std::shared_ptr<PresetToHighlighterBridge> highlights,
                                                                 std::shared_ptr<qtr::ActorFactory> actors) {
    switch (layer.layerType().kindOfCase()) {
        case LayerType::Case::scKit:
            co_return co_await SCKitFrameSource::create(std::move(preset), std::move(layer), defaultShareableContentSource(),
                                                        CaptureStreamFactory::x11(), soundServerCaptureFactory(),
                                                        std::move(highlights), std::move(actors));
        case LayerType::Case::avfDevice:
            co_return FrameSource::create<AVFDeviceFrameSource>(std::move(layer), std::move(actors));
        case LayerType::Case::image:
            co_return FrameSource::create<ImageFrameSource>(std::move(layer), std::move(actors));
        case LayerType::Case::keypress:
            co_return FrameSource::create<TextFrameSource>(std::move(layer), KeypressStore::shared(), std::move(actors));
        case LayerType::Case::uiSeparator:
        case LayerType::Case::uiSeparator2:
        case LayerType::Case::uiSeparator3:
        case LayerType::Case::empty:
            co_return FrameSource::create<EmptyFrameSource>(std::move(layer), std::move(actors));
    }
    co_return nullptr;
}

}  // namespace dovovo
