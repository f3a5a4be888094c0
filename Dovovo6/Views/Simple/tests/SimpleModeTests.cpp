#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QUrl>
#include <QFileInfo>
#include <QImage>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Views/Properties/ApplicationsPickerView.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/ClickAnimationSettingsView.h"
#include "Dovovo6/Views/Properties/CropRow.h"
#include "Dovovo6/Views/Properties/InfoPill.h"
#include "Dovovo6/Views/Properties/OutputSizeSettingsView.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/RecordingBasenameView.h"
#include "Dovovo6/Views/Properties/SCKitLayerProperties.h"
#include "Dovovo6/Views/Properties/SymbolPicker.h"
#include "Dovovo6/Views/Properties/PeriodicSavingWarning.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/Recording/RecordingOptions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/Simple/LabelAlignment.h"
#include "Dovovo6/Views/Simple/SimpleLayers.h"
#include "Dovovo6/Views/Simple/SimplePanels.h"
#include "Dovovo6/Views/Simple/SimpleView.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;

// ---------------------------------------------------------------- label alignment

TEST(WidestLabelKey, CombinesToTheWidestAndAtLeastTen) {
    struct Row {
        std::vector<double> reports;
        double combined;
    };
    const Row rows[] = {{{}, 0}, {{4}, 4}, {{4, 6}, 10}, {{40, 65, 52}, 65}, {{65, 40}, 65}, {{0, 0}, 10}};
    for (const auto& row : rows) EXPECT_EQ(WidestLabelKey::combine(row.reports), row.combined);
}

// A label of a fixed natural width.
struct FixedLabel : QWidget {
    int w;
    explicit FixedLabel(int width) : w(width) {}
    QSize sizeHint() const override { return {w, 16}; }
    void setNatural(int width) {
        w = width;
        updateGeometry();
    }
};

TEST(GroupingOfLabels, LabelsTakeTheWidestWidthAndTheGroupNeverNarrows) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* group = new GroupingOfLabels(&window);
    std::vector<FixedLabel*> labels;
    std::vector<LabelProperty*> props;
    std::vector<QWidget*> controls;
    for (int width : {40, 65, 52}) {
        auto* r = new QHBoxLayout;
        auto* label = new FixedLabel(width);
        labels.push_back(label);
        props.push_back(new LabelProperty(group, label, &window));
        r->addWidget(props.back());
        controls.push_back(new QLabel("control", &window));
        r->addWidget(controls.back());
        r->addStretch(1);
        column->addLayout(r);
    }
    auto* outside = new LabelProperty(nullptr, new FixedLabel(30), &window);
    column->addWidget(outside);
    window.resize(400, 200);
    window.show();
    ASSERT_TRUE(pumpUntil([&] { return group->maxLabelWidth() == 65; })) << group->maxLabelWidth();
    ASSERT_TRUE(pumpUntil([&] {
        return props[0]->width() == props[1]->width() && props[1]->width() == props[2]->width() &&
               controls[0]->x() == controls[1]->x() && controls[1]->x() == controls[2]->x();
    }));
    EXPECT_EQ(props[0]->minimumWidth(), 65);
    EXPECT_EQ(outside->widestWidth(), 0);
    EXPECT_EQ(outside->minimumWidth(), 0);

    // The widest label becoming shorter leaves the column where it was.
    labels[1]->setNatural(20);
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(group->maxLabelWidth(), 65);
    EXPECT_EQ(props[0]->minimumWidth(), 65);
    // A wider one widens it.
    labels[0]->setNatural(90);
    EXPECT_TRUE(pumpUntil([&] { return group->maxLabelWidth() == 90 && props[2]->minimumWidth() == 90; }));
}

TEST(IndentedHeadingView2, BoldHeadingAndIndentedContent) {
    auto* content = new QLabel("content");
    IndentedHeadingView2 view("Video", content);
    view.resize(300, 100);
    view.show();
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(view.heading()->font().bold());
    EXPECT_EQ(view.heading()->x(), 0);
    EXPECT_EQ(content->x(), 20);
}

// ---------------------------------------------------------------- fixture

struct SimpleFixture : paneltest::StoreFixture {
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};
    std::shared_ptr<Dovovo6Store> shared{store.get(), [](Dovovo6Store*) {}};
    std::shared_ptr<V6VideoRecordingStore> recording = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<qtr::HighlighterArea> area = std::make_shared<qtr::HighlighterArea>();
    std::vector<RecordingRequest> sent;
    std::optional<QString> folderAnswer;
    int folderAsked = 0;

    SimpleFixture() : StoreFixture(managedLayers()) {
        prefs.setRecordingOutputFolderPath(dir.path().toStdString());
        prefs.setUseNewSCKitAudioMethod(true);
        undo->removeAllActions();
    }

    static std::vector<PresetLayer> managedLayers() {
        InputSpecificationState display(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
        display.setParameter("enabled", "true");
        display.setParameter("audioEnabled", "true");
        InputSpecificationState camera = paneltest::stateOf(LayerType::avfDevice("cam-1"));
        camera.setParameter("enabled", "true");
        InputSpecificationState mic = paneltest::stateOf(LayerType::avfDevice("mic-1"));
        mic.setParameter("enabled", "true");
        mic.setParameter("audioEnabled", "true");
        InputSpecificationState image(LayerType::image());
        image.setParameter("enabled", "true");
        return {makeLayer(display, 0, "Display"), makeLayer(camera, 1, "Camera"), makeLayer(mic, 2, "Audio Input"),
                makeLayer(image, 3, "Logo")};
    }

    SimpleEnvironment env() {
        SimpleEnvironment e;
        e.controls = RecordingControls{shared, recording, std::make_shared<RecordingHistoryStore>(), &prefs,
                                       [this](RecordingRequest r) { sent.push_back(r); }};
        e.chooseFolder = [this](QWidget*, const QString&) {
            ++folderAsked;
            return folderAnswer;
        };
        e.chooseImage = [](QWidget*) { return std::optional<QString>(); };
        e.highlightArea = area;
        return e;
    }
    PresetLayer named(const std::string& name) const { return *preset().layerWithName(name); }
    std::optional<std::string> param(const std::string& layer, const std::string& key) const {
        return named(layer).state().parameter(key);
    }
    // No preset left, so none selected.
    void deselect() { store->dispatch(PresetStoreAction(PresetStoreAction::Remove{preset()})); }
    void editLayer(const std::string& name, const std::string& key, const std::string& value) {
        auto l = named(name);
        store->dispatch(PresetStoreAction::layer(
            preset(), l, PresetLayerAction::ExternalSpecReducer{"test", [key, value](InputSpecification& s) {
                                                                     s.modifyState([&](InputSpecificationState& st) {
                                                                         st.setParameter(key, value);
                                                                     });
                                                                 }}));
    }
};

template <class W>
W* findNamed(QWidget* root, const QString& name) {
    for (auto* w : root->findChildren<W*>())
        if (w->accessibleName() == name && w->isVisibleTo(root)) return w;
    return nullptr;
}

bool showsText(QWidget* root, const QString& text) {
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root)) return true;
    return false;
}

// Runs, to the end, what the main queue and Qt hold now and what that queues in turn.
void runQueuedWork() { ASSERT_TRUE(qtr::uitest::drain()); }

// ---------------------------------------------------------------- projection

TEST(SimpleLayersForSelectedPreset, PublishesOnlyForManagedLayersAndTheSelection) {
    SimpleFixture f;
    auto layers = simpleLayersForSelectedPresetObservable(*f.store, 0);
    ASSERT_TRUE(layers->current());
    EXPECT_EQ(layers->current()->screen->layer.name, "Display");
    EXPECT_EQ(layers->current()->camera->layer.name, "Camera");
    EXPECT_EQ(layers->current()->audio->layer.name, "Audio Input");
    int published = 0;
    auto sub = layers->objectDidChange.sink([&](const auto&) { ++published; });

    // An unmanaged layer: nothing published, the store's preset has the edit. Values arrive in
    // order, so once the managed edit that follows has arrived, one from this edit would have too.
    f.editLayer("Logo", "opacity", "0.5");
    ASSERT_TRUE(presetInStore(*layers->current()));
    EXPECT_EQ(presetInStore(*layers->current())->layerWithName("Logo")->state().parameter("opacity"), "0.5");
    EXPECT_FALSE(layers->current()->preset.layerWithName("Logo")->state().parameter("opacity"));

    f.editLayer("Camera", "flipHorizontal", "true");
    EXPECT_TRUE(pumpUntil([&] {
        return layers->current() && layers->current()->camera &&
               layers->current()->camera->layer.state().parameter("flipHorizontal") == "true";
    }));
    EXPECT_EQ(published, 1);

    f.deselect();
    EXPECT_TRUE(pumpUntil([&] { return !layers->current().has_value(); }));
    sub.cancel();
}

