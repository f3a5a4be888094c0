// Read-only questions about a preset's layers, the one derivation that keeps the record
// flags in line with them, and the hashes that change detection compares.
#include <algorithm>

#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

bool isCropRect(const LayerType& type) {
    return type.isSCKit() && type.captureKind() == qtr::ScreenCaptureKind::cropRectOnScreen;
}

void hashDevice(qtr::Hasher& h, const std::optional<CaptureDeviceInfo>& device) {
    h.combine(device.has_value());
    if (!device) return;
    h.combine(std::string_view(device->uniqueID));
    h.combine(std::string_view(device->localizedName));
    h.combine(device->hasAudio);
    h.combine(device->hasVideo);
    h.combine(device->hasMuxed);
}

std::vector<PresetLayer> screenLayersOf(const std::vector<PresetLayer>& layers) {
    std::vector<PresetLayer> result;
    for (const auto& layer : layers)
        if (layer.audioContribution().kind() != SCKitAudioContributorSpec::Case::none) result.push_back(layer);
    return result;
}

}  // namespace

std::optional<PresetLayer> Preset::layer(const QUuid& withID) const {
    for (const auto& l : layers)
        if (l.id == withID) return l;
    return std::nullopt;
}

std::optional<PresetLayer> Preset::layerWithName(const std::string& wanted) const {
    for (const auto& l : layers)
        if (l.name == wanted) return l;
    return std::nullopt;
}

std::vector<PresetLayer> Preset::layersWithVideo(const CaptureDeviceDirectory& devices) const {
    std::vector<PresetLayer> result;
    for (const auto& l : layers)
        if (l.hasVideo(devices)) result.push_back(l);
    return result;
}

bool Preset::isAudioOnly(const CaptureDeviceDirectory& devices) const {
    if (mode == PresetMode::simple) {
        auto it = simpleModeState.parameters.find("type");
        return it != simpleModeState.parameters.end() && it->second == "audioOnly";
    }
    if (layers.empty()) return false;
    return std::none_of(layers.begin(), layers.end(), [&](const PresetLayer& l) { return l.hasVideo(devices); });
}

bool Preset::computeHasVideoAndAudio(const CaptureDeviceDirectory& devices) {
    bool hasVideo = false;
    bool hasAudio = false;
    for (const auto& l : layers) {
        const auto& s = l.state();
        switch (s.layerType().kindOfCase()) {
            case LayerType::Case::scKit: hasVideo = hasAudio = true; break;
            case LayerType::Case::avfDevice: {
                auto main = devices.deviceFor(s.parameter("avDeviceID"));
                if (main && (main->hasVideo || main->hasMuxed)) hasVideo = true;
                auto secondary = devices.deviceFor(s.parameter("secondaryAvDeviceID"));
                if ((main && main->hasAudio) || (secondary && secondary->hasAudio)) hasAudio = true;
                break;
            }
            case LayerType::Case::image: hasVideo = true; break;
            case LayerType::Case::keypress:
                if (s.boolParameter("keypressComposeOntoCanvas")) hasVideo = true;
                break;
            default: break;
        }
    }
    auto& video = renderSettings.videoSettings;
    auto& audio = renderSettings.audioSettings;
    if (hasVideo == video.recordVideo() && hasAudio == audio.recordAudio) return false;
    if (hasVideo != video.recordVideo()) video.setRecordVideo(hasVideo);
    if (hasAudio != audio.recordAudio) audio.recordAudio = hasAudio;
    return true;
}

std::vector<std::pair<PresetLayer, std::set<std::string>>> Preset::applicationIDsByLayer() const {
    std::vector<std::pair<PresetLayer, std::set<std::string>>> result;
    for (const auto& l : layers) {
        const auto& s = l.state();
        if (!s.layerType().isSCKit()) continue;
        const auto kind = sckit::captureKind(s);
        if (kind == qtr::ScreenCaptureKind::applications) {
            const auto ids = sckit::appIDs(s);
            result.emplace_back(l, std::set<std::string>(ids.begin(), ids.end()));
        } else if (kind == qtr::ScreenCaptureKind::singleWindow) {
            if (auto info = sckit::singleWindowInfo(s))
                result.emplace_back(l, std::set<std::string>(info->applicationIds.begin(), info->applicationIds.end()));
        }
    }
    return result;
}

