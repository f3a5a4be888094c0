// What a layer shows: a screen capture of one kind, one capture device, an image, the keys
// being pressed, nothing, or one of three separators of the add-layer list. Persisted as a
// one-key object: {"scKit":{"kind":1}}, {"avfDevice":{"deviceID":"…"}}, {"keypress":{}}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "QTRVideo2/Capture2/ScreenCaptureKind.h"

namespace dovovo {

class DOVOVO6_EXPORT LayerType {
public:
    // Case positions: the hashing order and the order of the coding keys.
    enum class Case : std::uint8_t { scKit = 0, image, avfDevice, keypress, uiSeparator, uiSeparator2, uiSeparator3, empty };

    LayerType() : case_(Case::empty) {}
    static LayerType scKit(qtr::ScreenCaptureKind kind) { return LayerType(Case::scKit, kind, {}); }
    static LayerType avfDevice(std::string deviceID) { return LayerType(Case::avfDevice, {}, std::move(deviceID)); }
    static LayerType image() { return LayerType(Case::image); }
    static LayerType keypress() { return LayerType(Case::keypress); }
    static LayerType uiSeparator() { return LayerType(Case::uiSeparator); }
    static LayerType uiSeparator2() { return LayerType(Case::uiSeparator2); }
    static LayerType uiSeparator3() { return LayerType(Case::uiSeparator3); }
    static LayerType empty() { return LayerType(Case::empty); }

    Case kindOfCase() const { return case_; }
    bool isSCKit() const { return case_ == Case::scKit; }
    bool isAVFDevice() const { return case_ == Case::avfDevice; }
    bool isSeparator() const {
        return case_ == Case::uiSeparator || case_ == Case::uiSeparator2 || case_ == Case::uiSeparator3;
    }
    // Same case, payload ignored; the three separators are one kind.
    bool isSameKind(const LayerType& other) const;
    // A capture of a whole display or of an area of one.
    bool isDisplayCapture() const { return isEntireScreen() || isCropRect(); }
    bool isEntireScreen() const { return isSCKit() && captureKind_ == qtr::ScreenCaptureKind::entireScreen; }
    bool isCropRect() const { return isSCKit() && captureKind_ == qtr::ScreenCaptureKind::cropRectOnScreen; }
    // The note a layer of this type shows while its source delivers nothing: the capture
    // kind's own, "Please connect the device to your Mac" for a phone attached as a camera,
    // "Please select an image", else the shared default note (read at the call). A device is
    // found in `devices` (the caller's store's or context's directory), as below.
    std::string notConnectedText(const CaptureDeviceDirectory& devices) const;
    // Whether a new layer of this type is measured by layer discovery first: a single
    // window, a device with video (or muxed) media, a device that is not connected.
    bool requiresDiscovery(const CaptureDeviceDirectory& devices) const;

    // The payloads; meaningful only for their case.
    qtr::ScreenCaptureKind captureKind() const { return captureKind_; }
    const std::string& deviceID() const { return deviceID_; }

    // The member name of the case ("scKit", "avfDevice", ...).
    std::string caseName() const;
    // The readable name: "Entire Screen", the device's localised name or
    // "AVF Device <id>", "Image", "Keypress", "Separator", "Empty".
    std::string description(const CaptureDeviceDirectory& devices) const;
    // The same with a device named by its identifier ("AVF Device <id>"), for log lines and
    // descriptions made where no directory is at hand.
    std::string descriptionByIdentifier() const;

    friend DOVOVO6_EXPORT bool operator==(const LayerType& a, const LayerType& b);
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    // Throws ModelDecodingError (the one-key rule, the payload members).
    static LayerType fromJSON(const Json& value);

    // The layer types offered for adding, for the given devices (see the add-layer menu):
    // the four capture kinds, the video devices, the audio devices, then image and keypress,
    // each group after its separator.
    static std::vector<LayerType> availableInstances(const std::vector<CaptureDeviceInfo>& devices);

private:
    explicit LayerType(Case c, qtr::ScreenCaptureKind kind = qtr::ScreenCaptureKind::singleWindow, std::string id = {})
        : case_(c), captureKind_(kind), deviceID_(std::move(id)) {}

    Case case_;
    qtr::ScreenCaptureKind captureKind_ = qtr::ScreenCaptureKind::singleWindow;
    std::string deviceID_;
};

}  // namespace dovovo