TEST(SimpleLayersForSelectedPreset, EqualityIgnoresThePresetsOtherContent) {
    SimpleFixture f;
    const auto a = SimpleLayersForSelectedPreset(*f.store, f.preset());
    Preset renamed = f.preset();
    renamed.name = "Other";
    renamed.layers.back().name = "Logo 2";
    EXPECT_TRUE(a == SimpleLayersForSelectedPreset(*f.store, renamed));
    EXPECT_EQ(a.hashValue(), SimpleLayersForSelectedPreset(*f.store, renamed).hashValue());
    Preset other = f.preset();
    other.layers[1].specification.modifyState([](InputSpecificationState& st) { st.setParameter("enabled", "false"); });
    EXPECT_FALSE(a == SimpleLayersForSelectedPreset(*f.store, other));
    // A parameter written without a state record counts as well.
    other = f.preset();
    other.layers[1].specification.mutableState().setParameter("doSubjectLifting", "true");
    EXPECT_FALSE(a == SimpleLayersForSelectedPreset(*f.store, other));
    EXPECT_NE(a.hashValue(), SimpleLayersForSelectedPreset(*f.store, other).hashValue());

    // The first of two "Camera" layers; no "Display": no screen and a still observable.
    Preset twoCameras = f.preset();
    twoCameras.layers.erase(twoCameras.layers.begin());
    auto second = twoCameras.layers[0];
    second.id = QUuid::createUuid();
    twoCameras.layers.push_back(second);
    const SimpleLayersForSelectedPreset b(*f.store, twoCameras);
    EXPECT_EQ(b.camera->layerID, twoCameras.layers[0].id);
    EXPECT_FALSE(b.screen);
    EXPECT_FALSE(b.screenObservable->current());
    EXPECT_TRUE(b.audio);
}

// ---------------------------------------------------------------- video panel

TEST(SimpleVideoView, CaptureTypeChoosesTheSection) {
    SimpleFixture f;
    struct Row {
        SimpleModeCaptureType type;
        const char* heading;  // none: the panel is empty
    };
    const Row rows[] = {{SimpleModeCaptureType::screenOrArea, "Display to Record"},
                        {SimpleModeCaptureType::application, "Application(s) to Record"},
                        {SimpleModeCaptureType::audioOnly, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.type));
        SimpleLikeQuilletVideoView view(f.env(), row.type);
        view.show();
        if (!row.heading) {
            EXPECT_TRUE(view.findChildren<QCheckBox*>().empty());
            continue;
        }
        EXPECT_TRUE(showsText(&view, row.heading));
        for (const char* name : {"Show Cursor", "Record Camera", "Remove Background", "Flip", "Click Animations"})
            EXPECT_TRUE(findNamed<QCheckBox>(&view, name)) << name;
        // The cameras are offered whichever section was shown first.
        ASSERT_EQ(view.videoLayerTypes().size(), 1u);
        EXPECT_EQ(view.videoLayerTypes()[0].deviceID(), "cam-1");
        EXPECT_EQ(findNamed<QToolButton>(&view, "Camera")->text(), "Desk Camera");
    }
}

TEST(SimpleVideoView, ApplicationSectionOffersCamerasWithoutTheScreenSection) {
    SimpleFixture f;
    SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::application);
    view.show();
    auto* menuButton = findNamed<QToolButton>(&view, "Camera");
    ASSERT_TRUE(menuButton);
    emit menuButton->menu()->aboutToShow();
    ASSERT_EQ(menuButton->menu()->actions().size(), 1);
    EXPECT_EQ(menuButton->menu()->actions()[0]->text(), "Desk Camera");
}

// The camera row follows the cameras plugged in: its camera pulled out while another is
// there, it reads "No Camera" (the other is offered); with no camera at all there is no row,
// though the preset keeps its camera layer; plugged back, the row and its camera return.
TEST(SimpleVideoView, CameraRowFollowsACameraPulledOutAndPluggedBack) {
    SimpleFixture f;
    SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::screenOrArea);
    view.show();
    auto title = [&] {
        auto* menu = findNamed<QToolButton>(&view, "Camera");
        return menu ? menu->text() : QString();
    };
    auto row = [&] { return findNamed<QCheckBox>(&view, "Record Camera") != nullptr; };
    ASSERT_EQ(title(), "Desk Camera");
    auto& monitor = qtr::GeneralAvailabilityMonitor::sharedMonitor();
    const CaptureDeviceInfo other{"cam-2", "Other Camera", false, true, false};
    f.store->setCaptureDeviceDirectory(
        std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{other, paneltest::microphone()}));
    monitor.eventPublisher.send(qtr::AVFDeviceEvent{std::nullopt, qtr::StreamEvent::streamOffline});
    EXPECT_TRUE(pumpUntil([&] { return title() == "No Camera"; })) << title().toStdString();
    EXPECT_TRUE(row());

    f.store->setCaptureDeviceDirectory(
        std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{paneltest::microphone()}));
    monitor.eventPublisher.send(qtr::AVFDeviceEvent{std::nullopt, qtr::StreamEvent::streamOffline});
    EXPECT_TRUE(pumpUntil([&] { return !row(); }));
    EXPECT_TRUE(view.videoLayerTypes().empty());
    EXPECT_EQ(title(), QString());
    EXPECT_TRUE(f.preset().layerWithName("Camera"));  // kept for a camera to come

    f.store->setCaptureDeviceDirectory(paneltest::devices());
    monitor.eventPublisher.send(qtr::AVFDeviceEvent{std::nullopt, qtr::StreamEvent::streamOnline});
    EXPECT_TRUE(pumpUntil([&] { return title() == "Desk Camera"; })) << title().toStdString();
    EXPECT_TRUE(row());
    ASSERT_EQ(view.videoLayerTypes().size(), 1u);
}

TEST(SimpleVideoView, CameraTitles) {
    const auto devices = paneltest::devices();
    EXPECT_EQ(SimpleLikeQuilletVideoView::cameraTitle(*devices, std::string("cam-1")), "Desk Camera");
    EXPECT_EQ(SimpleLikeQuilletVideoView::cameraTitle(*devices, std::string("gone")), "No Camera");
    EXPECT_EQ(SimpleLikeQuilletVideoView::cameraTitle(*devices, std::nullopt), "No Camera");
    EXPECT_EQ(SimpleLikeQuilletVideoView::cameraItemTitle(*devices, LayerType::avfDevice("usb-9")), "AVF Device usb-9");
}

