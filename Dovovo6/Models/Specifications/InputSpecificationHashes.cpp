#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"

#include <algorithm>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo::change_hashes {

namespace {

// `display`: the layer's display as resolved among the caller's screens.
class Feed {
public:
    Feed(const InputSpecificationState& s, const std::optional<qtr::Screen>& display)
        : s_(s), display_(display), h_(qtr::Hasher::processSeeded()) {}
    Feed(const InputSpecificationState& s, const std::optional<qtr::Screen>& display, const CaptureDeviceDirectory& devices)
        : s_(s), display_(display), devices_(&devices), h_(qtr::Hasher::processSeeded()) {}
    std::int64_t result() const { return h_.finalize(); }

    // The parameter's text where it is stored, or null: no copy per read.
    const std::string* find(const char* key) const {
        auto it = s_.parameters().find(key);
        return it == s_.parameters().end() ? nullptr : &it->second;
    }

    Feed& flag(const char* key) {
        h_.combine(s_.boolParameter(key));
        return *this;
    }
    Feed& connection() {
        const std::string* v = find("isConnected");
        h_.combine(v != nullptr && *v != "false");
        return *this;
    }
    Feed& number(const char* key, double fallback = 0) {
        h_.combine(s_.doubleParameter(key).value_or(fallback));
        return *this;
    }
    Feed& integer(std::int64_t v) {
        h_.combine(v);
        return *this;
    }
    Feed& captureKind() { return integer(static_cast<std::int64_t>(sckit::captureKind(s_))); }
    Feed& discoveryState() {
        const auto v = s_.integerParameter("discoveryState").value_or(0);
        return integer(v == 1 || v == 2 ? v : 0);
    }
    Feed& monitoring() { return integer(s_.integerParameter("audioMonitoringOption").value_or(0)); }
    Feed& optionalText(const char* key) {
        const std::string* v = find(key);
        h_.combine(v != nullptr);
        if (v) h_.combine(std::string_view(*v));
        return *this;
    }
    Feed& list(const char* key) {
        static const std::string none;
        const std::string* v = find(key);
        auto items = coding::splitList(v ? *v : none);
        h_.combine(static_cast<std::uint64_t>(items.size()));
        for (const auto& i : items) h_.combine(std::string_view(i));
        return *this;
    }
    Feed& display() {
        feedScreen(h_, display_);
        return *this;
    }
    Feed& crop() {
        auto area = appearance::cropArea(s_);
        h_.combine(area.has_value());
        if (area) area->hashInto(h_);
        return *this;
    }
    Feed& nativeSize() {
        auto size = s_.sizeParameter("nativeFrameSize");
        h_.combine(size.has_value());
        if (size) {
            h_.combine(size->width);
            h_.combine(size->height);
        }
        return *this;
    }
    Feed& pickedWindow() {
        auto info = sckit::singleWindowInfo(s_);
        h_.combine(info.has_value());
        if (info) {
            h_.combine(static_cast<std::int64_t>(info->kind));
            h_.combine(static_cast<std::uint64_t>(info->windowIds.size()));
            for (auto id : info->windowIds) h_.combine(std::uint64_t{id});
            h_.combine(static_cast<std::uint64_t>(info->windowTitles.size()));
            for (const auto& t : info->windowTitles) h_.combine(std::string_view(t));
            h_.combine(static_cast<std::uint64_t>(info->applicationIds.size()));
            for (const auto& a : info->applicationIds) h_.combine(std::string_view(a));
        }
        return *this;
    }
    Feed& producesAudio() {
        h_.combine(devices_ ? change_hashes::producesAudio(s_, *devices_) : s_.layerType().isSCKit());
        return *this;
    }
    Feed& isCaptureLayer() {
        h_.combine(s_.layerType().isSCKit());
        return *this;
    }
    Feed& text(const char* key, const char* fallback) {
        const std::string* v = find(key);
        h_.combine(v ? std::string_view(*v) : std::string_view(fallback));
        return *this;
    }
    Feed& renderType() {
        auto v = s_.parameter("textRenderType").value_or("filled");
        if (v != "stroked" && v != "both") v = "filled";
        h_.combine(std::string_view(v));
        return *this;
    }
    Feed& shadowOpacity() {
        return integer(std::clamp<std::int64_t>(s_.integerParameter("shadowOpacity").value_or(0), 0, 100));
    }
    Feed& colour(const Color& c) {
        CodableColor(c).hashInto(h_);
        return *this;
    }
    Feed& fill(const ColourURLGradientOrSymbol& f) {
        f.hashInto(h_);
        return *this;
    }
    Feed& shadowOffset() {
        auto p = s_.pointParameter("shadowOffset").value_or(qtr::Point{0, 0});
        h_.combine(p.x);
        h_.combine(p.y);
        return *this;
    }

private:
    const InputSpecificationState& s_;
    const std::optional<qtr::Screen>& display_;
    // Only the sound digests read the devices (producesAudio).
    const CaptureDeviceDirectory* devices_ = nullptr;
    qtr::Hasher h_;
};

}  // namespace

void feedScreen(qtr::Hasher& h, const std::optional<qtr::Screen>& screen) {
    h.combine(screen.has_value());
    if (!screen) return;
    h.combine(std::uint64_t{screen->displayID()});
    h.combine(std::string_view(screen->displayName()));
    const auto f = screen->frame();
    h.combine(f.origin.x);
    h.combine(f.origin.y);
    h.combine(f.size.width);
    h.combine(f.size.height);
}