std::vector<PresetLayer> Preset::layersWithScreen() const { return screenLayersOf(layers); }

namespace {
qtr::Task<std::vector<PresetLayer>> screenCaptureLayersOf(std::vector<PresetLayer> layers) {
    co_await qtr::on(qtr::mainQueue());
    co_return screenLayersOf(layers);
}
qtr::Task<std::vector<PresetLayer>> keypressLayersOf(std::vector<PresetLayer> layers) {
    co_await qtr::on(qtr::mainQueue());
    std::vector<PresetLayer> result;
    for (auto& l : layers)
        if (l.layerType().kindOfCase() == LayerType::Case::keypress) result.push_back(std::move(l));
    co_return result;
}
}  // namespace

qtr::Task<std::vector<PresetLayer>> Preset::screenCaptureLayers() const { return screenCaptureLayersOf(layers); }

qtr::Task<std::vector<PresetLayer>> Preset::keypressLayers() const { return keypressLayersOf(layers); }

bool Preset::hasActiveAudio(const PresetLayer& layer, const std::vector<PresetLayer>& audioContributors,
                            const AudioReconfigurationResponse& resolution) {
    const bool ownAudio = audio::hasActiveAudio(layer.state());
    if (layer.audioContribution().kind() == SCKitAudioContributorSpec::Case::none) return ownAudio;
    return layer.isSCKitAudioOwner(audioContributors, resolution.recordAllAudio) && ownAudio;
}

std::optional<qtr::Screen> Preset::displayOfFirstVideoLayer(const CaptureDeviceDirectory& devices) const {
    for (const auto& l : layers) {
        if (!l.hasVideo(devices)) continue;
        if (auto screen = sckit::decodeScreen(l.state())) return screen;
    }
    return std::nullopt;
}

std::optional<PresetLayer> Preset::cropRectLayer() const {
    for (const auto& l : layers)
        if (isCropRect(l.layerType())) return l;
    return std::nullopt;
}

std::optional<PresetLayer> Preset::cropRectLayerWithCropArea() const {
    auto l = cropRectLayer();
    if (l && layerCropArea(*l)) return l;
    return std::nullopt;
}

bool Preset::isMissingCropArea() const { return !cropRectLayerWithCropArea().has_value(); }

bool Preset::isAnyLayerInDragOrResize() const {
    return std::any_of(layers.begin(), layers.end(),
                       [](const PresetLayer& l) { return l.uiState.isInDrag || l.uiState.isInResize; });
}

std::int64_t Preset::resolvedResourcesHash(const CaptureDeviceDirectory& devices) const {
    auto h = qtr::Hasher::processSeeded();
    h.combine(static_cast<std::uint64_t>(layers.size()));
    for (const auto& l : layers) {
        const auto& s = l.state();
        s.layerType().hashInto(h);
        change_hashes::feedScreen(h, sckit::decodeScreen(s));
        hashDevice(h, layerDevice(s, "avDeviceID", devices));
        hashDevice(h, layerDevice(s, "secondaryAvDeviceID", devices));
    }
    return h.finalize();
}

std::int64_t Preset::audioSettingsHash() const {
    const auto& a = renderSettings.audioSettings;
    auto h = qtr::Hasher::processSeeded();
    h.combine(a.recordAudio);
    h.combine(a.sckitVolume * 100.0);
    h.combine(a.sckitVolume);
    h.combine(a.sckitAudioEnabled);
    h.combine(static_cast<std::int64_t>(a.sckitMonitoring));
    return h.finalize();
}

std::int64_t Preset::canvasHash() const {
    const auto& v = renderSettings.videoSettings;
    auto h = qtr::Hasher::processSeeded();
    h.combine(v.targetFrameSize().width);
    h.combine(v.targetFrameSize().height);
    h.combine(v.targetFrameRate());
    return h.finalize();
}

}  // namespace dovovo