// Every switch writes its layer's parameter as one named step.
TEST(SimplePanels, SwitchesWriteTheirParameterAsOneNamedStep) {
    struct Row {
        const char* title;
        const char* layer;
        const char* parameter;
        const char* undoName;
        bool audioPanel;
    };
    const Row rows[] = {
        {"Show Cursor", "Display", "showCursor", "Show Mouse Cursor", false},
        {"Record Camera", "Camera", "enabled", "Enable/Disable Camera", false},
        {"Remove Background", "Camera", "doSubjectLifting", "Remove Background", false},
        {"Flip", "Camera", "flipHorizontal", "Flip Horizontal", false},
        {"Click Animations", "Display", "clickAnimations", "Enable/Disable Mouse Animations", false},
        {"Record application audio", "Display", "audioEnabled", "Change Audio Enabled", true},
        {"Record microphone", "Audio Input", "audioEnabled", "Audio Enabled", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        SimpleFixture f;
        std::unique_ptr<QWidget> panel;
        if (row.audioPanel) panel = std::make_unique<SimpleLikeQuilletAudioView>(f.env());
        else panel = std::make_unique<SimpleLikeQuilletVideoView>(f.env(), SimpleModeCaptureType::screenOrArea);
        panel->show();
        auto* box = findNamed<QCheckBox>(panel.get(), row.title);
        ASSERT_TRUE(box);
        const bool before = box->isChecked();
        box->click();
        EXPECT_EQ(f.param(row.layer, row.parameter), std::optional<std::string>(before ? "false" : "true"));
        EXPECT_EQ(f.undo->undoActionName(), row.undoName);
        f.undo->undo();
        EXPECT_NE(f.param(row.layer, row.parameter), std::optional<std::string>(before ? "false" : "true"));
    }
}

// The editing interface's own views, where the capture type places them; the plain
// stand-ins (the display's name as text, a fixed list of sizes or of mask shapes) are gone.
TEST(SimpleVideoView, PlacesTheEditingViewsPerCaptureType) {
    struct Row {
        SimpleModeCaptureType type;
        qtr::ScreenCaptureKind kind;
        int screenPickers, applicationPickers, cropRows, canvasSizes, clickSettings;
    };
    const Row rows[] = {
        {SimpleModeCaptureType::screenOrArea, qtr::ScreenCaptureKind::entireScreen, 1, 0, 0, 1, 1},
        {SimpleModeCaptureType::screenOrArea, qtr::ScreenCaptureKind::cropRectOnScreen, 1, 0, 1, 1, 1},
        {SimpleModeCaptureType::application, qtr::ScreenCaptureKind::applications, 0, 1, 0, 1, 1},
        {SimpleModeCaptureType::audioOnly, qtr::ScreenCaptureKind::entireScreen, 0, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(rawValue(row.type) + " " + std::to_string(int(row.kind)));
        SimpleFixture f;
        if (row.kind != qtr::ScreenCaptureKind::entireScreen)
            f.store->dispatch(PresetStoreAction::layer(f.preset(), f.named("Display"),
                                                       PresetLayerAction::ChangeLayerType{LayerType::scKit(row.kind), {}}));
        SimpleLikeQuilletVideoView view(f.env(), row.type);
        view.show();
        auto count = [&]<class W>(W*) {
            int n = 0;
            for (auto* w : view.findChildren<W*>()) n += w->isVisibleTo(&view);
            return n;
        };
        EXPECT_EQ(count((ScreenPicker*)nullptr), row.screenPickers);
        EXPECT_EQ(count((ApplicationsPickerView*)nullptr), row.applicationPickers);
        EXPECT_EQ(count((CropRow*)nullptr), row.cropRows);
        EXPECT_EQ(count((OutputSizeSettingsView*)nullptr), row.canvasSizes);
        EXPECT_EQ(count((ClickAnimationSettingsView*)nullptr), row.clickSettings);
        // The crop's title lines up with the panel's labels, once.
        EXPECT_EQ(showsText(&view, "Selected Area"), row.cropRows == 1);
        EXPECT_EQ(view.findChildren<QLabel*>("captureSource").size(), 0u);
        if (auto* background = findNamed<QToolButton>(&view, "Background")) {
            QStringList items;
            for (auto* a : background->menu()->actions()) {
                EXPECT_FALSE(a->menu()) << a->text().toStdString();
                items << a->text();
            }
            EXPECT_EQ(items, (QStringList{"Set Background...", "Set Mask...", "", "Clear Background", "Clear Mask"}));
        } else {
            EXPECT_EQ(row.type, SimpleModeCaptureType::audioOnly);
        }
    }
}

// A refused camera or microphone (the grants this desktop can withhold) puts the notice with
// "Grant" where the controls were; the switch stays, and switching the camera off brings
// the controls back.
TEST(SimplePanels, RefusedDeviceShowsTheGrantNoticeInsteadOfItsControls) {
    struct Row {
        const char* layer;
        const char* grant;
        qtr::AskPermissionTarget target;
        const char* control;   // what the notice replaces
        const char* toggle;
        bool audioPanel;
    };
    const Row rows[] = {
        {"Camera", "avfCameraPermissionGranted", qtr::AskPermissionTarget::camera, "Camera", "Record Camera", false},
        {"Audio Input", "avfMicrophonePermissionGranted", qtr::AskPermissionTarget::microphone, "Microphone",
         "Record microphone", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.layer);
        SimpleFixture f;
        f.editLayer(row.layer, row.grant, "false");
        std::vector<qtr::AskPermissionTarget> opened;
        auto env = f.env();
        env.desktopSettings = {.available = [] { return true; },
                               .openPermission = [&](qtr::AskPermissionTarget t) { opened.push_back(t); },
                               .openSound = [] {}};
        std::unique_ptr<QWidget> panel;
        if (row.audioPanel) panel = std::make_unique<SimpleLikeQuilletAudioView>(env);
        else panel = std::make_unique<SimpleLikeQuilletVideoView>(env, SimpleModeCaptureType::screenOrArea);
        panel->show();
        auto notices = [&] {
            std::vector<PermissionMissingView*> shown;
            for (auto* n : panel->findChildren<PermissionMissingView*>())
                if (n->isVisibleTo(panel.get())) shown.push_back(n);
            return shown;
        };
        ASSERT_EQ(notices().size(), 1u);
        EXPECT_FALSE(findNamed<QToolButton>(panel.get(), row.control));
        notices()[0]->grantButton()->click();
        EXPECT_EQ(opened, std::vector<qtr::AskPermissionTarget>{row.target});
        auto* toggle = findNamed<QCheckBox>(panel.get(), row.toggle);
        ASSERT_TRUE(toggle);
        toggle->click();
        EXPECT_TRUE(pumpUntil([&] { return notices().empty() && findNamed<QToolButton>(panel.get(), row.control); }));
    }
}

// "Set Screen": the display chosen in the display menu becomes the "Display" layer's, and
// the layer is measured again on it.
TEST(SimpleVideoView, DisplayMenuRetargetsTheDisplayLayer) {
    SimpleFixture f;
    const std::vector<qtr::Screen> screens = {qtr::Screen(11, "DP-1", {{0, 0}, {800, 600}}, 1, 0, 101, 0, 0),
                                              qtr::Screen(12, "HDMI-1", {{800, 0}, {800, 600}}, 1, 0, 102, 0, 1)};
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.named("Display"),
                                               PresetLayerAction::ExternalSpecReducer{"test", [&](InputSpecification& s) {
                                                   s.modifyState([&](InputSpecificationState& st) {
                                                       sckit::storeScreenInfo(st, screens[0].screenInfo());
                                                   });
                                               }}));
    ASSERT_FALSE(f.param("Display", "pendingActions"));
    auto env = f.env();
    env.screens = [screens] { return screens; };
    SimpleLikeQuilletVideoView view(env, SimpleModeCaptureType::screenOrArea);
    view.show();
    auto* picker = view.findChild<ScreenPicker*>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->button()->text(), "DP-1");
    emit picker->menu()->aboutToShow();
    ASSERT_EQ(picker->menu()->actions().size(), 2);
    picker->menu()->actions().at(1)->trigger();
    const auto info = sckit::decodeScreenInfo(f.named("Display").state());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, screens[1].screenInfo());
    EXPECT_TRUE(f.param("Display", "pendingActions")) << "measured again on the new display";
    // The panel follows with the new display as the menu's title.
    EXPECT_TRUE(pumpUntil([&] {
        for (auto* now : view.findChildren<ScreenPicker*>())
            if (now->isVisibleTo(&view) && now->button()->text() == "HDMI-1") return true;
        return false;
    }));
}

