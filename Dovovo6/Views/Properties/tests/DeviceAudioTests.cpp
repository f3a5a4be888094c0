#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>

#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/DeviceAudioProperties.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

PresetLayer deviceLayer(const CaptureDeviceInfo& device, std::map<std::string, std::string> parameters = {}) {
    InputSpecificationState state = paneltest::stateOf(LayerType::avfDevice(device.uniqueID));
    state.setParameter("avDeviceID", device.uniqueID);
    state.setParameter("enabled", "true");
    state.setParameter("audioEnabled", "true");
    for (const auto& [k, v] : parameters) state.setParameter(k, v);
    return makeLayer(state, 0, device.localizedName);
}

class DeviceAudio : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
    }
    DesktopSettings settings(bool installed) {
        return {[installed] { return installed; },
                [this](qtr::AskPermissionTarget t) { opened.push_back(t); },
                [this] { ++soundOpened; }};
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    std::vector<qtr::AskPermissionTarget> opened;
    int soundOpened = 0;
};

TEST_F(DeviceAudio, ProjectionReadsMonitoringAndWhetherTheDevicesHaveSound) {
    struct Case {
        const char* monitoring;
        qtr::MonitoringOptions read;
    };
    for (const auto& c : std::vector<Case>{{"3", qtr::MonitoringOptions::outputAndMonitored},
                                           {"+2", qtr::MonitoringOptions::outputOnly},
                                           {"7", qtr::MonitoringOptions::notHeard},
                                           {"-1", qtr::MonitoringOptions::notHeard},
                                           {"x", qtr::MonitoringOptions::notHeard}}) {
        StoreFixture f({deviceLayer(microphone(), {{"audioMonitoringOption", c.monitoring}})});
        AudioPropertiesPresetProjection p(*f.store, f.preset(), f.layer());
        EXPECT_EQ(p.audioMonitoringType, c.read) << c.monitoring;
        EXPECT_TRUE(p.producesAudio);
    }
    // A camera without sound whose second device is the microphone has sound.
    StoreFixture both({deviceLayer(camera(), {{"secondaryAvDeviceID", microphone().uniqueID}})});
    EXPECT_TRUE(AudioPropertiesPresetProjection(*both.store, both.preset(), both.layer()).producesAudio);
    StoreFixture silent({deviceLayer(camera())});
    EXPECT_FALSE(AudioPropertiesPresetProjection(*silent.store, silent.preset(), silent.layer()).producesAudio);
    StoreFixture off({deviceLayer(microphone(), {{"enabled", "false"}})});
    EXPECT_FALSE(AudioPropertiesPresetProjection(*off.store, off.preset(), off.layer()).audioEnabled);
}

TEST_F(DeviceAudio, TheSectionShowsForASoundDeviceAndItsEditsAreNamedSteps) {
    StoreFixture f({deviceLayer(microphone(), {{"audioVolume", "1.5"}, {"audioMonitoringOption", "1"}})});
    NonSCKitAudioPropertiesView view(*f.store, prefs, f.layer().id);
    view.show();
    ASSERT_TRUE(view.volume()->isVisible());
    EXPECT_EQ(view.volume()->row()->valueLabel()->text(), "150 %") << "beyond the slider: shown as stored";
    EXPECT_EQ(view.monitoringMenu()->text(), "Monitored Only");
    QStringList offered;
    for (auto* a : view.monitoringMenu()->menu()->actions()) offered << a->text();
    EXPECT_EQ(offered, (QStringList{"Output Only", "Output && Monitored"})) << "the ampersand escaped: no mnemonic";
    // The sound server has no microphone modes: neither a mode nor its panel is offered.
    for (auto* label : view.findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("Mic Mode")) << label->text().toStdString();
    for (auto* button : view.findChildren<QAbstractButton*>())
        EXPECT_NE(button->text(), "Audio Properties") << "enabled " << button->isEnabled();
    EXPECT_NE(view.meter(), nullptr);

    auto& volume = view.volume()->binding();
    volume.editingChanged(true);
    volume.valueChanged(30);
    volume.valueChanged(50);
    volume.editingChanged(false);
    EXPECT_EQ(f.layer().state().parameter("audioVolume"), "0.5");
    EXPECT_EQ(f.undo->undoActionName(), "Change Volume");
    view.monitoringMenu()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(f.layer().state().parameter("audioMonitoringOption"), "3");
    EXPECT_EQ(f.undo->undoActionName(), "Change Monitoring");
    view.audioToggle()->click();
    EXPECT_EQ(f.layer().state().parameter("audioEnabled"), "false");
    EXPECT_EQ(f.undo->undoActionName(), "Audio Enabled");
    EXPECT_EQ(f.undo->undoCount(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return !view.volume()->isEnabled(); }));
    EXPECT_FALSE(view.monitoringMenu()->isEnabled());
    EXPECT_TRUE(view.audioToggle()->isEnabled());
}

