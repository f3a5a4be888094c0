#include "QTRVideo2/AreaSelection/CropAreaState.h"

#include "QTRShared2/Extensions/JSONBase64.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace qtr {

namespace {
bool isZero(layout::Size s) { return s.width == 0 && s.height == 0; }
}  // namespace

CropAreaState::CropAreaState(QUuid owner, layout::Size canvasSize, ResponsiveLayerLayout3Transform transform)
    : ownerID(owner), originalCanvasSize(canvasSize), originalOwnerTransform(std::move(transform)) {}

CropAreaState::CropAreaState(const RectWithBacking& rect, QUuid owner, layout::Size canvasSize,
                             ResponsiveLayerLayout3Transform transform)
    : cropRect(rect.rectInPoints, rect.backingScale, false),
      ownerID(owner),
      originalCanvasSize(canvasSize),
      originalOwnerTransform(std::move(transform)) {}

CropAreaState CropAreaState::deleteAndRevertTo(layout::Size originalSize, QUuid owner,
                                               ResponsiveLayerLayout3Transform transform) {
    return CropAreaState(owner, originalSize, std::move(transform));
}

bool CropAreaState::isEmpty() const { return cropRect.rectInPoints.isEmpty() || cropRect.rectInPoints.isNaNOrInfinite(); }

bool CropAreaState::isSetCropAreaRequest() const { return !isEmpty() && !isZero(originalCanvasSize); }

bool CropAreaState::isDeleteRequest() const { return isEmpty() && !isZero(originalCanvasSize); }

bool operator==(const CropAreaState& a, const CropAreaState& b) {
    return a.cropRect == b.cropRect && a.ownerID == b.ownerID && a.originalCanvasSize.width == b.originalCanvasSize.width &&
           a.originalCanvasSize.height == b.originalCanvasSize.height &&
           a.originalOwnerTransform == b.originalOwnerTransform;
}

void CropAreaState::hashInto(Hasher& hasher) const {
    const auto& r = cropRect.rectInPoints;
    hasher.combine(r.origin.x);
    hasher.combine(r.origin.y);
    hasher.combine(r.size.width);
    hasher.combine(r.size.height);
    hasher.combine(cropRect.isInQuadrant4);
    hasher.combine(cropRect.backingScale);
    if (ownerID) {
        hasher.combine(std::uint64_t{1});
        hasher.combine(std::string_view(ownerID->toString(QUuid::WithoutBraces).toUpper().toStdString()));
    } else {
        hasher.combine(std::uint64_t{0});
    }
    hasher.combine(originalCanvasSize.width);
    hasher.combine(originalCanvasSize.height);
    hasher.combine(static_cast<std::uint64_t>(originalOwnerTransform.hashValue()));
}

std::string CropAreaState::description() const {
    const std::string size = isZero(originalCanvasSize) ? std::string("n/a") : originalCanvasSize.descriptionWithAccuracy(0);
    const std::string owner = ownerID ? ownerID->toString(QUuid::WithoutBraces).toUpper().toStdString() : "nil";
    return "CropAreaState: " + cropRect.description() + ", originalSize: " + size + ". owner: " + owner;
}

layout::Json CropAreaState::toJson() const {
    layout::Json j = layout::Json::object();
    j["cropRect"] = cropRect.toJson();
    if (ownerID) j["ownerID"] = ownerID->toString(QUuid::WithoutBraces).toUpper().toStdString();
    j["originalCanvasSize"] = layout::sizeJson(originalCanvasSize, "originalCanvasSize");
    j["originalOwnerTransform"] = originalOwnerTransform.toJson();
    return j;
}

CropAreaState CropAreaState::fromJson(const layout::Json& object) {
    if (!object.is_object()) throw layout::JsonReadError("CropAreaState: expected an object");
    CropAreaState state;
    state.cropRect = RectWithBacking::fromJson(settings_json::requireKey(object, "cropRect"));
    if (auto it = object.find("ownerID"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) throw layout::JsonReadError("ownerID: expected a UUID string");
        const QUuid uuid = QUuid::fromString(QString::fromStdString(it->get<std::string>()));
        if (uuid.isNull()) throw layout::JsonReadError("ownerID: not a UUID");
        state.ownerID = uuid;
    }
    state.originalCanvasSize = layout::readSize(object, "originalCanvasSize");
    state.originalOwnerTransform = ResponsiveLayerLayout3Transform::fromJson(
        settings_json::requireKey(object, "originalOwnerTransform"));
    return state;
}

std::optional<CropAreaState> CropAreaState::fromBase64JSON(std::string_view text) {
    auto bytes = base64Decode(text);
    if (!bytes) return std::nullopt;
    try {
        return fromJson(layout::Json::parse(*bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> CropAreaState::base64JSON() const {
    try {
        return base64Encode(toJson().dump());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace qtr