// A size from the canvas-size menu is the preset's canvas, as one undo step.
TEST(SimpleVideoView, CanvasSizeMenuSetsThePresetsCanvasAsOneStep) {
    SimpleFixture f;
    SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::screenOrArea);
    view.show();
    auto* sizes = view.findChild<OutputSizeSettingsView*>();
    ASSERT_TRUE(sizes);
    EXPECT_EQ(findNamed<QToolButton>(&view, "Canvas Size"), sizes->menuButton());
    // An item reads "<name> <W>x<H> [<ratio>]".
    auto inItem = [](qtr::Size size) {
        return QString(" %1x%2 [").arg(qint64(size.width)).arg(qint64(size.height));
    };
    const auto before = f.preset().renderSettings.videoSettings.targetFrameSize();
    emit sizes->menu()->aboutToShow();
    QAction* other = nullptr;
    for (auto* a : sizes->menu()->actions())
        if (!a->isSeparator() && a->isEnabled() && !a->text().contains(inItem(before))) {
            other = a;
            break;
        }
    ASSERT_TRUE(other);
    f.undo->removeAllActions();
    other->trigger();
    const auto after = f.preset().renderSettings.videoSettings.targetFrameSize();
    EXPECT_FALSE(after == before);
    EXPECT_TRUE(other->text().contains(inItem(after))) << other->text().toStdString();
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Change Canvas Size");
    EXPECT_TRUE(pumpUntil([&] { return sizes->menuButton()->text() == OutputSizeSettingsView::sizeText(after); }));
    f.undo->undo();
    EXPECT_TRUE(f.preset().renderSettings.videoSettings.targetFrameSize() == before);
}

// The applications row is the picker of the "Display" layer: removing one is one step.
TEST(SimpleVideoView, ApplicationsRowListsAndRemovesTheLayersApplications) {
    SimpleFixture f;
    f.store->dispatch(PresetStoreAction::layer(
        f.preset(), f.named("Display"),
        PresetLayerAction::ChangeLayerType{LayerType::scKit(qtr::ScreenCaptureKind::applications), {}}));
    f.editLayer("Display", "appIDs", "org.example.editor,org.example.player");
    int added = 0;
    auto env = f.env();
    env.addApplications = [&](Dovovo6Store&, const QUuid&, const QUuid& layerID) {
        EXPECT_EQ(layerID, f.named("Display").id);
        ++added;
    };
    SimpleLikeQuilletVideoView view(env, SimpleModeCaptureType::application);
    view.show();
    auto* apps = view.findChild<ApplicationsPickerView*>();
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->shownIDs().size(), 2u);
    apps->addButton()->click();
    EXPECT_EQ(added, 1);
    f.undo->removeAllActions();
    ASSERT_TRUE(apps->removeButton("org.example.player"));
    apps->removeButton("org.example.player")->click();
    EXPECT_EQ(sckit::appIDs(f.named("Display").state()), std::vector<std::string>{"org.example.editor"});
    EXPECT_EQ(f.undo->undoActionName(), "Remove App");
}

// "Set Mask..." offers the shapes; a double-clicked one is the mask (after the picker's own
// event) and the picker closes; Escape closes it with nothing written.
TEST(SimpleVideoView, MaskPickerOffersTheShapesAndStoresThePickedOne) {
    SimpleFixture f;
    SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::screenOrArea);
    view.resize(1000, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* background = findNamed<QToolButton>(&view, "Background");
    ASSERT_TRUE(background);
    auto item = [&](const QString& title) {
        for (auto* a : background->menu()->actions())
            if (a->text() == title) return a;
        return static_cast<QAction*>(nullptr);
    };
    f.undo->removeAllActions();

    item("Set Mask...")->trigger();
    ASSERT_TRUE(view.maskPicker());
    EXPECT_EQ(view.maskPicker()->shownNames(), SymbolPicker::filteredSymbols(shapeSymbolNames()));
    QTest::keyClick(view.maskPicker(), Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return !view.showsMaskPicker(); }));
    EXPECT_FALSE(f.undo->canUndo());

    item("Set Mask...")->trigger();
    auto* picker = view.maskPicker();
    ASSERT_TRUE(picker);
    const auto names = picker->shownNames();
    const auto heart = std::find(names.begin(), names.end(), "heart.fill");
    ASSERT_NE(heart, names.end());
    const auto index = picker->grid()->model()->index(int(heart - names.begin()), 0);
    picker->grid()->scrollTo(index);
    QTest::mouseDClick(picker->grid()->viewport(), Qt::LeftButton, {}, picker->grid()->visualRect(index).center());
    EXPECT_TRUE(pumpUntil([&] { return !view.showsMaskPicker(); }));
    const auto mask = appearance::backgroundMask(f.named("Camera").state());
    EXPECT_EQ(mask.sfSymbol, "heart.fill");
    EXPECT_EQ(mask.contentType, ColourURLGradientOrSymbol::ContentType::SFSymbol);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Set Background Mask");
}

// Click animations on without the input permission: the note above the row, the settings
// button disabled, the switch still usable.
TEST(SimpleVideoView, ClickAnimationsWithoutInputPermission) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        SimpleFixture f;
        f.editLayer("Display", "clickAnimations", "true");
        auto env = f.env();
        env.accessibility.isGranted = [granted] { return granted; };
        SimpleLikeQuilletVideoView view(env, SimpleModeCaptureType::screenOrArea);
        view.show();
        int notes = 0;
        for (auto* pill : view.findChildren<InfoPill*>())
            notes += pill->isVisibleTo(&view) && pill->toolTip() == "Click animations require accessibility permissions";
        EXPECT_EQ(notes, granted ? 0 : 1);
        auto* settings = view.findChild<ClickAnimationSettingsView*>();
        ASSERT_TRUE(settings);
        EXPECT_EQ(settings->button()->isEnabled(), granted);
        EXPECT_EQ(settings->isEnabledTo(&view), granted);
        auto* clicks = findNamed<QCheckBox>(&view, "Click Animations");
        ASSERT_TRUE(clicks);
        EXPECT_TRUE(clicks->isEnabled());
        clicks->click();
        EXPECT_EQ(f.param("Display", "clickAnimations"), "false");
    }
}

// The base name typed into the sharing panel: each edit is stored, the example follows, and
// the field being typed into stays (its focus and cursor with it).
TEST(SimpleSharingView, TypingTheBaseNameKeepsTheFieldAndUpdatesTheExample) {
    SimpleFixture f;
    SimpleLikeQuilletSharingView sharing(f.env());
    sharing.show();
    // What the panel posted for itself when it was made (the recording's state) is done.
    QCoreApplication::sendPostedEvents();
    QPointer<QLineEdit> field;
    for (auto* b : sharing.findChildren<RecordingBasenameView*>())
        if (b->isVisibleTo(&sharing)) field = b->field();
    ASSERT_TRUE(field);
    const auto rebuildsBefore = simplePanelRebuildCount();
    field->selectAll();
    QTest::keyClicks(field, "Take");
    EXPECT_EQ(f.prefs.recordingBaseFilename(), "Take");
    const QString example = *SimpleLikeQuilletSharingView::exampleText(f.store->getState(), f.prefs);
    EXPECT_TRUE(example.contains("Take"));
    EXPECT_TRUE(pumpUntil([&] { return showsText(&sharing, example); }));
    EXPECT_TRUE(field);
    EXPECT_EQ(simplePanelRebuildCount(), rebuildsBefore);
}

TEST(SimplePanels, MenusAndSlidersWriteAsOneNamedStep) {
    SimpleFixture f;
    {
        SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::screenOrArea);
        view.chooseCamera(LayerType::avfDevice("cam-2"));
        EXPECT_EQ(f.named("Camera").layerType().deviceID(), "cam-2");
        EXPECT_EQ(f.undo->undoActionName(), "Change Camera Type");
        f.undo->undo();
        view.setMask("heart.fill");
        EXPECT_EQ(f.undo->undoActionName(), "Set Background Mask");
        EXPECT_EQ(appearance::backgroundMask(f.named("Camera").state()).sfSymbol, "heart.fill");
        view.clearBackground(false);
        EXPECT_EQ(f.undo->undoActionName(), "Clear Camera Background");
        EXPECT_TRUE(f.param("Camera", "background"));
    }
    {
        const auto before = simplePanelRebuildCount();
        SimpleLikeQuilletAudioView audio(f.env());
        audio.show();
        EXPECT_EQ(simplePanelRebuildCount() - before, 1);
        std::vector<UndoableDovovoSliderWithHeading*> sliders;
        // The slider class has no meta-object of its own: found by its C++ type.
        for (auto* w : audio.findChildren<QWidget*>())
            if (auto* s = dynamic_cast<UndoableDovovoSliderWithHeading*>(w); s && s->isVisibleTo(&audio)) sliders.push_back(s);
        ASSERT_EQ(sliders.size(), 2u);
        sliders.back()->binding().setValue(35);
        EXPECT_EQ(f.param("Audio Input", "audioVolume"), "0.35");
        EXPECT_EQ(f.undo->undoActionName(), "Change Volume");
    }
    {
        SimpleLikeQuilletRecordOptions options(f.env());
        options.chooseFrameRate(25);
        EXPECT_EQ(f.preset().renderSettings.videoSettings.targetFrameRate(), 25);
        EXPECT_EQ(f.undo->undoActionName(), "Change Capture FPS");
    }
}

