// The native size discovered for one layer's capture device.
// Coded as {"layerID": "...", "avfDeviceID": "..." or null, "size": [w, h]}.
#pragma once

#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

struct DOVOVO6_EXPORT V6DiscoveryResult {
    QUuid layerID;
    std::optional<std::string> avfDeviceID;
    qtr::Size size;

    friend bool operator==(const V6DiscoveryResult& a, const V6DiscoveryResult& b) {
        return a.layerID == b.layerID && a.avfDeviceID == b.avfDeviceID && a.size.width == b.size.width &&
               a.size.height == b.size.height;
    }
    std::string description() const {
        return "V6DiscoveryResult(layerID: " + coding::uuidText(layerID) +
               ", avfDeviceID: " + (avfDeviceID ? *avfDeviceID : std::string("nil")) +
               ", size: " + coding::sizeText(size) + ")";
    }
    Json toJSON() const {
        Json o = Json::object();
        o["layerID"] = coding::uuidText(layerID);
        o["avfDeviceID"] = avfDeviceID ? Json(*avfDeviceID) : Json(nullptr);
        o["size"] = coding::sizeArray(size, "size");
        return o;
    }
    static V6DiscoveryResult fromJSON(const Json& value) {
        coding::requireObject(value, "V6DiscoveryResult");
        V6DiscoveryResult r;
        r.layerID = coding::readUUID(value, "layerID");
        if (coding::member(value, "avfDeviceID")) r.avfDeviceID = coding::readString(value, "avfDeviceID");
        r.size = coding::readSizeArray(value, "size");
        return r;
    }
};

}  // namespace dovovo