// The conductor measures a device input under the device's identifier (the control panel's
// microphone meter reads it so); a meter asking under the layer's identifier never moves. The
// meter is named and valued in dBFS, so the interface map shows its level.
TEST_F(DeviceAudio, TheMeterReadsTheDevicesLevelInDBFS) {
    paneltest::RecordedLevelFeed feed;
    auto& asked = feed.asked;
    auto& levels = feed.levels;
    StoreFixture f({deviceLayer(microphone())});
    NonSCKitAudioPropertiesView view(*f.store, prefs, f.layer().id);
    view.show();
    ASSERT_NE(view.meter(), nullptr);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), std::optional<std::string>(microphone().uniqueID));
    EXPECT_EQ(InterfaceMap::accessibleNameOf(view.meter()), "Audio Level");
    EXPECT_TRUE(InterfaceMap::describe().contains("name=Audio Level\ttext=-120.0 dBFS"));
    // Half scale is about -6 dBFS; the bar may still be rising towards it.
    auto shown = [&] {
        auto* a = QAccessible::queryAccessibleInterface(view.meter());
        return a && a->valueInterface() ? a->valueInterface()->currentValue().toDouble() : -999.0;
    };
    EXPECT_TRUE(pumpUntil([&] {
        levels.send(qtr::AudioLevel(0.5f));
        return shown() > -12.0;
    })) << shown();
    EXPECT_LE(shown(), -6.0);
}

TEST_F(DeviceAudio, NoSectionForCapturesOrSilentDevicesAndNoMeterOnceUnplugged) {
    StoreFixture capture({makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), 0, "Display")});
    NonSCKitAudioPropertiesView none(*capture.store, prefs, capture.layer().id);
    none.show();
    EXPECT_FALSE(none.volume()->isVisible());
    StoreFixture silent({deviceLayer(camera())});
    NonSCKitAudioPropertiesView cam(*silent.store, prefs, silent.layer().id);
    cam.show();
    EXPECT_FALSE(cam.volume()->isVisible());

    StoreFixture f({deviceLayer(microphone())});
    NonSCKitAudioPropertiesView view(*f.store, prefs, f.layer().id);
    view.show();
    ASSERT_NE(view.meter(), nullptr);
    f.store->setCaptureDeviceDirectory(std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{camera()}));
    view.audioToggle()->click();  // any change redraws the section
    ASSERT_TRUE(pumpUntil([&] { return view.meter() == nullptr; }));
}

TEST_F(DeviceAudio, GrantOpensTheSettingsOrSaysWhyItCannot) {
    PermissionMissingView installed(qtr::AskPermissionTarget::camera, false, "Needed to record the camera", true,
                                    settings(true));
    EXPECT_EQ(installed.title()->text(), "Camera permission not granted");
    EXPECT_EQ(installed.toolTip(), "Needed to record the camera");
    installed.grantButton()->click();
    EXPECT_EQ(opened, (std::vector<qtr::AskPermissionTarget>{qtr::AskPermissionTarget::camera}));
    EXPECT_TRUE(installed.problem()->isHidden());

    PermissionMissingView missing(qtr::AskPermissionTarget::microphone, true, "Needed to record the microphone", false,
                                  settings(false));
    missing.show();
    missing.grantButton()->click();
    EXPECT_EQ(opened.size(), 1u) << "nothing to open";
    EXPECT_TRUE(missing.problem()->isVisible());
    EXPECT_TRUE(missing.problem()->text().contains("sound server")) << missing.problem()->text().toStdString();
}

}  // namespace
}  // namespace dovovo