// The conductor measures a microphone under the device's identifier (the control panel's
// meter reads it so): the simple audio panel's microphone meter asks for that one.
TEST(SimplePanels, MicrophoneMeterReadsTheDevicesLevel) {
    SimpleFixture f;
    f.editLayer("Audio Input", "avDeviceID", paneltest::microphone().uniqueID);
    paneltest::RecordedLevelFeed feed;
    auto& asked = feed.asked;
    SimpleLikeQuilletAudioView audio(f.env());
    audio.show();
    EXPECT_NE(std::find(asked.begin(), asked.end(), std::optional<std::string>(paneltest::microphone().uniqueID)),
              asked.end());
    const auto layerKey = std::optional<std::string>(uuidText(f.named("Audio Input").id));
    EXPECT_EQ(std::find(asked.begin(), asked.end(), layerKey), asked.end());
}

TEST(SimplePanels, RemovedManagedLayerDropsItsRowAndWritesNothing) {
    SimpleFixture f;
    SimpleLikeQuilletVideoView view(f.env(), SimpleModeCaptureType::screenOrArea);
    view.show();
    auto* record = findNamed<QCheckBox>(&view, "Record Camera");
    ASSERT_TRUE(record);
    const auto camera = f.named("Camera");
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{camera}));
    f.undo->removeAllActions();
    // Before the panel follows, the old switch writes nothing.
    record->click();
    EXPECT_FALSE(f.undo->canUndo());
    view.chooseCamera(LayerType::avfDevice("cam-1"));
    EXPECT_FALSE(f.undo->canUndo());
    EXPECT_TRUE(pumpUntil([&] { return !findNamed<QCheckBox>(&view, "Record Camera"); }));
    EXPECT_TRUE(findNamed<QCheckBox>(&view, "Click Animations"));
}

TEST(CaptureTypePicker, AnotherSegmentIsOneStepTheCheckedOneNothing) {
    SimpleFixture f;
    CaptureTypePicker picker(*f.store);
    picker.refresh(f.preset());
    EXPECT_TRUE(picker.segment(SimpleModeCaptureType::screenOrArea)->isChecked());
    picker.segment(SimpleModeCaptureType::screenOrArea)->click();
    EXPECT_FALSE(f.undo->canUndo());
    picker.segment(SimpleModeCaptureType::audioOnly)->click();
    EXPECT_EQ(f.preset().simpleModeState.parameters.at("type"), "audioOnly");
    EXPECT_EQ(f.undo->undoActionName(), "Change Capture Type");
    EXPECT_TRUE(picker.segment(SimpleModeCaptureType::audioOnly)->isChecked());
    picker.refresh(std::nullopt);
    EXPECT_FALSE(picker.isVisibleTo(nullptr) && picker.isVisible());
}

// ---------------------------------------------------------------- sharing

TEST(SimpleSharingView, ExampleFollowsFolderBaseNameAndContainer) {
    SimpleFixture f;
    struct Row {
        std::string base;
        std::string file;
    };
    const Row rows[] = {{"Take", "Take"}, {"", "Recording"}, {"../x", "Recording"}};
    const auto ext = f.preset().renderSettings.videoSettings.fileExtensionForType();
    for (const auto& row : rows) {
        f.prefs.setRecordingBaseFilename(row.base);
        EXPECT_EQ(SimpleLikeQuilletSharingView::exampleText(f.store->getState(), f.prefs),
                  "Example: " + f.dir.path() + "/" + QString::fromStdString(row.file + "." + ext))
            << row.base;
    }
    f.deselect();
    EXPECT_FALSE(SimpleLikeQuilletSharingView::exampleText(f.store->getState(), f.prefs));
}

TEST(SimpleSharingView, ShownAgainTheExampleNamesTheNextFreeFile) {
    SimpleFixture f;
    const auto ext = QString::fromStdString(f.preset().renderSettings.videoSettings.fileExtensionForType());
    SimpleLikeQuilletSharingView view(f.env());
    view.show();
    ASSERT_TRUE(showsText(&view, "Example: " + f.dir.path() + "/Recording." + ext));
    QFile(f.dir.filePath("Recording." + ext)).open(QIODevice::WriteOnly);
    view.hide();
    view.show();
    EXPECT_TRUE(pumpUntil([&] { return showsText(&view, "Example: " + f.dir.path() + "/Recording 2." + ext); }));
}

TEST(SimpleSharingView, ChosenFolderIsStoredCancelledNothing) {
    SimpleFixture f;
    SimpleLikeQuilletSharingView view(f.env());
    view.show();
    const auto before = f.prefs.recordingOutputFolderPath();
    f.folderAnswer.reset();
    findNamed<QPushButton>(&view, "Choose...")->click();
    EXPECT_EQ(f.folderAsked, 1);
    EXPECT_EQ(f.prefs.recordingOutputFolderPath(), before);
    f.folderAnswer = QString("/tmp/elsewhere");
    findNamed<QPushButton>(&view, "Choose...")->click();
    EXPECT_EQ(f.prefs.recordingOutputFolderPath(), "/tmp/elsewhere");
    EXPECT_TRUE(pumpUntil([&] { return showsText(&view, "Example: /tmp/elsewhere/Recording.mp4") ||
                                       showsText(&view, "Example: /tmp/elsewhere/Recording.mov"); }));
}

// ---------------------------------------------------------------- summary

TEST(SimpleSummaryView, RowsByVideoAndAudioOnly) {
    SummaryOfRecording video;
    video.hasVideo = true;
    video.frameSizePart = "1920x1080 @ 30fps";
    video.bitRatePart = "12 Mbps";
    video.audioPart = "2ch audio: Mic";
    EXPECT_EQ(SimpleLikeQuilletSummaryView::rows(video),
              (std::vector<QString>{"Capturing: 1920x1080 @ 30fps", "Video: 12 Mbps", "2ch audio: Mic"}));
    SummaryOfRecording audio;
    audio.isAudioOnly = true;
    audio.audioPart = "2ch audio: Mic";
    EXPECT_EQ(SimpleLikeQuilletSummaryView::rows(audio), (std::vector<QString>{"Audio Only: 2ch audio: Mic"}));
    EXPECT_EQ(SimpleLikeQuilletSummaryView::rows(SummaryOfRecording{}), (std::vector<QString>{""}));
}

TEST(SimpleSummaryView, ShowMeOutlinesUntilTheTimerAfterTheLastPress) {
    SimpleFixture f;
    f.area->makeInvisible();
    SimpleLikeQuilletSummaryView view(f.env(), true, false);
    ASSERT_TRUE(view.summary().areaBeingCaptured);
    view.showMe();
    EXPECT_EQ(f.area->opacity(), 1.0);
    EXPECT_TRUE(view.hideTimer().isActive());
    EXPECT_EQ(view.hideTimer().interval(), 3000);
    view.showMe();  // restarts
    EXPECT_TRUE(view.hideTimer().isActive());
    EXPECT_EQ(f.area->opacity(), 1.0);
    view.hideTimer().start(20);  // let it fire now
    EXPECT_TRUE(pumpUntil([&] { return f.area->opacity() == 0.0; }));

    // Without a captured area: hidden at once, no timer left.
    view.showMe();
    f.deselect();
    ASSERT_TRUE(pumpUntil([&] { return !view.summary().areaBeingCaptured; }));
    view.showMe();
    EXPECT_EQ(f.area->opacity(), 0.0);
    EXPECT_FALSE(view.hideTimer().isActive());
}

