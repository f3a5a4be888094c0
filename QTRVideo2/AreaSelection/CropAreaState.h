// How a screen-capture layer is cropped: the crop rectangle on its screen, the layer that
// owns the crop, and the canvas size and owner transform from before the crop, so that
// removing the crop can restore them. The infinite rectangle marks "no crop".
//
// Persisted (Base64 of its JSON inside a layer's "cropArea" parameter) as
// {"cropRect": {...}, "ownerID": "UPPER-UUID" (only when present), "originalCanvasSize": [w, h],
//  "originalOwnerTransform": {...}}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QUuid>

#include "QTRVideo2/AreaSelection/SelectionAreaState.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class Hasher;

struct QTR_VIDEO2_EXPORT CropAreaState {
    RectWithBacking cropRect = RectWithBacking::empty();
    std::optional<QUuid> ownerID;
    layout::Size originalCanvasSize{0, 0};
    ResponsiveLayerLayout3Transform originalOwnerTransform{layout::Size{0, 0}, 1, 1};

    CropAreaState() = default;
    CropAreaState(QUuid ownerID, layout::Size originalCanvasSize, ResponsiveLayerLayout3Transform originalTransform);
    // A crop of `rect` (its points and backing scale; always the upward vertical axis).
    CropAreaState(const RectWithBacking& rect, QUuid ownerID, layout::Size originalCanvasSize,
                  ResponsiveLayerLayout3Transform originalTransform);
    // The crop a confirmed on-screen selection asks for (its screen is not kept).
    CropAreaState(const Selection& selection, QUuid ownerID, layout::Size originalCanvasSize,
                  ResponsiveLayerLayout3Transform originalTransform)
        : CropAreaState(selection.rect, ownerID, originalCanvasSize, std::move(originalTransform)) {}
    static CropAreaState deleteAndRevertTo(layout::Size originalSize, QUuid ownerID,
                                           ResponsiveLayerLayout3Transform originalTransform);

    // Zero width or height, the null rectangle, NaN or infinite parts, or the infinite rectangle.
    bool isEmpty() const;
    bool isSetCropAreaRequest() const;
    bool isCropAreaDeletable() const { return isSetCropAreaRequest(); }
    bool isDeleteRequest() const;

    friend QTR_VIDEO2_EXPORT bool operator==(const CropAreaState& a, const CropAreaState& b);
    void hashInto(Hasher& hasher) const;
    // "CropAreaState: <rect>, originalSize: <w>x<h> | n/a. owner: <UUID> | nil"
    std::string description() const;

    layout::Json toJson() const;  // throws layout::JsonWriteError for non-finite numbers
    // Throws layout::JsonReadError: a missing key, a wrong type, an "ownerID" that is no UUID.
    static CropAreaState fromJson(const layout::Json& object);
    // The "cropArea" parameter form; nothing (silently) when it is not Base64 of a state.
    static std::optional<CropAreaState> fromBase64JSON(std::string_view text);
    std::optional<std::string> base64JSON() const;
};

}  // namespace qtr
