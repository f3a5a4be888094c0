#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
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