TEST(SimpleSummaryView, PreviewButtonFollowsThePreference) {
    SimpleFixture f;
    SimpleLikeQuilletSummaryView view(f.env(), true, false);
    view.show();
    ASSERT_TRUE(findNamed<QPushButton>(&view, "Show Preview & Layout"));
    findNamed<QPushButton>(&view, "Show Preview & Layout")->click();
    EXPECT_TRUE(f.prefs.showPreviewInSimpleMode());
    EXPECT_TRUE(pumpUntil([&] { return findNamed<QPushButton>(&view, "Hide Preview & Layout"); }));
    f.prefs.setShowPreviewInSimpleMode(false);
    EXPECT_TRUE(pumpUntil([&] { return findNamed<QPushButton>(&view, "Show Preview & Layout"); }));
}

// ---------------------------------------------------------------- record button and options

TEST(SimpleRecordButton, PressesGoToTheDelegate) {
    SimpleFixture f;
    SimpleLikeQuilletRecordButton button(f.env().controls);
    button.show();
    EXPECT_TRUE(button.button()->text().isEmpty());
    EXPECT_EQ(button.button()->accessibleName(), "Record");
    button.button()->click();
    EXPECT_EQ(f.sent, (std::vector<RecordingRequest>{RecordingRequest::start}));
    button.record(false);
    EXPECT_EQ(f.sent.back(), RecordingRequest::stop);
    RecordingControls none{f.shared, f.recording, nullptr, &f.prefs, {}};
    SimpleLikeQuilletRecordButton quiet(none);
    quiet.record(true);  // no delegate: nothing, no error
}

TEST(SimpleRecordOptions, RowsPerPreferenceAndPerformanceWarning) {
    struct Row {
        int scaling, frameRate;
        bool scaleView, rateMenu;
    };
    const Row rows[] = {{0, 0, true, true}, {1, 1, true, false}, {2, 0, false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.scaling) + "/" + std::to_string(row.frameRate));
        SimpleFixture f;
        f.prefs.setOutputScalingPreference(row.scaling);
        f.prefs.setOutputFrameRatePreference(row.frameRate);
        SimpleLikeQuilletRecordOptions options(f.env());
        options.show();
        EXPECT_EQ(!options.findChildren<RecordingScaleView*>().empty(), row.scaleView);
        EXPECT_EQ(findNamed<QToolButton>(&options, "Frame Rate") != nullptr, row.rateMenu);
        EXPECT_EQ(findNamed<QSlider>(&options, "Frame Rate") != nullptr, !row.rateMenu);
        EXPECT_EQ(options.findChildren<RecordingQualityView*>().size(), 1);
        EXPECT_TRUE(showsText(&options, "Options"));
        EXPECT_TRUE(showsText(&options, "Scale"));
    }
    struct Size {
        qtr::VideoCodecType codec;
        double w, h;
        bool warns;
    };
    const Size sizes[] = {{qtr::VideoCodecType::h264(), 5120, 2880, true},
                          {qtr::VideoCodecType::hevc(), 5120, 2880, false},
                          {qtr::VideoCodecType::h264(), 3840, 2160, false}};
    for (const auto& s : sizes) {
        SimpleFixture f;
        auto settings = f.preset().renderSettings.videoSettings;
        settings.setVideoCodec(s.codec);
        settings.setTargetFrameSize({s.w, s.h});
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{settings}));
        SimpleLikeQuilletRecordOptions options(f.env());
        options.show();
        EXPECT_TRUE(pumpUntil([&] {
            return (findNamed<QWidget>(&options, SimpleLikeQuilletRecordOptions::poorPerformanceText()) != nullptr) ==
                   s.warns;
        })) << s.w;
    }
}

// The options grid says when periodic saving cannot happen, in the controls' column, and
// follows the setting while shown.
TEST(SimpleRecordOptions, PeriodicSavingWarningRowWhenSavingIsImpossible) {
    struct Row {
        bool periodic, mp4, hevc, hidden;
        const char* shown;  // none: no warning
    };
    const Row rows[] = {{true, true, false, false, "'Save Periodically' is not available for MP4 & H.264"},
                        {true, true, true, false, nullptr},
                        {true, false, false, false, nullptr},
                        {false, true, false, false, nullptr},
                        {true, true, false, true, nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.shown ? row.shown : "none") + (row.mp4 ? " mp4" : " mov") +
                     (row.hevc ? " hevc" : "") + (row.periodic ? " periodic" : "") + (row.hidden ? " hidden" : ""));
        SimpleFixture f;
        auto settings = f.preset().renderSettings.videoSettings;
        settings.setVideoCodec(row.hevc ? qtr::VideoCodecType::hevc() : qtr::VideoCodecType::h264());
        settings.setRecordingUseMp4(row.mp4);
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{settings}));
        f.prefs.setValue(f.prefs.saveRecordingPeriodicallyRecord(), row.periodic);
        f.prefs.setValue(f.prefs.hideSaveRecordingPeriodicallyWarningRecord(), row.hidden);
        SimpleLikeQuilletRecordOptions options(f.env());
        options.show();
        auto shown = [&]() -> PeriodicSavingWarning* {
            for (auto* w : options.findChildren<PeriodicSavingWarning*>())
                if (w->isVisibleTo(&options)) return w;
            return nullptr;
        };
        if (!row.shown) {
            // Nothing changes once the options are built: a row shown later could only come
            // from work queued by then.
            runQueuedWork();
            EXPECT_FALSE(shown());
            continue;
        }
        ASSERT_TRUE(pumpUntil([&] { return shown() != nullptr; }));
        EXPECT_EQ(shown()->shownText(), QString(row.shown));
        auto* grid = shown()->parentWidget()->findChild<QGridLayout*>();
        ASSERT_TRUE(grid);
        int r = -1, c = -1, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(shown()), &r, &c, &rs, &cs);
        EXPECT_EQ(c, 2);  // where the codec menu starts
        // Periodic saving turned off while shown: the row goes.
        f.prefs.setValue(f.prefs.saveRecordingPeriodicallyRecord(), false);
        EXPECT_TRUE(pumpUntil([&] { return shown() == nullptr; }));
    }
}

// The frame rate and the scale set from the keyboard in the options grid: every step is
// stored as a named step of its own and the text beside the slider follows; the slider
// stays, with the focus, between the steps (a drag would end if it were replaced).
TEST(SimpleRecordOptions, SliderStepsAreStoredAndKeepTheSlider) {
    SimpleFixture f;
    f.prefs.setOutputScalingPreference(1);
    f.prefs.setOutputFrameRatePreference(1);
    auto settings = f.preset().renderSettings.videoSettings;
    settings.setTargetFrameRate(30);
    settings.setScaling(0.5);
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::ChangeVideoSettings{settings}));
    f.undo->removeAllActions();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* options = new SimpleLikeQuilletRecordOptions(f.env(), &window);
    column->addWidget(options);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto rate = [&] { return f.preset().renderSettings.videoSettings.targetFrameRate(); };
    auto scaling = [&] { return f.preset().renderSettings.videoSettings.scaling(); };
    struct Step {
        const char* slider;
        Qt::Key key;
        std::function<double()> stored;
        double value;
        const char* text;
        const char* undoName;
    };
    const Step steps[] = {{"Frame Rate", Qt::Key_Right, rate, 31, "31 fps", "Change Capture FPS"},
                          {"Frame Rate", Qt::Key_Right, rate, 32, "32 fps", "Change Capture FPS"},
                          {"Frame Rate", Qt::Key_PageDown, rate, 27, "27 fps", "Change Capture FPS"},
                          {"Frame Rate", Qt::Key_End, rate, 60, "60 fps", "Change Capture FPS"},
                          {"Scale", Qt::Key_Left, scaling, 0.49, "49 %", "Recording Scale"},
                          {"Scale", Qt::Key_PageUp, scaling, 0.59, "59 %", "Recording Scale"},
                          {"Scale", Qt::Key_Home, scaling, 0.01, "1 %", "Recording Scale"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        QPointer<QSlider> slider = findNamed<QSlider>(options, step.slider);
        ASSERT_TRUE(slider);
        slider->setFocus();
        ASSERT_TRUE(pumpUntil([&] { return slider->hasFocus(); }));
        const auto undoSteps = f.undo->undoCount();
        QTest::keyClick(slider.data(), step.key);
        EXPECT_TRUE(pumpUntil([&] { return step.stored() == step.value; })) << step.stored();
        EXPECT_EQ(f.undo->undoCount(), undoSteps + 1);
        EXPECT_EQ(f.undo->undoActionName(), step.undoName);
        runQueuedWork();
        ASSERT_TRUE(slider) << "the slider was replaced";
        EXPECT_TRUE(slider->hasFocus());
        auto* row = qobject_cast<SliderWithHeading*>(slider->parentWidget());
        ASSERT_TRUE(row);
        EXPECT_EQ(row->valueLabel()->text(), step.text);
    }
}

