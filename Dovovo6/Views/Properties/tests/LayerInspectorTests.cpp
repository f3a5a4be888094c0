#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/DeviceAudioProperties.h"
#include "Dovovo6/Views/Properties/DeviceLayerProperties.h"
#include "Dovovo6/Views/Properties/ImageLayerPropertiesView.h"
#include "Dovovo6/Views/Properties/KeypressLayerProperties.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Views/Properties/LayerTypePanels.h"
#include "Dovovo6/Views/Properties/MaskingPanel.h"
#include "Dovovo6/Views/Properties/PersonMaskPanel.h"
#include "Dovovo6/Views/Properties/VisualProperties.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"

namespace dovovo {
namespace {

using namespace paneltest;

class Inspector : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
};

TEST_F(Inspector, EachLayerTypeGetsItsPanelAndThePictureLayersTheirVisualGroups) {
    struct Case {
        const char* what;
        InputSpecificationState state;
        bool capturePanel, imagePanel, visual, masking, personMask;
        QString text;
    };
    InputSpecificationState cameraState = paneltest::stateOf(LayerType::avfDevice(camera().uniqueID));
    InputSpecificationState micState = paneltest::stateOf(LayerType::avfDevice(microphone().uniqueID));
    const std::vector<Case> cases = {
        {"display", sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), true, false, true, true, false, {}},
        {"image", InputSpecificationState(LayerType::image()), false, true, true, true, true, {}},
        {"camera", cameraState, false, false, true, true, true, {}},
        {"microphone", micState, false, false, false, false, false, {}},
        {"separator", InputSpecificationState(LayerType::uiSeparator()), false, false, false, false, false,
         "Unknown layer type: Separator"},
        {"empty", InputSpecificationState(LayerType::empty()), false, false, false, false, false,
         "Unknown layer type: Empty"},
    };
    for (const auto& c : cases) {
        StoreFixture f({makeLayer(c.state, 0, c.what)});
        auto factory = layerInspectorFactory(prefs, {});
        std::unique_ptr<QWidget> body(factory(*f.store, f.preset(), f.layer()));
        auto* inspector = dynamic_cast<CurrentLayerPropertiesView*>(body.get());
        ASSERT_NE(inspector, nullptr) << c.what;
        EXPECT_EQ(dynamic_cast<SCKitLayerProperties*>(inspector->typePanel()) != nullptr, c.capturePanel) << c.what;
        EXPECT_EQ(dynamic_cast<ImageLayerPropertiesView*>(inspector->typePanel()) != nullptr, c.imagePanel) << c.what;
        EXPECT_EQ(body->findChild<CommonVisualPropertiesView*>() != nullptr, c.visual) << c.what;
        EXPECT_EQ(body->findChild<BorderPropertiesView*>() != nullptr, c.visual) << c.what;
        EXPECT_EQ(body->findChild<ShadowPropertiesView*>() != nullptr, c.visual) << c.what;
        EXPECT_EQ(body->findChild<MaskingPanel*>() != nullptr, c.masking) << c.what;
        EXPECT_EQ(body->findChild<PersonMaskPanel*>() != nullptr, c.personMask) << c.what;
        if (!c.text.isEmpty()) {
            auto* label = qobject_cast<QLabel*>(inspector->typePanel());
            ASSERT_NE(label, nullptr) << c.what;
            EXPECT_EQ(label->text(), c.text);
        }
        EXPECT_NE(inspector->common(), nullptr) << c.what << ": every type has the common part";
    }
}

