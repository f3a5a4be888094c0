#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QMessageBox>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Pickers/LayerSourcePicker.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerController.h"
#include "platform/screencapture/wayland/PortalWindows.h"
#include "platform/screencapture/wayland/tests/FakePortal.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

namespace fs = std::filesystem;

class LayerSourcePickerTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qtr::uitest::ensureApplication();
        store = std::make_unique<Dovovo6Store>();
        store->setUndoManager(undo);
        file = fs::temp_directory_path() / ("layer-picker-" + std::to_string(::getpid()) + ".json");
        defaults = std::make_unique<qtr::UserDefaults>(file);
        setPickerDefaults(defaults.get());
        main.onMain([&] { store->dispatch(PresetStoreAction(PresetStoreAction::Add{Preset("A")})); });
    }
    void TearDown() override {
        qtr::PickerWindowCaptureSystem::setWindowLister(nullptr);
        qtr::StreamForPickable::setCaptureFactory(nullptr);
        if (auto picker = sharedPickerController(); picker && picker->window()) picker->window()->close();
        main.queue().runUntilIdle();
        qtr::StreamForPickable::waitForPickerQueue();
        setPickerDefaults(nullptr);
        defaults.reset();
        fs::remove(file);
        store.reset();
        ModelTest::TearDown();
    }
    Preset selected() const { return *store->getState().presets.selectedPreset(); }
    QUuid addLayer(InputSpecificationState state) {
        PresetLayer layer(QUuid::createUuid(), 0, "Layer", false, InputSpecification(std::move(state)),
                          qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360}));
        main.onMain([&] { store->addLayerUndoable(layer, selected()); });
        return layer.id;
    }
    InputSpecificationState layerState(const QUuid& id) const { return store->layer(selected().id, id)->specification.state(); }

    MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store;
    fs::path file;
    std::unique_ptr<qtr::UserDefaults> defaults;
};

TEST_F(LayerSourcePickerTest, APickedWindowIsOneUndoStep) {
    const auto id = addLayer(InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)));
    const qtr::PickerResult pick{qtr::ScreenCaptureKind::singleWindow, {4194310}, {"Notes — draft"}, {"org.example.Notes"}};
    main.onMain([&] { applyPickedWindow(*store, selected().id, id, pick); });
    EXPECT_EQ(sckit::singleWindowInfo(layerState(id)), pick);
    EXPECT_EQ(undo->undoActionName(), "Set Window");
    main.onMain([&] { undo->undo(); });
    EXPECT_FALSE(sckit::singleWindowInfo(layerState(id)).has_value());

    // A layer that went before the pick arrived is left alone.
    main.onMain([&] { applyPickedWindow(*store, selected().id, QUuid::createUuid(), pick); });
    EXPECT_EQ(undo->undoActionName(), "Add Layer");
}

TEST_F(LayerSourcePickerTest, PickedApplicationsAreAddedToTheLayers) {
    auto state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications));
    state.setParameter("appIDs", "org.example.A");
    const auto id = addLayer(state);
    const qtr::PickerResult pick{qtr::ScreenCaptureKind::applications, {}, {}, {"org.example.B", "org.example.A"}};
    main.onMain([&] { applyPickedApplications(*store, selected().id, id, pick); });
    auto ids = sckit::appIDs(layerState(id));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.A", "org.example.B"}));
    EXPECT_EQ(undo->undoActionName(), "Set Apps");
}

TEST_F(LayerSourcePickerTest, AnApplicationIdWithACommaIsLeftOutAndLogged) {
    const auto id = addLayer(InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications)));
    const qtr::PickerResult pick{qtr::ScreenCaptureKind::applications, {}, {}, {"org.example.A", "Odd,Name"}};
    qtr::testing::LogCapture log(loggers::app());
    main.onMain([&] { applyPickedApplications(*store, selected().id, id, pick); });
    EXPECT_EQ(sckit::appIDs(layerState(id)), (std::vector<std::string>{"org.example.A"}));
    bool logged = false;
    for (const auto& line : log.lines()) logged = logged || line.find("Odd,Name") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(undo->undoActionName(), "Set Apps");
}