// A person sets the microphone's volume from the keyboard, step after step: each step is
// stored, and the slider stays (with the focus) between the steps. A change of what the rows
// are made of still rebuilds them.
TEST(SimpleAudioView, VolumeStepsKeepTheSliderAndItsFocus) {
    SimpleFixture f;
    f.editLayer("Audio Input", "audioVolume", "1.0");
    // The rows' projections are throttled on a clock the test moves.
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto env = f.env();
    env.scheduler = clock;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* audio = new SimpleLikeQuilletAudioView(env, &window);
    column->addWidget(audio);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto micSlider = [&]() -> QSlider* {
        QSlider* lowest = nullptr;
        for (auto* s : audio->findChildren<QSlider*>())
            if (s->isVisibleTo(audio) && s->accessibleName() == "Volume" &&
                (!lowest || s->mapTo(audio, QPoint()).y() > lowest->mapTo(audio, QPoint()).y()))
                lowest = s;
        return lowest;
    };
    QPointer<QSlider> slider = micSlider();
    ASSERT_TRUE(slider);
    slider->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return slider->hasFocus(); }));
    struct Step {
        Qt::Key key;
        double stored;
    };
    const Step steps[] = {{Qt::Key_Home, 0.0},    {Qt::Key_PageUp, 0.1},  {Qt::Key_PageUp, 0.2},
                          {Qt::Key_PageUp, 0.3},  {Qt::Key_Right, 0.31},  {Qt::Key_Right, 0.32},
                          {Qt::Key_Right, 0.33},  {Qt::Key_Right, 0.34},  {Qt::Key_Right, 0.35}};
    auto stored = [&] { return std::stod(f.param("Audio Input", "audioVolume").value_or("-1")); };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.stored);
        ASSERT_TRUE(slider) << "the slider was replaced by the step before";
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : slider.data(), step.key);
        EXPECT_TRUE(pumpUntil([&] { return std::abs(stored() - step.stored) < 1e-9; })) << stored();
        // The projection's throttle holds the step until its interval is over; then the step
        // reaches the view, and whatever that leads to runs.
        EXPECT_GT(clock->pendingCount(), 0u) << "the step reached the projection";
        clock->advance(std::chrono::milliseconds(10));
        EXPECT_EQ(clock->pendingCount(), 0u);
        runQueuedWork();
    }
    ASSERT_TRUE(slider);
    EXPECT_EQ(micSlider(), slider.data());
    EXPECT_TRUE(slider->hasFocus());
    EXPECT_EQ(f.param("Audio Input", "audioVolume"), "0.35");
    // The microphone switched off replaces its rows.
    findNamed<QCheckBox>(audio, "Record microphone")->click();
    EXPECT_TRUE(pumpUntil([&] {
        clock->advance(std::chrono::milliseconds(10));
        return slider.isNull();
    }));
    EXPECT_FALSE(findNamed<QCheckBox>(audio, "Record microphone")->isChecked());
}

// "Set Background..." with what the chooser gave: a picture is stored as one named step; a
// file that is no picture (or is gone) leaves the background as it was and says so.
TEST(SimpleVideoView, SetBackgroundTakesPicturesOnlyAndSaysWhy) {
    SimpleFixture f;
    const QString picture = f.dir.filePath("logo.png");
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString text = f.dir.filePath("notes.png");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture\n");
    }
    struct Row {
        QString chosen;
        bool taken;
    };
    const Row rows[] = {{picture, true}, {text, false}, {f.dir.filePath("gone.png"), false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.chosen.toStdString());
        SimpleFixture g;
        // A background the person had before.
        g.editLayer("Camera", "doSubjectLifting", "true");
        {
            auto env = g.env();
            env.chooseImage = [picture](QWidget*) { return std::optional<QString>(picture); };
            SimpleLikeQuilletVideoView view(env, SimpleModeCaptureType::screenOrArea);
            view.setBackground();
        }
        const auto before = g.param("Camera", "background");
        ASSERT_TRUE(before);
        g.undo->removeAllActions();
        auto env = g.env();
        env.chooseImage = [chosen = row.chosen](QWidget*) { return std::optional<QString>(chosen); };
        SimpleLikeQuilletVideoView view(env, SimpleModeCaptureType::screenOrArea);
        view.setBackground();
        const auto fill = appearance::background(g.named("Camera").state());
        if (row.taken) {
            EXPECT_EQ(fill.contentType, ColourURLGradientOrSymbol::ContentType::URL);
            EXPECT_EQ(QUrl(QString::fromStdString(fill.url.value_or(""))).toLocalFile(), row.chosen);
            EXPECT_EQ(g.undo->undoActionName(), "Set Camera Background");
            EXPECT_EQ(g.store->getState().ui.errorToShowUser, "");
        } else {
            EXPECT_EQ(g.param("Camera", "background"), before);
            EXPECT_FALSE(g.undo->canUndo());
            EXPECT_EQ(g.store->getState().ui.errorToShowUser,
                      "\"" + QFileInfo(row.chosen).fileName().toStdString() +
                          "\" is not an image that can be read; the camera's background stays as it was.");
        }
    }
}

// ---------------------------------------------------------------- window content

TEST(SortPresetsForDisplay, SimpleFirstThenLowerCasedCharacterOrder) {
    auto make = [](std::vector<std::pair<std::string, PresetMode>> list) {
        std::vector<PresetListProjection::MinimalDetails> out;
        for (auto& [name, mode] : list) out.push_back({name, QUuid::createUuid(), mode, 0});
        return out;
    };
    auto names = [](const std::vector<PresetListProjection::MinimalDetails>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name);
        return out;
    };
    const auto S = PresetMode::simple, A = PresetMode::advanced;
    auto a = make({{"beta", S}, {"Alpha", A}, {"alpha", S}});
    sortPresetsForDisplay(a);
    EXPECT_EQ(names(a), (std::vector<std::string>{"alpha", "beta", "Alpha"}));
    auto b = make({{"Item9", S}, {"Item10", S}});
    sortPresetsForDisplay(b);
    EXPECT_EQ(names(b), (std::vector<std::string>{"Item10", "Item9"}));
    auto c = make({{"item", S}, {"Item", S}});
    const auto first = c[0].uuid;
    sortPresetsForDisplay(c);
    EXPECT_EQ(c[0].uuid, first);
}

TEST(SimpleView, NoSimplePresetsShowsThePrompt) {
    SimpleFixture f;  // the fixture's preset is an advanced one
    SimpleView view(f.env(), {});
    view.show();
    EXPECT_TRUE(view.noPresets()->isVisible());
    EXPECT_EQ(view.noPresets()->text(), "No presets. Please create one.");
    EXPECT_FALSE(view.content());
    f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::SetMode{PresetMode::simple}));
    EXPECT_TRUE(pumpUntil([&] { return view.content() != nullptr; }));
    EXPECT_FALSE(view.noPresets()->isVisible());
    EXPECT_EQ(SimpleView::subtitle(f.store->getState()), QString::fromUtf8(" \u2014 Fixture"));
}

