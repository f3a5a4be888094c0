// The sound a screen-capture layer brings to the recording.
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"

namespace dovovo {

namespace {
bool isDisplayBasedCapture(const PresetLayer& layer) {
    const auto& type = layer.layerType();
    if (!type.isSCKit()) return false;
    const auto kind = sckit::captureKind(layer.state());
    return kind == qtr::ScreenCaptureKind::entireScreen || kind == qtr::ScreenCaptureKind::cropRectOnScreen;
}
}  // namespace

SCKitAudioContributorSpec PresetLayer::audioContribution() const {
    const auto& s = state();
    if (!s.layerType().isSCKit()) return SCKitAudioContributorSpec::none();
    const auto kind = sckit::captureKind(s);
    const bool selected = sckit::useSelected(s);
    // Resolved before the audio check so that an unreadable display is reported either way.
    const auto screen = sckit::decodeScreen(s);
    if (!audio::hasActiveAudio(s)) return SCKitAudioContributorSpec::none();

    switch (kind) {
        case qtr::ScreenCaptureKind::singleWindow: {
            if (auto info = sckit::singleWindowInfo(s)) {
                std::set<std::string> ids(info->applicationIds.begin(), info->applicationIds.end());
                QTR_LOG_DEBUG(loggers::layers(), "selected window: returning app IDS {}", setText(ids));
                return SCKitAudioContributorSpec::applicationIds(std::move(ids));
            }
            QTR_LOG_WARNING(loggers::layers(),
                            "WARNING: layer: {}, kind is {}. But has no singleWindowInfo, NOT RETURNING ANY AUDIO "
                            "CONTRIBUTORS",
                            name, qtr::description(kind));
            return SCKitAudioContributorSpec::none();
        }
        case qtr::ScreenCaptureKind::entireScreen:
        case qtr::ScreenCaptureKind::cropRectOnScreen:
            if (selected && screen) return SCKitAudioContributorSpec::display(*screen);
            QTR_LOG_WARNING(loggers::layers(),
                            "WARNING: layer: {}, kind is == {}. NOT RETURNING ANY AUDIO CONTRIBUTORS ({})", name,
                            qtr::description(kind), coding::uuidText(id));
            return SCKitAudioContributorSpec::none();
        case qtr::ScreenCaptureKind::applications: {
            const auto list = sckit::appIDs(s);
            std::set<std::string> ids(list.begin(), list.end());
            QTR_LOG_DEBUG(loggers::layers(), "selected app: returning app IDS {}", setText(ids));
            return SCKitAudioContributorSpec::applicationIds(std::move(ids));
        }
    }
    return SCKitAudioContributorSpec::none();
}

bool PresetLayer::isSCKitAudioOwner(const std::vector<PresetLayer>& among, bool fallback) const {
    // Window and application captures own their own sound only while no display's sound is
    // recorded (`fallback` is whether one is); layers that capture no screen never own it.
    if (layerType().isSCKit() && !isDisplayBasedCapture(*this)) return !fallback;
    if (!isDisplayBasedCapture(*this)) return false;
    const PresetLayer* owner = nullptr;
    for (const auto& other : among)
        if (isDisplayBasedCapture(other) && (!owner || other.order < owner->order)) owner = &other;
    return owner && owner->id == id;
}

}  // namespace dovovo
