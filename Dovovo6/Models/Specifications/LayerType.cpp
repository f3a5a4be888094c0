#include "Dovovo6/Models/Specifications/LayerType.h"

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
const std::vector<std::string_view>& caseNames() {
    static const std::vector<std::string_view> names = {"scKit",       "image",        "avfDevice",    "keypress",
                                                        "uiSeparator", "uiSeparator2", "uiSeparator3", "empty"};
    return names;
}
}  // namespace

std::string LayerType::caseName() const { return std::string(caseNames()[static_cast<std::size_t>(case_)]); }

std::string LayerType::description(const CaptureDeviceDirectory& devices) const {
    switch (case_) {
        case Case::scKit: return qtr::description(captureKind_);
        case Case::avfDevice: {
            if (auto device = devices.deviceFor(deviceID_)) return device->localizedName;
            return "AVF Device " + deviceID_;
        }
        case Case::image: return "Image";
        case Case::keypress: return "Keypress";
        case Case::uiSeparator:
        case Case::uiSeparator2:
        case Case::uiSeparator3: return "Separator";
        case Case::empty: return "Empty";
    }
    return "Empty";
}

std::string LayerType::descriptionByIdentifier() const { return description(FixedCaptureDeviceDirectory()); }

bool LayerType::isSameKind(const LayerType& other) const {
    if (isSeparator() || other.isSeparator()) return isSeparator() && other.isSeparator();
    return case_ == other.case_;
}

std::string LayerType::notConnectedText(const CaptureDeviceDirectory& devices) const {
    switch (case_) {
        case Case::scKit: return qtr::isNotConnectedText(captureKind_);
        case Case::avfDevice:
            if (auto device = devices.deviceFor(deviceID_); device && device->isMobileDevice())
                return "Please connect the device to your Mac";
            break;
        case Case::image: return "Please select an image";
        default: break;
    }
    return qtr::DefaultStrings::defaultIsNotConnectedText();
}

bool LayerType::requiresDiscovery(const CaptureDeviceDirectory& devices) const {
    if (isSCKit()) return qtr::requiresDiscovery(captureKind_);
    if (!isAVFDevice()) return false;
    auto device = devices.deviceFor(deviceID_);
    return !device || device->hasVideo || device->hasMuxed;
}

bool operator==(const LayerType& a, const LayerType& b) {
    if (a.case_ != b.case_) return false;
    if (a.case_ == LayerType::Case::scKit) return a.captureKind_ == b.captureKind_;
    if (a.case_ == LayerType::Case::avfDevice) return a.deviceID_ == b.deviceID_;
    return true;
}

void LayerType::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(static_cast<std::uint64_t>(case_));
    if (case_ == Case::scKit) hasher.combine(static_cast<std::int64_t>(qtr::rawValue(captureKind_)));
    if (case_ == Case::avfDevice) hasher.combine(std::string_view(deviceID_));
}

Json LayerType::toJSON() const {
    Json payload = Json::object();
    if (case_ == Case::scKit) payload["kind"] = qtr::rawValue(captureKind_);
    if (case_ == Case::avfDevice) payload["deviceID"] = deviceID_;
    return coding::oneKeyObject(caseName(), std::move(payload));
}

LayerType LayerType::fromJSON(const Json& value) {
    const auto index = coding::oneKeyCase(value, caseNames(), "LayerType");
    const Case c = static_cast<Case>(index);
    const Json& payload = value.at(std::string(caseNames()[index]));
    switch (c) {
        case Case::scKit: {
            return coding::at("scKit", [&] {
                const auto raw = coding::readInt64(payload, "kind");
                auto kind = qtr::screenCaptureKindFromRaw(raw);
                if (!kind)
                    throw ModelDecodingError("kind", "dataCorrupted: cannot initialize ScreenCaptureKind from invalid Int value " +
                                                         std::to_string(raw));
                return LayerType::scKit(*kind);
            });
        }
        case Case::avfDevice:
            return coding::at("avfDevice", [&] { return LayerType::avfDevice(coding::readString(payload, "deviceID")); });
        default: return LayerType(c);
    }
}

std::vector<LayerType> LayerType::availableInstances(const std::vector<CaptureDeviceInfo>& devices) {
    std::vector<LayerType> result;
    for (auto kind : qtr::allCasesSortedBySanity()) result.push_back(scKit(kind));
    std::vector<const CaptureDeviceInfo*> audio, video;
    for (const auto& d : devices)
        if (d.hasAudio) audio.push_back(&d);
    for (const auto& d : devices) {
        if (!(d.hasVideo || d.hasMuxed)) continue;
        bool listedAsAudio = false;
        for (auto* a : audio) listedAsAudio = listedAsAudio || a->uniqueID == d.uniqueID;
        if (!listedAsAudio) video.push_back(&d);
    }
    if (!video.empty()) {
        result.push_back(uiSeparator());
        for (auto* d : video) result.push_back(avfDevice(d->uniqueID));
    }
    if (!audio.empty()) {
        result.push_back(uiSeparator2());
        for (auto* d : audio) result.push_back(avfDevice(d->uniqueID));
    }
    result.push_back(uiSeparator3());
    result.push_back(image());
    result.push_back(keypress());
    return result;
}

}  // namespace dovovo