TEST(LikeDovovoQuilletView, StoredPageIsShownAndBogusShowsThePrompt) {
    struct Row {
        std::string stored;
        std::string shown;
    };
    const Row rows[] = {{"videoOptions", "videoOptions"}, {"previewOptions", "previewOptions"}, {"bogus", ""}, {"", ""}};
    for (const auto& row : rows) {
        SimpleFixture f;
        f.prefs.setSimpleModeUIStackSelection(row.stored);
        LikeDovovoQuilletView view(f.env(), {});
        EXPECT_EQ(view.currentPage(), row.shown) << row.stored;
        if (row.shown.empty()) {
            EXPECT_EQ(view.pages()->currentIndex(), 3);
            EXPECT_FALSE(view.sidebar()->currentItem());
        }
    }
    SimpleFixture f;
    LikeDovovoQuilletView view(f.env(), {});
    EXPECT_EQ(view.currentPage(), "videoOptions");
    view.sidebar()->setCurrentRow(2);  // "Output & Timer"
    EXPECT_EQ(f.prefs.simpleModeUIStackSelection(), "outputOptions");
    EXPECT_EQ(view.currentPage(), "outputOptions");
}

TEST(LikeDovovoQuilletView, WithoutSelectedPresetPagesAndButtonStay) {
    for (bool stacked : {true, false}) {
        SCOPED_TRACE(stacked);
        SimpleFixture f;
        f.prefs.setSimpleModeShowsAsUIStack(stacked);
        f.deselect();
        LikeDovovoQuilletView view(f.env(), {});
        view.show();
        EXPECT_FALSE(view.picker()->isVisible());
        EXPECT_FALSE(view.videoView());
        EXPECT_TRUE(findNamed<QToolButton>(&view, "Record") || view.findChildren<QToolButton*>("simpleRecordButton").size() == 1);
        if (stacked) {
            EXPECT_EQ(view.pages()->count(), 4);
        }
    }
}

TEST(LikeDovovoQuilletView, StackedAudioOnlyHidesVideoGroupColumnKeepsIt) {
    for (bool stacked : {true, false}) {
        SCOPED_TRACE(stacked);
        SimpleFixture f;
        // A simple-mode preset, as the simple mode shows.
        Preset simple("Simple");
        simple.mode = PresetMode::simple;
        simple.layers = SimpleFixture::managedLayers();
        f.store->dispatch(PresetStoreAction(PresetStoreAction::Add{simple}));
        f.store->dispatch(PresetStoreAction(PresetStoreAction::Select{simple}));
        f.prefs.setSimpleModeShowsAsUIStack(stacked);
        LikeDovovoQuilletView view(f.env(), {});
        view.resize(1100, 700);
        view.show();
        EXPECT_TRUE(findNamed<QLabel>(&view, "Video"));
        view.picker()->segment(SimpleModeCaptureType::audioOnly)->click();
        // The stacked page hears of it from the audio-only projection, on a later turn.
        if (stacked) {
            EXPECT_TRUE(pumpUntil([&] { return !findNamed<QLabel>(&view, "Video"); }));
        }
        ASSERT_TRUE(qtr::uitest::drain());
        auto* heading = findNamed<QLabel>(&view, "Video");
        EXPECT_EQ(heading != nullptr, !stacked);
        EXPECT_TRUE(findNamed<QLabel>(&view, "Audio"));
        // Back to a type with a picture: the stacked page shows the group again.
        view.picker()->segment(SimpleModeCaptureType::screenOrArea)->click();
        EXPECT_TRUE(pumpUntil([&] { return findNamed<QLabel>(&view, "Video") != nullptr; }));
    }
}

// The preview button of a rebuilt layout follows the preference; the button of the layout
// before it is gone and no longer hears of it (it did, and the recorder crashed).
TEST(LikeDovovoQuilletView, PreviewButtonOfARebuiltLayoutFollowsThePreference) {
    SimpleFixture f;
    f.prefs.setSimpleModeShowsAsUIStack(true);
    LikeDovovoQuilletView view(f.env(), {});
    view.show();
    QPointer<QPushButton> first = view.findChild<QPushButton*>("togglePreviewWindow");
    ASSERT_TRUE(first);
    f.prefs.setSimpleModeShowsAsUIStack(false);
    ASSERT_TRUE(pumpUntil([&] { return first.isNull(); }));
    f.prefs.setSimpleModeShowsAsUIStack(true);
    QPushButton* button = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        button = view.findChild<QPushButton*>("togglePreviewWindow");
        return button != nullptr;
    }));
    for (bool shown : {true, false, true}) {
        f.prefs.setShowPreviewInSimpleMode(shown);
        const QString expected = shown ? "Hide Preview && Layout" : "Show Preview && Layout";
        EXPECT_TRUE(pumpUntil([&] { return button->text() == expected; })) << button->text().toStdString();
    }
}

TEST(LikeDovovoQuilletView, WaitingStartShowsCancelWhichStopsAndTimerReturns) {
    SimpleFixture f;
    f.prefs.setSimpleModeShowsAsUIStack(false);
    LikeDovovoQuilletView view(f.env(), {});
    view.show();
    EXPECT_TRUE(findNamed<QPushButton>(view.stateControls(), "Timer"));
    auto state = f.recording->currentRecordingState.value();
    state.recordingState = RecordingStatus::waitingToStart;
    f.recording->currentRecordingState.send(state);
    ASSERT_TRUE(pumpUntil([&] { return findNamed<QPushButton>(view.stateControls(), "Cancel") != nullptr; }));
    findNamed<QPushButton>(view.stateControls(), "Cancel")->click();
    EXPECT_EQ(f.sent.back(), RecordingRequest::stop);
    state.recordingState = RecordingStatus::notRecording;
    f.recording->currentRecordingState.send(state);
    EXPECT_TRUE(pumpUntil([&] { return findNamed<QPushButton>(view.stateControls(), "Timer") != nullptr; }));
    state.recordingState = RecordingStatus::recording;
    f.recording->currentRecordingState.send(state);
    EXPECT_TRUE(pumpUntil([&] { return view.stateControls()->findChildren<QPushButton*>().empty(); }));
}

// ---------------------------------------------------------------- preset-change notice

TEST(IChangedThePreset, TextsToggleAndOk) {
    SimpleFixture f;
    Preset demo("My Demo");
    int done = 0;
    IChangedThePreset notice(demo, [&] { ++done; }, f.prefs);
    EXPECT_TRUE(showsText(&notice, "Changed Preset to My Demo"));
    EXPECT_TRUE(showsText(&notice, "We've selected the preset 'My Demo' because simple mode cannot edit Pro presets"));
    EXPECT_TRUE(showsText(&notice, "You just switched from Pro mode to Simple mode."));
    notice.dontShow()->click();
    EXPECT_TRUE(f.prefs.dontShowPresetChangeDialog());  // before "OK"
    EXPECT_EQ(done, 0);
    notice.ok()->click();
    EXPECT_EQ(done, 1);
    IChangedThePreset empty(std::nullopt, {}, f.prefs);
    EXPECT_TRUE(empty.findChildren<QWidget*>().empty());
}

TEST(IChangedThePreset, NeededOnlyWhenTheSwitchChangedAnAdvancedSelection) {
    Preset pro("Pro");
    Preset simple("Simple");
    simple.mode = PresetMode::simple;
    QTRPresetsState base;
    base.presets = {pro, simple};
    auto with = [&](PresetMode view, const Preset& selected) {
        QTRPresetsState s = base;
        s.viewMode = view;
        s.selectedPresetID = selected.id;
        return s;
    };
    const auto proSelected = with(PresetMode::advanced, pro);
    const auto switched = with(PresetMode::simple, simple);
    EXPECT_TRUE(presetChangeNoticeNeeded(proSelected, switched, false));
    EXPECT_FALSE(presetChangeNoticeNeeded(proSelected, switched, true));
    EXPECT_FALSE(presetChangeNoticeNeeded(with(PresetMode::advanced, simple), switched, false));
    EXPECT_FALSE(presetChangeNoticeNeeded(switched, switched, false));
    EXPECT_FALSE(presetChangeNoticeNeeded(switched, proSelected, false));
}

}  // namespace
}  // namespace dovovo