// The inspector the application makes (its own hooks, no stand-in) gives a camera layer the
// camera menu and a microphone layer the input menu, each naming the devices as they name
// themselves; the microphone's volume, mode and monitoring rows follow below.
TEST_F(Inspector, CameraAndMicrophoneLayersGetTheirDevicePanels) {
    const CaptureDeviceInfo side{"cam-2", "side camera", false, true, false};
    const CaptureDeviceInfo usbMic{"mic-2", "usb mic", true, false, false};
    auto directory = std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{camera(), side, microphone(), usbMic});
    auto stateOf = [&](const std::string& id) {
        return InputSpecificationState(LayerType::avfDevice(id), [] { return qtr::Screen::screens(); }, *directory);
    };
    StoreFixture f({makeLayer(stateOf(camera().uniqueID), 0, "Camera"), makeLayer(stateOf(usbMic.uniqueID), 1, "Mic")},
                   directory);
    LayerInspectorHooks hooks;
    addLayerTypePanels(hooks, prefs);
    auto factory = layerInspectorFactory(prefs, hooks);

    std::unique_ptr<QWidget> cam(factory(*f.store, f.preset(), f.layer(0)));
    cam->show();
    auto* camPanel = dynamic_cast<AVFDeviceLayerProperties*>(dynamic_cast<CurrentLayerPropertiesView*>(cam.get())->typePanel());
    ASSERT_NE(camPanel, nullptr);
    EXPECT_EQ(camPanel->showsCamera(), std::optional<bool>(true));
    EXPECT_TRUE(camPanel->cameraMenu()->isVisibleTo(cam.get()));
    EXPECT_FALSE(camPanel->inputSelection()->isVisibleTo(cam.get()));
    EXPECT_EQ(camPanel->cameraMenu()->text(), "Desk Camera");
    emit camPanel->cameraMenu()->menu()->aboutToShow();
    QStringList offered;
    for (QAction* a : camPanel->cameraMenu()->menu()->actions()) offered << a->text();
    EXPECT_EQ(offered, (QStringList{"Desk Camera", "side camera"}));
    camPanel->cameraMenu()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(f.layer(0).layerType(), LayerType::avfDevice("cam-2"));
    EXPECT_EQ(f.undo->undoActionName(), "Change Type");
    ASSERT_TRUE(pumpUntil([&] { return camPanel->cameraMenu()->text() == "side camera"; }));

    std::unique_ptr<QWidget> mic(factory(*f.store, f.preset(), f.layer(1)));
    mic->show();
    auto* micPanel = dynamic_cast<AVFDeviceLayerProperties*>(dynamic_cast<CurrentLayerPropertiesView*>(mic.get())->typePanel());
    ASSERT_NE(micPanel, nullptr);
    EXPECT_EQ(micPanel->showsCamera(), std::optional<bool>(false));
    EXPECT_FALSE(micPanel->cameraMenu()->isVisibleTo(mic.get()));
    ASSERT_TRUE(micPanel->inputSelection()->isVisibleTo(mic.get()));
    EXPECT_EQ(micPanel->inputSelection()->deviceMenu()->text(), "usb mic");
    micPanel->inputSelection()->loadDevices();
    QStringList inputs;
    for (QAction* a : micPanel->inputSelection()->deviceMenu()->menu()->actions()) inputs << a->text();
    EXPECT_EQ(inputs, (QStringList{"Desk Microphone", "usb mic"}));
    auto* audio = mic->findChild<NonSCKitAudioPropertiesView*>();
    ASSERT_NE(audio, nullptr);
    EXPECT_TRUE(audio->volume()->isVisibleTo(mic.get()));
    EXPECT_TRUE(audio->monitoringMenu()->isVisibleTo(mic.get()));

    // The layer deleted: the panel empties.
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer(1)}));
    ASSERT_TRUE(pumpUntil([&] { return !micPanel->showsCamera().has_value(); }));
    EXPECT_FALSE(micPanel->inputSelection()->isVisibleTo(mic.get()));
}

TEST_F(Inspector, TheOwnersHooksFillTheTypePanelsItDoesNotMakeItself) {
    InputSpecificationState cameraState = paneltest::stateOf(LayerType::avfDevice(camera().uniqueID));
    StoreFixture f({makeLayer(cameraState, 0, "Camera")});
    LayerInspectorHooks hooks;
    hooks.typePanel = [](Dovovo6Store&, const Preset&, const PresetLayer& layer, QWidget* parent) -> QWidget* {
        return new QLabel(QString::fromStdString("device panel of " + layer.name), parent);
    };
    std::unique_ptr<QWidget> body(layerInspectorFactory(prefs, hooks)(*f.store, f.preset(), f.layer()));
    auto* label = qobject_cast<QLabel*>(dynamic_cast<CurrentLayerPropertiesView*>(body.get())->typePanel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "device panel of Camera");
}

// The keypress panel and the click-animation settings reach the inspector the window
// makes; the owner's own type panel still serves the other types.
TEST_F(Inspector, TheLayerTypePanelsFillTheKeypressPanelAndTheClickSettingsSlot) {
    InputSpecificationState cameraState = paneltest::stateOf(LayerType::avfDevice(camera().uniqueID));
    StoreFixture f({makeLayer(keypress::newKeypressState(), 0, "Keys"),
                    makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), 1, "Display"),
                    makeLayer(cameraState, 2, "Camera")});
    LayerInspectorHooks hooks;
    hooks.typePanel = [](Dovovo6Store&, const Preset&, const PresetLayer&, QWidget* parent) -> QWidget* {
        return new QLabel("device panel", parent);
    };
    addLayerTypePanels(hooks, prefs);
    auto factory = layerInspectorFactory(prefs, hooks);

    std::unique_ptr<QWidget> keys(factory(*f.store, f.preset(), f.layer(0)));
    auto* keysInspector = dynamic_cast<CurrentLayerPropertiesView*>(keys.get());
    ASSERT_NE(keysInspector, nullptr);
    EXPECT_NE(dynamic_cast<KeypressLayerProperties*>(keysInspector->typePanel()), nullptr);
    EXPECT_NE(keys->findChild<MaskingPanel*>(), nullptr);
    EXPECT_EQ(keys->findChildren<MaskingPanel*>().size(), 1);

    std::unique_ptr<QWidget> display(factory(*f.store, f.preset(), f.layer(1)));
    auto* capture = dynamic_cast<SCKitLayerProperties*>(dynamic_cast<CurrentLayerPropertiesView*>(display.get())->typePanel());
    ASSERT_NE(capture, nullptr);
    auto* settings = capture->clickAnimationSettingsRow()->findChild<ClickAnimationSettingsView*>();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->button()->text(), "Settings...");

    std::unique_ptr<QWidget> device(factory(*f.store, f.preset(), f.layer(2)));
    auto* label = qobject_cast<QLabel*>(dynamic_cast<CurrentLayerPropertiesView*>(device.get())->typePanel());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "device panel");
}

}  // namespace
}  // namespace dovovo
