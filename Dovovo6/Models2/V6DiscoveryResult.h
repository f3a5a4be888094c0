// The native size discovered for one layer's capture device.
// Coded as {"layerID": "...", "avfDeviceID": "...", "size": [w, h]}, the device's key only when
// the layer showed one (a null, as older files have it, reads as none).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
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
               ", avfDeviceID: " + (avfDeviceID ? "Optional(\"" + *avfDeviceID + "\")" : std::string("nil")) +
               ", size: (" + coding::numberText(size.width) + ", " + coding::numberText(size.height) + "))";
    }
    Json toJSON() const {
        Json o = Json::object();
        o["layerID"] = coding::uuidText(layerID);
        if (avfDeviceID) o["avfDeviceID"] = *avfDeviceID;
        o["size"] = coding::sizeArray(size, "size");
        return o;
    }
    // The identifier, whether a device is named and which, and the size.
    std::size_t hash() const {
        std::size_t h = qHash(layerID);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(avfDeviceID.has_value());
        if (avfDeviceID) mix(std::hash<std::string>{}(*avfDeviceID));
        mix(std::hash<double>{}(size.width));
        mix(std::hash<double>{}(size.height));
        return h;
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

template <>
struct std::hash<dovovo::V6DiscoveryResult> {
    std::size_t operator()(const dovovo::V6DiscoveryResult& r) const { return r.hash(); }
};
