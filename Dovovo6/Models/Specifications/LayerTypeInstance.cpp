#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"

// GCC 12 reports the inactive alternatives of a moved std::variant as "maybe uninitialized"
// when a vector of instances grows; every member has an initialiser.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"

namespace dovovo {

namespace {
LayerTypeInstance ofType(const LayerType& type) {
    LayerTypeInstance instance{LayerTypeInstance::Empty{}};
    instance.value.emplace<LayerTypeInstance::Type>(LayerTypeInstance::Type{type});
    return instance;
}
}  // namespace

std::vector<LayerTypeInstance> LayerTypeInstance::instances(const std::vector<LayerType>& types,
                                                            const std::vector<qtr::Screen>& screens) {
    std::vector<LayerTypeInstance> list;
    for (const auto& t : types) {
        if (t == LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)) {
            for (const auto& screen : screens) list.push_back({SCKitEntireScreen{screen}});
        } else {
            list.push_back(ofType(t));
        }
    }
    list.push_back({Empty{}});
    return list;
}

InputSpecificationState LayerTypeInstance::makeLayerType(const std::vector<qtr::Screen>& screens,
                                                         const CaptureDeviceDirectory& devices) const {
    auto refuse = [this, &devices](const std::string& why) {
        return InputSpecificationError(InputSpecificationError::Kind::cannotCreateUsingInstance, *this,
                                       "cannotCreateUsingInstance(" + description(devices) + "): " + why);
    };
    if (auto* whole = std::get_if<SCKitEntireScreen>(&value))
        return sckit::makeCaptureState(whole->screen, qtr::ScreenCaptureKind::entireScreen);
    if (auto* area = std::get_if<SCKitRectOnScreen>(&value))
        return sckit::makeCaptureState(area->screen, qtr::ScreenCaptureKind::cropRectOnScreen);
    if (auto* type = std::get_if<Type>(&value)) {
        if (type->type.isSCKit()) return sckit::makeCaptureState(type->type.captureKind(), screens);
        if (type->type.isAVFDevice()) {
            auto device = devices.deviceFor(type->type.deviceID());
            if (!device) throw refuse("no connected device has that identifier");
            return device::makeDeviceState(*device, devices);
        }
        throw refuse("the type has no specification of its own");
    }
    throw refuse("ERROR - trying to make layer type from " + description(devices));
}

void LayerTypeInstance::hashInto(qtr::Hasher& hasher) const {
    auto screen = [&hasher](const qtr::Screen& s) {
        hasher.combine(static_cast<std::uint64_t>(s.displayID()));
        const auto frame = s.frame();
        hasher.combine(frame.origin.x);
        hasher.combine(frame.origin.y);
        hasher.combine(frame.size.width);
        hasher.combine(frame.size.height);
    };
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Empty>) {
                hasher.combine(std::uint64_t{0});
            } else if constexpr (std::is_same_v<T, SCKitEntireScreen>) {
                hasher.combine(std::uint64_t{1});
                screen(v.screen);
            } else if constexpr (std::is_same_v<T, SCKitRectOnScreen>) {
                hasher.combine(std::uint64_t{2});
                screen(v.screen);
                hasher.combine(v.cropArea.has_value());
                if (v.cropArea) v.cropArea->hashInto(hasher);
            } else {
                hasher.combine(std::uint64_t{3});
                v.type.hashInto(hasher);
            }
        },
        value);
}

std::string LayerTypeInstance::description(const CaptureDeviceDirectory& devices) const {
    if (auto* whole = std::get_if<SCKitEntireScreen>(&value)) return whole->screen.displayName();
    if (auto* area = std::get_if<SCKitRectOnScreen>(&value)) return "Rectangle from " + area->screen.displayName();
    if (auto* type = std::get_if<Type>(&value)) return type->type.description(devices);
    return "Empty";
}

bool LayerTypeInstance::isSeparator() const {
    auto* type = std::get_if<Type>(&value);
    return type && type->type.isSeparator();
}

LayerTypeInstance layerTypeInstance(const InputSpecificationState& s, const std::vector<qtr::Screen>& screens) {
    const auto& type = s.layerType();
    if (!type.isSCKit() || (type.captureKind() != qtr::ScreenCaptureKind::entireScreen &&
                            type.captureKind() != qtr::ScreenCaptureKind::cropRectOnScreen))
        return ofType(type);
    std::optional<qtr::Screen> display;
    if (!s.parameters().empty()) display = sckit::decodeScreen(s, screens);
    if (!display) {
        if (screens.empty()) return ofType(type);
        display = screens.front();
    }
    if (type.captureKind() == qtr::ScreenCaptureKind::entireScreen) return {LayerTypeInstance::SCKitEntireScreen{*display}};
    std::optional<qtr::CropAreaState> area;
    if (auto text = s.parameter("cropArea")) area = qtr::CropAreaState::fromBase64JSON(*text);
    return {LayerTypeInstance::SCKitRectOnScreen{*display, area}};
}

}  // namespace dovovo
