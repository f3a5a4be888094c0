#include "Dovovo6/Models/FrameSource/FrameSourceFactory.h"

#include "Dovovo6/Models/FrameSource/AVFDeviceFrameSource.h"
#include "Dovovo6/Models/FrameSource/EmptyFrameSource.h"
#include "Dovovo6/Models/FrameSource/ImageFrameSource.h"
#include "Dovovo6/Models/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/FrameSource/TextFrameSource.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

qtr::Task<std::shared_ptr<FrameSource>> FrameSourceFactory::make(Preset preset, PresetLayer layer,
                                                                 std::shared_ptr<PresetToHighlighterBridge> highlights) {
    switch (layer.layerType().kindOfCase()) {
        case LayerType::Case::scKit:
            co_return co_await SCKitFrameSource::create(std::move(preset), std::move(layer), defaultShareableContentSource(),
                                                        CaptureStreamFactory::x11(), soundServerCaptureFactory(),
                                                        std::move(highlights));
        case LayerType::Case::avfDevice:
            co_return FrameSource::create<AVFDeviceFrameSource>(std::move(layer));
        case LayerType::Case::image:
            co_return FrameSource::create<ImageFrameSource>(std::move(layer));
        case LayerType::Case::keypress:
            co_return FrameSource::create<TextFrameSource>(std::move(layer));
        case LayerType::Case::uiSeparator:
        case LayerType::Case::uiSeparator2:
        case LayerType::Case::uiSeparator3:
        case LayerType::Case::empty:
            co_return FrameSource::create<EmptyFrameSource>(std::move(layer));
    }
    co_return nullptr;
}

}  // namespace dovovo
