// The capture devices as the layer model sees them: identity, name and media types. The
// device discovery supplies the list; tests and tools give a fixed one. There is no
// directory of the process: each store and context holds its own and hands it to what asks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

struct DOVOVO6_EXPORT CaptureDeviceInfo {
    std::string uniqueID;
    std::string localizedName;
    bool hasAudio = false;
    bool hasVideo = false;
    bool hasMuxed = false;
    // The device's model: "iOS Device" for a phone attached as a camera.
    std::string modelID;

    // A phone or tablet attached as a camera: muxed media and the model "iOS Device".
    bool isMobileDevice() const { return hasMuxed && modelID == "iOS Device"; }

    friend bool operator==(const CaptureDeviceInfo&, const CaptureDeviceInfo&) = default;
};

class DOVOVO6_EXPORT CaptureDeviceDirectory {
public:
    virtual ~CaptureDeviceDirectory() = default;
    virtual std::vector<CaptureDeviceInfo> devices() const = 0;
    // The device with exactly this identifier; none for an absent identifier.
    std::optional<CaptureDeviceInfo> deviceFor(const std::optional<std::string>& uniqueID) const;

    // A directory with no device, for whoever was given none (shared, never changes).
    static std::shared_ptr<const CaptureDeviceDirectory> none();
};

class DOVOVO6_EXPORT FixedCaptureDeviceDirectory final : public CaptureDeviceDirectory {
public:
    explicit FixedCaptureDeviceDirectory(std::vector<CaptureDeviceInfo> list = {}) : list_(std::move(list)) {}
    std::vector<CaptureDeviceInfo> devices() const override { return list_; }

private:
    std::vector<CaptureDeviceInfo> list_;
};

}  // namespace dovovo