TEST_F(LayerSourcePickerTest, OnlyCaptureLayersWithADisplayOpenAPicker) {
    const auto device = addLayer(InputSpecificationState(LayerType::avfDevice("usb-0000:00:14.0-1")));
    auto broken = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications));
    broken.setParameter("screen", "not base64 ***");
    const auto noScreen = addLayer(broken);
    auto onSecond = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::applications));
    ASSERT_TRUE(sckit::storeScreenInfo(onSecond, qtr::Screen::screens().at(1).screenInfo()));
    const auto apps = addLayer(onSecond);
    qtr::PickerWindowCaptureSystem::setWindowLister([] { return std::vector<qtr::SCWindow>{}; });
    main.onMain([&] {
        EXPECT_EQ(pickSourceForLayer(*store, selected().id, device), PickOutcome::notACaptureLayer);
        EXPECT_EQ(pickSourceForLayer(*store, selected().id, QUuid::createUuid()), PickOutcome::notACaptureLayer);
        EXPECT_EQ(pickSourceForLayer(*store, selected().id, noScreen), PickOutcome::noDisplay);
        // The X server lists no such display: the picker cannot be shown.
        qtr::SCKitPickerController::setDisplaysReader([] { return std::vector<qtr::SCDisplay>{}; });
        EXPECT_EQ(pickSourceForLayer(*store, selected().id, apps), PickOutcome::failed);
        qtr::SCDisplay second;
        second.displayID = qtr::Screen::screens().at(1).displayID();
        second.frame = {1920, 0, 1280, 1440};
        qtr::SCKitPickerController::setDisplaysReader([second] { return std::vector<qtr::SCDisplay>{second}; });
        EXPECT_EQ(pickSourceForLayer(*store, selected().id, apps), PickOutcome::shown);
    });
    auto picker = sharedPickerController();
    ASSERT_TRUE(picker && picker->window());
    EXPECT_EQ(picker->window()->windowTitle(), "Pick Application(s) to Capture");
    qtr::SCKitPickerController::setDisplaysReader(nullptr);
}

TEST_F(LayerSourcePickerTest, TheWindowPickerSetsTheLayersWindow) {
    qtr::SCWindow window;
    window.windowID = 77;
    window.title = "Editor";
    window.frame = {10, 10, 300, 200};
    window.owningApplication = qtr::SCRunningApplication{"org.example.Editor", "Editor", 0};
    qtr::PickerWindowCaptureSystem::setWindowLister([window] { return std::vector<qtr::SCWindow>{window}; });
    struct NoCapture final : qtr::PickerCapture {
        void start() override {}
        void stop() override {}
        std::string description() const override { return "none"; }
    };
    qtr::StreamForPickable::setCaptureFactory(
        [](const auto&, const auto&, auto) { return std::make_unique<NoCapture>(); });

    const auto id = addLayer(InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)));
    main.onMain([&] { EXPECT_EQ(pickSourceForLayer(*store, selected().id, id), PickOutcome::shown); });
    auto picker = sharedPickerController();
    ASSERT_TRUE(picker && picker->window());
    auto* view = picker->window()->pickerView();
    ASSERT_TRUE(main.queue().runUntil([&] { return view->streams().size() == 1; }, std::chrono::seconds(20)));
    main.onMain([&] { view->confirmSelection(view->streams()[0]); });
    EXPECT_EQ(picker->window(), nullptr);
    EXPECT_EQ(sckit::singleWindowInfo(layerState(id)),
              (qtr::PickerResult{qtr::ScreenCaptureKind::singleWindow, {77}, {"Editor"}, {"org.example.Editor"}}));
}

// On a Wayland session the desktop's chooser picks the window: the fake portal stands for it.
TEST_F(LayerSourcePickerTest, TheDesktopsChooserSetsTheLayersWindowOrSaysWhyNot) {
    qtr::testing::FakePortal fake;
    const auto tokens = std::make_shared<qtr::platform::ScreenCastTokens>((file.string() + ".tokens"));
    const qtr::platform::ScreenCastPortalOptions options{fake.service(), 5000, 5000};
    const auto id = addLayer(InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)));

    fake.responses["Start"] = 1;  // the person cancels
    main.onMain([&] { EXPECT_EQ(chooseWindowInPortal(*store, selected().id, id, options, tokens), PickOutcome::cancelled); });
    EXPECT_FALSE(sckit::singleWindowInfo(layerState(id)).has_value());
    QMessageBox* alert = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PortalWindowAlert" && w->isVisible()) alert = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Screen Recording permission not granted");
    alert->close();

    fake.responses.clear();
    main.onMain([&] { EXPECT_EQ(chooseWindowInPortal(*store, selected().id, id, options, tokens), PickOutcome::picked); });
    const auto pick = sckit::singleWindowInfo(layerState(id));
    ASSERT_TRUE(pick);
    ASSERT_EQ(pick->windowIds.size(), 1u);
    EXPECT_EQ(pick->windowTitles, std::vector<std::string>{qtr::platform::kPortalWindowTitle});
    EXPECT_EQ(undo->undoActionName(), "Set Window");
    // The layer's stream will find the window and its token among the portal's windows.
    const auto listed = qtr::platform::portalWindows(*tokens);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].windowID, pick->windowIds[0]);
    fs::remove(file.string() + ".tokens");
}

}  // namespace