bool producesAudio(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    const auto& type = s.layerType();
    bool produces = type.isSCKit();
    if (type.isAVFDevice()) {
        for (const char* key : {"avDeviceID", "secondaryAvDeviceID"}) {
            auto device = devices.deviceFor(s.parameter(key));
            if (device && device->hasAudio) produces = true;
        }
    }
    return produces;
}

std::int64_t displayDigest(const std::optional<qtr::Screen>& display) {
    auto h = qtr::Hasher::processSeeded();
    feedScreen(h, display);
    return h.finalize();
}

namespace {
// The sound digests share their items; the mix digest adds the volume and the monitoring.
std::int64_t audioDigest(const InputSpecificationState& s, const std::optional<qtr::Screen>& display,
                         const CaptureDeviceDirectory& devices, bool withLevel) {
    Feed feed(s, display, devices);
    feed.flag("enabled");
    if (withLevel) feed.number("audioVolume");
    feed.flag("audioEnabled");
    if (withLevel) feed.monitoring();
    return feed.producesAudio()
        .display()
        .optionalText("avDeviceID")
        .optionalText("secondaryAvDeviceID")
        .captureKind()
        .list("windowIDs")
        .list("appIDs")
        .pickedWindow()
        .isCaptureLayer()
        .result();
}

std::int64_t connectionDigest(const InputSpecificationState& s) {
    const std::optional<qtr::Screen> none;
    return Feed(s, none).connection().result();
}

std::int64_t layoutDigest(const InputSpecificationState& s, const std::optional<qtr::Screen>& display) {
    return Feed(s, display)
        .flag("enabled")
        .flag("useSelected")
        .nativeSize()
        .crop()
        .discoveryState()
        .flag("needsDiscovery")
        .optionalText("avDeviceID")
        .captureKind()
        .list("windowIDs")
        .list("appIDs")
        .display()
        .result();
}

// Colours and fills are fed as the values their accessors give (defaults included); click
// animations and the image location as their stored texts, so any change of them counts.
std::int64_t propertiesDigest(const InputSpecificationState& s, const std::optional<qtr::Screen>& display) {
    return Feed(s, display)
        .flag("enabled")
        .number("opacity")
        .flag("useSelected")
        .nativeSize()
        .crop()
        .discoveryState()
        .optionalText("avDeviceID")
        .captureKind()
        .list("windowIDs")
        .list("appIDs")
        .display()
        .fill(appearance::background(s))
        .colour(appearance::borderColour(s))
        .number("borderWidth")
        .number("cornerRadius")
        .colour(appearance::shadowColor(s))
        .number("shadowRadius")
        .shadowOpacity()
        .shadowOffset()
        .number("shadowDistance")
        .flag("showCursor")
        .optionalText("leftClickAnimationSettings")
        .optionalText("rightClickAnimationSettings")
        .flag("clickAnimations")
        .flag("zoomEnabled")
        .number("zoomAmount", 2.0)
        .connection()
        .flag("doSubjectLifting")
        .integer(s.integerParameter("subjectLiftQuality").value_or(0))
        .number("subjectLiftSmoothing", 5.0)
        .fill(appearance::backgroundMask(s))
        .optionalText("bookmark")
        .flag("keypressComposeOntoCanvas")
        .flag("keypressEmitCaptionFile")
        .text("textFontName", "Helvetica")
        .integer(s.integerParameter("textFontSize").value_or(120))
        .number("textFontPaddingPercent", 0.3)
        .colour(keypress::textFillColor(s))
        .colour(keypress::textStrokeColor(s))
        .number("textStrokeWidth")
        .renderType()
        .integer(s.integerParameter("textRenderOptions").value_or(0))
        .result();
}

std::int64_t sourceDigest(const InputSpecificationState& s, const std::optional<qtr::Screen>& display) {
    return Feed(s, display)
        .display()
        .crop()
        .flag("useSelected")
        .optionalText("avDeviceID")
        .optionalText("secondaryAvDeviceID")
        .captureKind()
        .list("windowIDs")
        .list("appIDs")
        .optionalText("bookmark")
        .pickedWindow()
        .flag("showCursor")
        .connection()
        .flag("flipVertical")
        .flag("flipHorizontal")
        .flag("scKitPermissionGranted")
        .flag("avfCameraPermissionGranted")
        .flag("avfMicrophonePermissionGranted")
        .fill(appearance::background(s))
        .integer(s.integerParameter("textRenderOptions").value_or(0))
        .result();
}
}  // namespace

Digests digests(const InputSpecificationState& s, const std::optional<qtr::Screen>& display,
                const CaptureDeviceDirectory& devices) {
    return Digests{sourceDigest(s, display),         audioDigest(s, display, devices, false),
                   audioDigest(s, display, devices, true), layoutDigest(s, display),
                   propertiesDigest(s, display),     connectionDigest(s)};
}

std::int64_t audioVolumeOrMixHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens,
                                  const CaptureDeviceDirectory& devices) {
    return audioDigest(s, sckit::decodeScreen(s, screens), devices, true);
}

std::int64_t scKitAudioHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens,
                            const CaptureDeviceDirectory& devices) {
    return audioDigest(s, sckit::decodeScreen(s, screens), devices, false);
}

std::int64_t connectionHash(const InputSpecificationState& s, const std::vector<qtr::Screen>&) {
    return connectionDigest(s);
}

std::int64_t layoutHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens) {
    return layoutDigest(s, sckit::decodeScreen(s, screens));
}

std::int64_t propertiesHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens) {
    return propertiesDigest(s, sckit::decodeScreen(s, screens));
}

std::int64_t sourceHash(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens) {
    return sourceDigest(s, sckit::decodeScreen(s, screens));
}

}  // namespace dovovo::change_hashes
