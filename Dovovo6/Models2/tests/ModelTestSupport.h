// Fixed screens, capture devices and output devices for the layer-model tests, so that no
// test depends on the machine's displays or audio hardware.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Extensions/Screen.h"
#include "platform/screens/ScreenSource.h"
#include "platform/screens/tests/DisplayRecords.h"

namespace dovovo::testing {

inline qtr::platform::DisplayRecord display(std::uint32_t id, qtr::platform::X11Rect bounds, std::uint32_t serial,
                                            bool primary, std::string name = {}) {
    return qtr::platform::testing::displayRecord(id, bounds, serial, primary, std::move(name));
}

class FixedOutputDevices final : public OutputDeviceResolver {
public:
    std::vector<OutputDeviceRef> devices;
    std::optional<OutputDeviceRef> defaultDevice;
    std::optional<OutputDeviceRef> deviceForUID(const std::string& uid) const override {
        for (auto& d : devices)
            if (d.uid == uid) return d;
        return std::nullopt;
    }
    std::optional<OutputDeviceRef> defaultOutputDevice() const override { return defaultDevice; }
};

inline CaptureDeviceInfo camera(std::string id, std::string name) { return {std::move(id), std::move(name), false, true, false}; }
inline CaptureDeviceInfo microphone(std::string id, std::string name) {
    return {std::move(id), std::move(name), true, false, false};
}

// Two displays (main "OUT-70" 1920x1080 with serial 444, "DELL U2720Q" 1280x1440 with
// serial 555), one camera and one microphone, and `outputs`: one output device that is also
// the default, which the tests give to what resolves outputs (a store, a reduction, a
// decoding); the capture devices are `deviceDirectory`, handed the same way.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        screens = std::make_shared<qtr::platform::FakeScreenSource>(std::vector<qtr::platform::DisplayRecord>{
            display(70, {0, 0, 1920, 1080}, 444, true), display(71, {1920, 0, 1280, 1440}, 555, false, "DELL U2720Q")});
        qtr::Screen::setScreenSource(screens);
        setDevices({camera("usb-0000:00:14.0-1", "Integrated Camera"), microphone("alsa_input.usb-mic", "USB Microphone")});
        outputs = std::make_shared<FixedOutputDevices>();
        outputs->devices = {{"test_out", "Test Output"}};
        outputs->defaultDevice = OutputDeviceRef{"test_out", "Test Output"};
    }
    void TearDown() override {
        qtr::Screen::setScreenSource(nullptr);
    }
    void setDevices(std::vector<CaptureDeviceInfo> list) {
        deviceDirectory = std::make_shared<FixedCaptureDeviceDirectory>(std::move(list));
    }
    // The connected screens as the fake source lists them now.
    static ScreensQuery connectedScreens() {
        return [] { return qtr::Screen::screens(); };
    }
    // A state of `type`, a device type named after its device in deviceDirectory.
    InputSpecificationState stateOf(LayerType type) const {
        return InputSpecificationState(std::move(type), connectedScreens(), *deviceDirectory);
    }
    void removeAllScreens() { screens->setDisplays({}); }

    std::shared_ptr<qtr::platform::FakeScreenSource> screens;
    std::shared_ptr<FixedOutputDevices> outputs;
    // The capture devices setDevices gave last.
    std::shared_ptr<const CaptureDeviceDirectory> deviceDirectory;
};

}  // namespace dovovo::testing
