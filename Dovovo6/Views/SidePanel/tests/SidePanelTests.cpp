#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <fmt/format.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "Dovovo6/Interface/Projections/PresetEdits.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Views/DebugViews/DebugCommands.h"
#include "Dovovo6/Views/Extensions/ElidingToolButton.h"
#include "Dovovo6/Views/Extensions/OpenPanels.h"
#include "Dovovo6/Views/Properties/CaptureSlotRows.h"
#include "Dovovo6/Views/Properties/EditableText.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Views/Properties/LayerTypePanels.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Views/Properties/VerticalProps.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/AddLayerMenu.h"
#include "Dovovo6/Views/SidePanel/PresetManagement.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "platform/screens/ScreenSource.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;
using paneltest::StoreFixture;

// Each kind of layer a person can add, with the name its layer gets in these tests.
std::vector<std::pair<const char*, InputSpecificationState>> layerKindsAPersonAdds() {
    return {{"window", sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow)},
            {"display", sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen)},
            {"applications", sckit::makeCaptureState(qtr::ScreenCaptureKind::applications)},
            {"selected area", sckit::makeCaptureState(qtr::ScreenCaptureKind::cropRectOnScreen)},
            {"camera", device::makeDeviceState(paneltest::camera(), *paneltest::devices())},
            {"microphone", device::makeDeviceState(paneltest::microphone(), *paneltest::devices())},
            {"image", InputSpecificationState(LayerType::image())},
            {"keypress", keypress::newKeypressState()}};
}

QStringList texts(const std::vector<AddLayerEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << (e.kind == AddLayerEntry::Kind::divider ? QStringLiteral("—") : e.text);
    return out;
}

// The entries after the one-per-display entries.
QStringList afterDisplays(const std::vector<AddLayerEntry>& entries) {
    QStringList all = texts(entries);
    return all.mid(static_cast<int>(qtr::Screen::screens().size()));
}

// Each test has preferences of its own, in a scratch folder (`dir`, `defaults`, `prefs`).
class SidePanelTest : public viewtest::PreferencesTest {
protected:
    QApplication& app = qtr::uitest::ensureApplication();
};

TEST_F(SidePanelTest, AddMenuEntriesFollowTheDevices) {
    const QStringList head = {"Applications", "Single Window", "Selected Area"};
    const QStringList tail = {"—", "Image ...", "Key Animations", "Empty Layer"};
    struct Case {
        const char* what;
        std::vector<CaptureDeviceInfo> devices;
        QStringList middle;
    };
    const std::vector<Case> cases = {
        {"no devices", {}, {}},
        {"one microphone", {paneltest::microphone()}, {"—", "Desk Microphone"}},
        {"camera and microphone", {paneltest::microphone(), paneltest::camera()}, {"—", "Desk Camera", "—", "Desk Microphone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto entries = addLayerEntries(c.devices, qtr::Screen::screens());
        EXPECT_EQ(afterDisplays(entries), head + c.middle + tail);
        // One entry per display, each with its name (its first letter raised when the name
        // is all lower case), and no "Entire Screen".
        for (std::size_t i = 0; i < qtr::Screen::screens().size(); ++i)
            EXPECT_EQ(entries[i].text.toLower().toStdString(),
                      QString::fromStdString(qtr::Screen::screens()[i].displayName()).toLower().toStdString());
        EXPECT_FALSE(texts(entries).contains("Entire Screen"));
    }
}

// A display the system names in lower case only gets its first letter raised, a name with
// capitals of its own is kept as given, and a device is named as it names itself (as the
// layer's type menu shows it).
TEST_F(SidePanelTest, AddMenuRaisesLowerCaseDisplayNamesAndKeepsDeviceNames) {
    auto display = [](std::uint32_t id, std::string output, std::string monitor = {}) {
        qtr::platform::DisplayRecord r;
        r.displayID = id;
        r.outputName = std::move(output);
        r.bounds = {int(id - 1) * 800, 0, 800, 600};
        r.primary = id == 1;
        r.edid.name = std::move(monitor);
        return r;
    };
    qtr::Screen::setScreenSource(std::make_shared<qtr::platform::FakeScreenSource>(std::vector{
        display(1, "screen"), display(2, "eDP-1"), display(3, "HDMI-1", "DELL U2720Q"), display(4, "virtual-1")}));
    const CaptureDeviceInfo lowerCaseMic{"mic-2", "usb headset", true, false, false};
    const auto entries = addLayerEntries({lowerCaseMic}, qtr::Screen::screens());
    qtr::Screen::setScreenSource(nullptr);

    const QStringList shown = texts(entries);
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown.mid(0, 4).join(", ").toStdString(), "Screen, eDP-1, DELL U2720Q, Virtual-1");
    EXPECT_TRUE(shown.contains("usb headset")) << shown.join(", ").toStdString();
    EXPECT_FALSE(shown.contains("Usb headset"));
    for (const auto& e : std::vector(entries.begin() + 4, entries.end())) {
        if (e.kind == AddLayerEntry::Kind::divider || e.text == "usb headset") continue;
        ASSERT_FALSE(e.text.isEmpty());
        EXPECT_FALSE(e.text[0].isLower()) << e.text.toStdString();
    }
}

// While the menu is open, a device that comes or goes is added or removed in place: the
// menu stays open, the other items stay the same objects and the item under the keyboard
// keeps it. Two changes in a row (one before the menu has heard of the first) end in the
// last list.
TEST_F(SidePanelTest, AddMenuFollowsTheDeviceListWhileOpen) {
    StoreFixture f;
    const CaptureDeviceInfo cam{"cam-1", "Desk Camera", false, true, false};
    const CaptureDeviceInfo mic{"mic-1", "usb mic", true, false, false};
    const CaptureDeviceInfo mic2{"mic-2", "Headset", true, false, false};
    std::vector<CaptureDeviceInfo> connected{cam};
    qtr::rx::PassthroughSubject<std::vector<std::string>> changes;
    QWidget host;
    auto* button = new AddLayerMenu(*f.store, [&] { return connected; }, &host);
    button->followDeviceChanges(changes.publisher());
    host.show();
    QMenu* menu = button->menu();
    menu->popup(host.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    auto itemTexts = [&] {
        QStringList out;
        for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    };
    auto item = [&](const QString& text) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    };
    QAction* camera = item("Desk Camera");
    QAction* area = item("Selected Area");
    ASSERT_TRUE(camera && area);
    menu->setActiveAction(camera);
    const int displays = static_cast<int>(qtr::Screen::screens().size());
    auto tail = [&] { return itemTexts().mid(displays).join(", ").toStdString(); };
    EXPECT_EQ(tail(), "Applications, Single Window, Selected Area, -, Desk Camera, -, Image ..., Key Animations, "
                      "Empty Layer");

    // A microphone comes: its section appears under the cameras.
    connected = {cam, mic};
    changes.send({"cam-1", "mic-1"});
    ASSERT_TRUE(pumpUntil([&] { return item("usb mic") != nullptr; }));
    EXPECT_EQ(tail(), "Applications, Single Window, Selected Area, -, Desk Camera, -, usb mic, -, Image ..., "
                      "Key Animations, Empty Layer");
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(item("Desk Camera"), camera);
    EXPECT_EQ(item("Selected Area"), area);
    EXPECT_EQ(menu->activeAction(), camera);

    // Two changes before the menu hears of either: the camera goes, a second microphone comes.
    connected = {mic};
    changes.send({"mic-1"});
    connected = {mic, mic2};
    changes.send({"mic-1", "mic-2"});
    ASSERT_TRUE(pumpUntil([&] { return item("Headset") != nullptr; }));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(tail(), "Applications, Single Window, Selected Area, -, usb mic, Headset, -, Image ..., "
                      "Key Animations, Empty Layer");
    EXPECT_EQ(item("Desk Camera"), nullptr);
    EXPECT_EQ(item("Selected Area"), area);
    EXPECT_TRUE(menu->isVisible());

    // The keyboard is on a kept item; a change leaves it there, and the next key moves on
    // from it.
    QAction* usbMic = item("usb mic");
    menu->setActiveAction(usbMic);
    connected = {mic};
    changes.send({"mic-1"});
    ASSERT_TRUE(pumpUntil([&] { return item("Headset") == nullptr; }));
    EXPECT_EQ(menu->activeAction(), usbMic);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), "Image ...");

    // The new item adds its device.
    usbMic->trigger();
    ASSERT_TRUE(pumpUntil([&] { return f.preset().layers.size() == 1; }));
    EXPECT_EQ(f.preset().layers.front().layerType(), LayerType::avfDevice("mic-1"));
    menu->hide();
}

// A device's name is shown as the sound server gives it: "R&D Mic" reads so (not "RD Mic")
// and its "D" picks nothing in the open menu; doubled and trailing ampersands likewise, also
// once the menu has updated an item in place.
TEST_F(SidePanelTest, AddMenuShowsAmpersandsInDeviceNamesAsWritten) {
    StoreFixture f;
    const CaptureDeviceInfo rd{"mic-1", "R&D Mic", true, false, false};
    const CaptureDeviceInfo rock{"mic-2", "Rock && Roll", true, false, false};
    const CaptureDeviceInfo salt{"cam-1", "Salt &", false, true, false};
    std::vector<CaptureDeviceInfo> connected{rd, rock, salt};
    qtr::rx::PassthroughSubject<std::vector<std::string>> changes;
    QWidget host;
    auto* button = new AddLayerMenu(*f.store, [&] { return connected; }, &host);
    button->followDeviceChanges(changes.publisher());
    host.show();
    QMenu* menu = button->menu();
    menu->popup(host.mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(pumpUntil([&] { return menu->isVisible(); }));
    auto shownTexts = [&] {
        QStringList out;
        QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; items && i < items->childCount(); ++i) out << items->child(i)->text(QAccessible::Name);
        return out;
    };
    auto check = [&] {
        const QStringList shown = shownTexts();
        for (const char* name : {"R&D Mic", "Rock && Roll", "Salt &"})
            EXPECT_TRUE(shown.contains(name)) << name << " not in " << shown.join(", ").toStdString();
        for (QAction* a : menu->actions())
            EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    };
    check();
    QTest::keyClick(menu, Qt::Key_D);
    QTest::keyClick(menu, Qt::Key_R);
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(f.preset().layers.empty()) << "a key picked a device";

    // Renamed while the menu is open: the item is updated in place.
    connected = {CaptureDeviceInfo{"mic-1", "R&D Mic 2", true, false, false}, rock, salt};
    changes.send({"mic-1", "mic-2", "cam-1"});
    ASSERT_TRUE(pumpUntil([&] { return shownTexts().contains("R&D Mic 2"); }));
    for (QAction* a : menu->actions()) EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    menu->hide();
}

TEST_F(SidePanelTest, AddMenuLooksThePresetUpWhenChosenAndRefusesASecondSelectedArea) {
    StoreFixture f;
    AddLayerMenu menu(*f.store, [] { return std::vector<CaptureDeviceInfo>{}; });
    menu.rebuild();  // the menu's copy of the preset has no selected area yet
    auto trigger = [&](const QString& text) {
        for (QAction* a : menu.menu()->actions())
            if (a->text() == text) return a->trigger();
        FAIL() << "no item " << text.toStdString();
    };
    // A selected area added elsewhere after the menu was built.
    addLayer(*f.store, sckit::makeCaptureState(qtr::ScreenCaptureKind::cropRectOnScreen), f.preset(), true);
    f.undo->removeAllActions();
    ASSERT_EQ(f.preset().layers.size(), 1u);
    trigger("Selected Area");
    EXPECT_EQ(f.preset().layers.size(), 1u);
    EXPECT_EQ(f.store->getState().ui.errorToShowUser, "There is already a layer of this type in the preset.");
    EXPECT_EQ(f.undo->undoCount(), 0u);

    trigger("Empty Layer");
    ASSERT_EQ(f.preset().layers.size(), 2u);
    EXPECT_EQ(f.preset().layers.front().layerType(), LayerType::empty());
    EXPECT_EQ(f.undo->undoActionName(), "Add Layer");
}

TEST_F(SidePanelTest, AddMenuReportsAFileThatIsNoImageAndAddsNothing) {
    StoreFixture f;
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.png");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();
    AddLayerMenu menu(*f.store, [] { return std::vector<CaptureDeviceInfo>{}; });
    QString reported;
    menu.setOnError([&](const QString& m) { reported = m; });
    menu.setImageChooser([&](QWidget*) { return std::optional<QUrl>(QUrl::fromLocalFile(path)); });
    menu.rebuild();
    for (QAction* a : menu.menu()->actions())
        if (a->text() == "Image ...") a->trigger();
    EXPECT_TRUE(reported.startsWith("Could not add the preset: ")) << reported.toStdString();
    EXPECT_TRUE(f.preset().layers.empty());
    EXPECT_EQ(f.undo->undoCount(), 0u);

    // A cancelled panel adds and reports nothing.
    reported.clear();
    menu.setImageChooser([](QWidget*) { return std::optional<QUrl>(); });
    for (QAction* a : menu.menu()->actions())
        if (a->text() == "Image ...") a->trigger();
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_TRUE(f.preset().layers.empty());
}

TEST_F(SidePanelTest, AddMenuChoiceAfterItsPresetWasRemovedSendsNothing) {
    StoreFixture f;
    AddLayerMenu menu(*f.store, [] { return std::vector<CaptureDeviceInfo>{}; });
    menu.rebuild();
    const Preset gone = f.preset();
    Preset other("Other");
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Add{other}));
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Remove{gone}));
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Select{other}));
    f.undo->removeAllActions();
    for (QAction* a : menu.menu()->actions())
        if (a->text() == "Empty Layer") a->trigger();
    EXPECT_TRUE(f.store->getState().presets.selectedPreset()->layers.empty());
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

TEST_F(SidePanelTest, ChangingTheTypeQueuesPlacementOnlyForAnotherKind) {
    using V = std::vector<std::string>;
    struct Case {
        const char* what;
        LayerType to;
        V expected;
    };
    const std::vector<Case> cases = {
        {"display to window: same kind", LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), V{"setInitialSize"}},
        {"display to camera", LayerType::avfDevice("cam-1"), V{"setInitialSize", "center", "fitToViewCanvas"}},
        {"display to image", LayerType::image(), V{"setInitialSize", "center", "fitToViewCanvas"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture f({makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), 0, "Display")});
        V names;
        for (const auto& op : layeredits::typeChangeOperations(f.preset(), f.layer(), c.to)) names.push_back(op.caseName());
        EXPECT_EQ(names, c.expected);
        EXPECT_TRUE(layeredits::changeType(*f.store, f.preset().id, f.layer().id, c.to));
        EXPECT_EQ(f.layer().layerType(), c.to);
        EXPECT_EQ(f.undo->undoActionName(), "Change Type");
    }
    // A second selected area, even for the selected-area layer itself, is refused.
    StoreFixture f({makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::cropRectOnScreen), 0, "Area")});
    EXPECT_FALSE(layeredits::changeType(*f.store, f.preset().id, f.layer().id,
                                        LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen)));
    EXPECT_EQ(f.store->getState().ui.errorToShowUser, "There is already a layer of this type in the preset.");
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

TEST_F(SidePanelTest, RenamesRecordOnlyRealChangesAndKeepNamesVerbatim) {
    StoreFixture f({makeLayer(keypress::newKeypressState(), 0, "Caf\u00e9")});
    const QUuid p = f.preset().id, l = f.layer().id;
    // Empty, the same text, and the same text in decomposed form: nothing.
    EXPECT_FALSE(layeredits::rename(*f.store, p, l, ""));
    EXPECT_FALSE(layeredits::rename(*f.store, p, l, "Caf\u00e9"));
    EXPECT_FALSE(layeredits::rename(*f.store, p, l, "Cafe\u0301"));
    EXPECT_EQ(f.undo->undoCount(), 0u);
    for (const std::string& name : {std::string("a/b/../c"), std::string(".."), std::string(10000, 'x')}) {
        EXPECT_TRUE(layeredits::rename(*f.store, p, l, name));
        EXPECT_EQ(f.layer().name, name);
        EXPECT_TRUE(f.layer().userHasEditedName);
    }
    EXPECT_EQ(f.undo->undoActionName(), "Change Name");
    // A layer that has gone: nothing.
    EXPECT_FALSE(layeredits::rename(*f.store, p, QUuid::createUuid(), "Other"));
}

TEST_F(SidePanelTest, ADropWhoseOffsetsNoLongerFitSendsNothing) {
    StoreFixture f({makeLayer(keypress::newKeypressState(), 2, "A"), makeLayer(keypress::newKeypressState(), 1, "B"),
                    makeLayer(keypress::newKeypressState(), 0, "C")});
    const QUuid p = f.preset().id;
    EXPECT_FALSE(layeredits::move(*f.store, p, {3}, 0));
    EXPECT_FALSE(layeredits::move(*f.store, p, {0}, 4));
    EXPECT_EQ(f.undo->undoCount(), 0u);
    // Bottom to top: C, A, B with orders 2, 1, 0.
    EXPECT_TRUE(layeredits::move(*f.store, p, {2}, 0));
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const auto& l : f.preset().layers) got.emplace_back(l.name, l.order);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"C", 2}, {"A", 1}, {"B", 0}}));
    EXPECT_EQ(f.undo->undoActionName(), "Change Order");
}

TEST_F(SidePanelTest, DisclosureStateReloadsAndIgnoresAValueOfAnotherShape) {
    QTemporaryDir dir;
    qtr::UserDefaults defaults(dir.filePath("defaults.json").toStdString());
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    {
        LayerDisclosureState state(defaults);
        EXPECT_FALSE(state.isExpanded(a));
        state.setExpanded(true, a);
    }
    LayerDisclosureState reloaded(defaults);
    EXPECT_TRUE(reloaded.isExpanded(a));
    EXPECT_FALSE(reloaded.isExpanded(b));
    EXPECT_EQ(LayerDisclosureState::keyFor(a), a.toString(QUuid::WithoutBraces).toUpper().toStdString());

    for (const nlohmann::json& bad : {nlohmann::json::array({1, 2}), nlohmann::json("text"),
                                      nlohmann::json({{LayerDisclosureState::keyFor(a), "yes"}})}) {
        defaults.set(LayerDisclosureState::kKey, bad);
        LayerDisclosureState ignored(defaults);
        EXPECT_FALSE(ignored.isExpanded(a));
        ignored.setExpanded(true, b);  // overwritten whole
        EXPECT_EQ(*defaults.object(LayerDisclosureState::kKey),
                  nlohmann::json({{LayerDisclosureState::keyFor(b), true}}));
    }
}

TEST_F(SidePanelTest, PresetNamerStartsInvalidForAnEmptyName) {
    int commits = 0;
    PresetNamer add("", [&](const std::string&) { ++commits; }, {});
    add.show();
    EXPECT_FALSE(add.okButton()->isEnabled());
    EXPECT_FALSE(add.pill()->isHidden());
    add.okButton()->click();
    EXPECT_EQ(commits, 0);
    qtr::uitest::type(add.field(), " ");
    EXPECT_TRUE(add.okButton()->isEnabled());
    EXPECT_TRUE(add.pill()->isHidden());
    qtr::uitest::key(add.field(), Qt::Key_Backspace);
    EXPECT_FALSE(add.okButton()->isEnabled());

    std::string committed;
    PresetNamer rename("Desk", [&](const std::string& n) { committed = n; }, {});
    rename.show();
    EXPECT_TRUE(rename.okButton()->isEnabled());
    qtr::uitest::type(rename.field(), " 2\n");
    EXPECT_EQ(committed, "Desk 2");
}

TEST_F(SidePanelTest, PresetRenameRecordsOnlyAChange) {
    StoreFixture f;
    EXPECT_FALSE(presetedits::rename(*f.store, f.preset().id, "Fixture"));
    EXPECT_FALSE(presetedits::rename(*f.store, f.preset().id, ""));
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_TRUE(presetedits::rename(*f.store, f.preset().id, "Desk/../x"));
    EXPECT_EQ(f.preset().name, "Desk/../x");
    EXPECT_EQ(f.undo->undoActionName(), "Rename Preset");
}

// Following the store, a preset of many layers gets its rows a few a turn, the top ones
// first and in the preset's order throughout; a refresh asked for makes them all at once.
TEST_F(SidePanelTest, AManyLayeredPresetGetsItsRowsAFewATurnTopFirst) {
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Only")});
    SidePanel panel(*f.store, prefs);
    panel.resize(320, 500);
    panel.show();
    Preset many("Many");
    constexpr std::size_t kLayers = 3 * SidePanel::kNewRowsPerTurn + 2;
    for (std::size_t i = 0; i < kLayers; ++i)
        many.layers.push_back(makeLayer(keypress::newKeypressState(), static_cast<std::int64_t>(kLayers - i),
                                        "Layer " + std::to_string(i)));
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Add{many}));
    f.store->dispatch(PresetStoreAction(PresetStoreAction::Select{many}));
    std::vector<std::size_t> seen;
    const auto names = [&] {
        std::vector<std::string> out;
        for (auto* row : panel.list()->rows()) out.push_back(row->nameField()->text().toStdString());
        return out;
    };
    ASSERT_TRUE(pumpUntil([&] {
        const auto shown = names();
        if (shown.empty() || shown.front() == "Only") return false;
        if (seen.empty() || seen.back() != shown.size()) seen.push_back(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != "Layer " + std::to_string(i)) ADD_FAILURE() << "row " << i << " shows " << shown[i];
        return shown.size() == kLayers;
    }));
    ASSERT_GE(seen.size(), 2u) << "all rows came in one turn";
    for (std::size_t count : seen)
        EXPECT_TRUE(count % SidePanel::kNewRowsPerTurn == 0 || count == kLayers) << count;

    // Asked for (as a panel made now is), the rows come at once.
    SidePanel other(*f.store, prefs);
    EXPECT_EQ(other.list()->rows().size(), kLayers);
    other.refresh(f.store->getState());
    EXPECT_EQ(other.list()->rows().size(), kLayers);
}

TEST_F(SidePanelTest, SidePanelShowsRowsAndTheSelectedLayersProperties) {
    StoreFixture f({makeLayer(device::makeDeviceState(paneltest::camera(), *paneltest::devices()), 1, "Camera"),
                    makeLayer(device::makeDeviceState(paneltest::microphone(), *paneltest::devices()), 0, "Mic")});
    SidePanel panel(*f.store, prefs);
    panel.resize(320, 500);
    panel.show();
    panel.refresh(f.store->getState());
    ASSERT_EQ(panel.list()->rows().size(), 2u);
    EXPECT_TRUE(panel.noLayer()->isVisible());
    EXPECT_FALSE(panel.properties()->isVisible());
    LayerRow* camera = panel.list()->rows()[0];
    LayerRow* mic = panel.list()->rows()[1];
    EXPECT_EQ(camera->toggle()->accessibleName(), "Show/Hide Layer");
    EXPECT_EQ(camera->shownIcon().symbol, "video");
    EXPECT_EQ(mic->toggle()->accessibleName(), "Mute/Unmute Layer");
    EXPECT_EQ(mic->shownIcon().symbol, "mic");

    // A click selects (no undo step); the inspector follows.
    qtr::uitest::click(mic, {4, mic->height() / 2});
    ASSERT_TRUE(pumpUntil([&] { return panel.properties()->isVisible(); }));
    EXPECT_EQ(panel.properties()->title()->text(), "Properties: Mic");
    EXPECT_EQ(f.undo->undoCount(), 0u);

    // Rows survive refreshes: a name being typed is kept through a store change.
    LayerRow* before = panel.list()->row(f.layer(0).id);
    before->nameField()->setFocus();
    qtr::uitest::key(before->nameField(), Qt::Key_End);
    qtr::uitest::type(before->nameField(), " typed");
    f.store->dispatch(UIAction(UIAction::SetViewCanvasSize{{10, 10}}));
    panel.refresh(f.store->getState());
    EXPECT_EQ(panel.list()->row(f.layer(0).id), before);
    EXPECT_EQ(before->nameField()->text(), "Camera typed");

    // An unplugged device shows the warning and the layer stays.
    f.store->setCaptureDeviceDirectory(std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{paneltest::camera()}));
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(0), PresetLayerAction::SetIsConnected{true}));
    f.store->dispatch(PresetStoreAction::layer(f.preset(), f.layer(1), PresetLayerAction::SetIsConnected{false}));
    panel.refresh(f.store->getState());
    EXPECT_FALSE(mic->disconnected()->isHidden());
    EXPECT_EQ(mic->disconnected()->accessibleName(), "Device disconnected");
    EXPECT_TRUE(camera->disconnected()->isHidden());
    EXPECT_EQ(f.preset().layers.size(), 2u);

    // Outline mode: no properties area; rows are disclosure groups.
    prefs.setPropertiesAsOutline(true);
    panel.refresh(f.store->getState());
    EXPECT_FALSE(panel.properties()->isVisible());
    EXPECT_FALSE(panel.noLayer()->isVisible());
    EXPECT_TRUE(camera->disclosure()->isVisible());
}

// Every kind of layer a person can add has a picture of its own in its row: none is the
// registry's question-mark placeholder, and kinds a person tells apart look apart.
// A row's name reads as the list's text in every state of the window, whatever state the
// window was in when the row last changed (at a later start the stored selection arrives
// while the window is still disabled or not yet active).
TEST_F(SidePanelTest, RowNamesTakeEachColourGroupsTextWhateverTheStateTheRowChangedIn) {
    for (const bool enabledWhileChanging : {true, false}) {
        StoreFixture f({makeLayer(keypress::newKeypressState(), 1, "A"), makeLayer(keypress::newKeypressState(), 0, "B")});
        SidePanel panel(*f.store, prefs);
        panel.resize(320, 500);
        panel.show();
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::Select{f.layer(0)}));
        panel.refresh(f.store->getState());
        ASSERT_EQ(panel.list()->rows().size(), 2u);
        // The selection moves from A to B.
        panel.setEnabled(enabledWhileChanging);
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::Select{f.layer(1)}));
        panel.refresh(f.store->getState());
        panel.setEnabled(true);
        const auto* unselected = panel.list()->row(f.layer(0).id);
        const auto* selected = panel.list()->row(f.layer(1).id);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(unselected->nameField()->palette().color(group, QPalette::Text).name().toStdString(),
                      unselected->palette().color(group, QPalette::Text).name().toStdString())
                << "enabled while changing " << enabledWhileChanging << ", group " << group;
            EXPECT_EQ(selected->nameField()->palette().color(group, QPalette::Text).name().toStdString(),
                      selected->palette().color(group, QPalette::HighlightedText).name().toStdString())
                << "enabled while changing " << enabledWhileChanging << ", group " << group;
        }
    }
}

TEST_F(SidePanelTest, EveryLayerKindHasARegisteredRowSymbol) {
    const auto kinds = layerKindsAPersonAdds();
    std::vector<PresetLayer> layers;
    for (const auto& [what, state] : kinds) layers.push_back(makeLayer(state, std::int64_t(layers.size()), what));
    StoreFixture f(layers);
    SidePanel panel(*f.store, prefs);
    panel.resize(320, 700);
    panel.show();
    panel.refresh(f.store->getState());
    std::map<std::string, std::string> kindOfSymbol;
    for (const auto& [what, state] : kinds) {
        SCOPED_TRACE(what);
        LayerRow* row = nullptr;
        for (const auto& layer : f.preset().layers)
            if (layer.name == what) row = panel.list()->row(layer.id);
        ASSERT_NE(row, nullptr);
        const std::string symbol = row->shownIcon().symbol;
        EXPECT_FALSE(qtr::SymbolRegistry::shared().isPlaceholder(symbol)) << symbol;
        const auto [it, fresh] = kindOfSymbol.emplace(symbol, what);
        EXPECT_TRUE(fresh) << symbol << " is also the symbol of " << it->second;
    }
}

// A selected layer whose panel is taller than the side panel: every part of the panel can be
// scrolled to inside the side panel, none lies beyond its right edge, and the layer list is
// not squeezed by it.
TEST_F(SidePanelTest, ATallInspectorScrollsAndLeavesTheLayerListItsRows) {
    std::vector<PresetLayer> layers;
    for (int i = 0; i < 5; ++i)
        layers.push_back(makeLayer(device::makeDeviceState(paneltest::microphone(), *paneltest::devices()), i, "Mic " + std::to_string(i)));
    StoreFixture f(layers);
    SidePanel panel(*f.store, prefs);
    panel.properties()->setPanelFactory([](Dovovo6Store&, const Preset&, const PresetLayer&) -> QWidget* {
        auto* tall = new QWidget;
        tall->setMinimumSize(280, 900);
        return tall;
    });
    panel.resize(300, 500);
    panel.show();
    panel.refresh(f.store->getState());
    ASSERT_EQ(panel.list()->rows().size(), 5u);
    LayerRow* last = panel.list()->rows().back();
    qtr::uitest::click(last, {4, last->height() / 2});
    ASSERT_TRUE(pumpUntil([&] { return panel.properties()->isVisible() && panel.properties()->panel(); }));
    QCoreApplication::processEvents();

    // The inspector lies in a scroll area inside the side panel that reaches its bottom.
    QScrollArea* scroll = nullptr;
    for (QWidget* w = panel.properties()->parentWidget(); w && w != &panel; w = w->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(w)) scroll = area;
    ASSERT_NE(scroll, nullptr) << "the inspector is cut off at the panel's bottom";
    const QRect shown(scroll->mapTo(&panel, QPoint(0, 0)), scroll->size());
    EXPECT_TRUE(panel.rect().contains(shown)) << "scroll area at " << shown.y() << "+" << shown.height();
    // The scroll range follows the panel's layout, which a busy machine may lay out a turn later.
    EXPECT_TRUE(pumpUntil([&] { return scroll->verticalScrollBar()->maximum() >= 900 - scroll->viewport()->height(); }))
        << scroll->verticalScrollBar()->maximum() << " against " << 900 - scroll->viewport()->height();

    // A panel that would rather be wider than the side panel shares the side panel's width
    // (nothing lies beyond its right edge).
    panel.setFixedWidth(200);
    QCoreApplication::processEvents();
    EXPECT_LE(panel.properties()->width(), scroll->viewport()->width());
    EXPECT_TRUE(panel.rect().contains(QRect(scroll->mapTo(&panel, QPoint(0, 0)), scroll->size())));

    // The list keeps the whole height it may take (it scrolls its rows beyond that).
    EXPECT_EQ(panel.list()->height(), panel.list()->maximumHeight());
    EXPECT_GT(panel.list()->height(), 2 * last->height());
}

// Six microphones added one after another, named as long as a sound server names them (five
// in 60 characters, and its sine source), into a side panel as narrow as the main window's
// column: right after each comes, the list shows its rows whole (five of them once there are
// more), no row is wider than the list, and no horizontal scroll bar takes a row's room; the
// type buttons shorten their names, which they still carry whole.
TEST_F(SidePanelTest, RowsAddedInARowShowWholeAndNoWiderThanTheList) {
    std::vector<CaptureDeviceInfo> mics;
    for (int i = 1; i <= 5; ++i)
        mics.push_back({"long-" + std::to_string(i),
                        fmt::format("Conference Room Ceiling Array Beamformed Channel Number {:04}", i), true, false,
                        false});
    mics.push_back({"sine", "Sine source at 523 Hz", true, false, false});
    ASSERT_EQ(mics.front().localizedName.size(), 60u);
    const auto devices = std::make_shared<FixedCaptureDeviceDirectory>(mics);
    StoreFixture f({makeLayer(keypress::newKeypressState(), 0, "keypress 0")}, devices);
    SidePanel panel(*f.store, prefs);
    panel.setFixedSize(260, 800);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    LayerListView* list = panel.list();
    // The rows that lie whole inside the list's viewport, and the faults of the rows' widths.
    const auto wholeRows = [&] {
        int whole = 0;
        for (LayerRow* row : list->rows()) {
            const QRect at(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
            if (row->isVisible() && list->viewport()->rect().contains(at)) ++whole;
        }
        return whole;
    };
    const auto widthFaults = [&] {
        QStringList faults;
        if (list->horizontalScrollBar()->isVisible()) faults << "a horizontal scroll bar";
        for (LayerRow* row : list->rows()) {
            if (row->width() > list->viewport()->width())
                faults << QStringLiteral("a row %1 wide in a list %2 wide").arg(row->width()).arg(list->viewport()->width());
            auto* type = row->typeButton();
            if (type->geometry().right() >= row->width())
                faults << QStringLiteral("\"%1\" ends beyond its row").arg(type->text());
        }
        return faults.join("; ").toStdString();
    };
    std::size_t count = 1;
    for (const auto& mic : mics) {
        SCOPED_TRACE(mic.localizedName);
        // Layer names of 60 characters too.
        const std::string name =
            mic.uniqueID == "sine" ? "Sine source at 523 Hz, the tone of the second rehearsal take" : mic.localizedName;
        ASSERT_EQ(name.size(), 60u);
        f.store->addLayerUndoable(makeLayer(device::makeDeviceState(mic, *devices), 0, name), f.preset());
        ++count;
        ASSERT_TRUE(pumpUntil([&] { return list->rows().size() == count; }));
        // The turn that made the row also gave the list the height it needs.
        ASSERT_TRUE(qtr::uitest::drain());
        EXPECT_EQ(wholeRows(), static_cast<int>(std::min<std::size_t>(count, 5))) << "a list " << list->height() << " high";
        EXPECT_EQ(widthFaults(), "");
    }
    // Removed again, rows give their room back in the same turn.
    const int fiveHigh = list->maximumHeight();
    while (f.preset().layers.size() > 2) {
        f.store->dispatch(PresetStoreAction::preset(f.preset(), PresetAction::RemoveLayer{f.layer(0)}));
        panel.refresh(f.store->getState());
        ASSERT_TRUE(qtr::uitest::drain());
        EXPECT_EQ(wholeRows(), static_cast<int>(std::min<std::size_t>(f.preset().layers.size(), 5)));
    }
    EXPECT_LT(list->maximumHeight(), fiveHigh);
    int rowsHigh = 2 * list->frameWidth();
    for (LayerRow* row : list->rows()) rowsHigh += row->height();
    EXPECT_EQ(list->height(), std::max(40, rowsHigh)) << "a list higher than its two rows";
    for (LayerRow* row : list->rows()) {
        auto* type = qobject_cast<ElidingToolButton*>(row->typeButton());
        ASSERT_NE(type, nullptr);
        if (!type->text().startsWith("Conference")) continue;
        EXPECT_EQ(type->text().size(), 60);
        EXPECT_TRUE(type->shownText().endsWith(QChar(0x2026))) << type->shownText().toStdString();
        EXPECT_EQ(type->shownToolTip(), type->text()) << "a shortened name is shown whole on hover";
    }
}

// A device layer's type button names the device as the system describes it now, whatever
// name the layer kept (the raw identifier it was added by, an older description); a device the
// system does not list keeps the kept name.
TEST_F(SidePanelTest, ADeviceLayersTypeButtonNamesTheDeviceAsTheSystemDescribesIt) {
    struct Case {
        const char* what;
        std::string kept;
        bool listed;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"added by its raw identifier", "mic-1", true, "Desk Microphone"},
        {"an older description", "Old Desk Mic", true, "Desk Microphone"},
        {"a device the system does not list", "mic-1", false, "mic-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::shared_ptr<const CaptureDeviceDirectory> listed =
            c.listed ? paneltest::devices() : std::make_shared<FixedCaptureDeviceDirectory>();
        auto state = device::makeDeviceState(paneltest::microphone(), *listed);
        state.setParameter("computedLayerName", c.kept);
        StoreFixture f({makeLayer(state, 0, "Microphone")}, listed);
        QTemporaryDir dir;
        qtr::UserDefaults defaults(dir.filePath("defaults.json").toStdString());
        Preferences prefs(defaults);
        SidePanel panel(*f.store, prefs);
        panel.refresh(f.store->getState());
        ASSERT_EQ(panel.list()->rows().size(), 1u);
        EXPECT_EQ(panel.list()->rows().front()->typeButton()->text().toStdString(), c.shown);
    }
}

// The side panel at its narrowest (260 px), showing each kind of layer as the main window
// makes its inspector.
class NarrowInspector : public SidePanelTest {
protected:
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    Preferences prefs{defaults};

    // Shows the layer of the kind in a side panel 260 px wide; calls `check` with the panel
    // and the inspector body.
    void forEachKind(const std::function<void(const char*, SidePanel&, QWidget&)>& check) {
        for (const auto& [what, state] : layerKindsAPersonAdds()) {
            SCOPED_TRACE(what);
            StoreFixture f({makeLayer(state, 0, what)});
            SidePanel panel(*f.store, prefs);
            LayerInspectorHooks hooks;
            hooks.capture.sourceRows = [](Dovovo6Store& store, const SCKitPropsProjection& projection,
                                          QWidget* parent) -> QWidget* {
                if (!projection.layerID) return nullptr;
                const auto preset = presetInStore(projection);
                const auto layer = preset ? preset->layer(*projection.layerID) : std::nullopt;
                return layer ? makeCaptureSlotRows(store, *layer, {}, parent) : nullptr;
            };
            addLayerTypePanels(hooks, prefs);
            panel.properties()->setPanelFactory(layerInspectorFactory(prefs, hooks));
            panel.setFixedSize(260, 600);  // tall inspectors scroll: the scroll bar takes its width too
            panel.show();
            panel.refresh(f.store->getState());
            ASSERT_EQ(panel.list()->rows().size(), 1u);
            LayerRow* row = panel.list()->rows()[0];
            qtr::uitest::click(row, {4, row->height() / 2});
            ASSERT_TRUE(pumpUntil([&] { return panel.properties()->isVisible() && panel.properties()->panel(); }));
            qtr::uitest::settle();
            check(what, panel, *panel.properties()->panel());
        }
    }
};

// The texts shown cut. A label on one line needs its whole text, a wrapping label its longest
// word across and the height of its wrapped lines; a push button its text and margins; other
// buttons their size hint (text, check indicator, menu arrow and frame).
QStringList cutTexts(QWidget& root) {
    QStringList cut;
    auto report = [&](QWidget* w, const QString& text, const char* what, int needed, int given) {
        if (needed > given)
            cut << QStringLiteral("\"%1\" (%2) needs %3 %4, has %5")
                       .arg(text, w->metaObject()->className(), what)
                       .arg(needed)
                       .arg(given);
    };
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&root) || w->width() <= 0) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QString text = l->text();
            if (text.isEmpty() || Qt::mightBeRichText(text)) continue;
            const QFontMetrics fm = l->fontMetrics();
            const QStringList parts = l->wordWrap() ? text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)
                                                    : text.split('\n');
            int needed = 0;
            for (const QString& part : parts) needed = std::max(needed, fm.horizontalAdvance(part));
            report(w, text, "across", needed, l->contentsRect().width() - 2 * l->margin());
            if (l->wordWrap()) report(w, text, "down", l->heightForWidth(l->width()), l->height());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            const QString text = b->text();
            if (text.isEmpty()) continue;
            // A push button's size hint is at least the style's smallest button, wider than its
            // text; the text needs its width, the button margin and the frame.
            const int needed = qobject_cast<QPushButton*>(b)
                                   ? b->fontMetrics().horizontalAdvance(text) +
                                         b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                                         2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) +
                                         (b->icon().isNull() ? 0 : b->iconSize().width() + 4)
                                   : b->sizeHint().width();
            report(w, text, "across", needed, b->width());
        }
    }
    return cut;
}

// At 260 px no text of any layer's inspector is cut: single lines fit, long ones wrap
// between words; and nothing lies beyond the panel's right edge.
TEST_F(NarrowInspector, NoTextIsCutAt260) {
    forEachKind([](const char*, SidePanel& panel, QWidget& body) {
        // The layout settles in posted events; a cut that stays is a fault.
        pumpUntil([&] { return cutTexts(body).isEmpty(); });
        const QStringList cut = cutTexts(body);
        EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
        for (QWidget* w : body.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&body)) continue;
            const QRect at(w->mapTo(&panel, QPoint(0, 0)), w->size());
            EXPECT_LE(at.right(), panel.width() - 1) << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    });
}

// The left edge of the section's leftmost visible control, in the panel.
std::optional<int> leftmostControl(QWidget* section, QWidget& body, QWidget& panel) {
    std::optional<int> left;
    for (QWidget* w : section->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&body) || w->width() <= 0) continue;
        auto* label = qobject_cast<QLabel*>(w);
        const bool control = (label && (!label->text().isEmpty() || !label->pixmap().isNull())) ||
                             qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QLineEdit*>(w);
        if (!control) continue;
        const int x = w->mapTo(&panel, QPoint(0, 0)).x();
        left = left ? std::min(*left, x) : x;
    }
    return left;
}

// Every section of every layer's inspector starts its rows on one line with the headers, 12 px
// in from the panel's left edge (a notice box draws its edge there).
TEST_F(NarrowInspector, EverySectionStartsAtTheHeadersInset) {
    forEachKind([](const char*, SidePanel& panel, QWidget& body) {
        auto* inspector = dynamic_cast<CurrentLayerPropertiesView*>(&body);
        ASSERT_NE(inspector, nullptr);
        const int headerInset = panel.properties()->title()->mapTo(&panel, QPoint(0, 0)).x();
        ASSERT_EQ(headerInset, 12);
        QList<QWidget*> sections;
        if (inspector->typePanel()) sections << inspector->typePanel();
        for (auto* w : inspector->common()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            sections << w;
        int checked = 0;
        for (QWidget* section : sections) {
            if (!section->isVisibleTo(&body)) continue;
            const char* name = section->metaObject()->className();
            if (auto* notice = qobject_cast<PermissionMissingView*>(section)) {
                EXPECT_EQ(notice->mapTo(&panel, notice->contentsRect().topLeft()).x(), headerInset) << name;
                ++checked;
                continue;
            }
            const auto left = leftmostControl(section, body, panel);
            if (!left) continue;  // a section with nothing to show for this layer
            EXPECT_EQ(*left, headerInset) << name << " " << section->objectName().toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 0);
        // A capture layer's source rows (window with "Sizing Tools" below it, applications,
        // area) inside its section too.
        if (auto* rows = body.findChild<QWidget*>("captureSourceRows"); rows && rows->isVisibleTo(&body)) {
            EXPECT_EQ(leftmostControl(rows->parentWidget(), body, panel), headerInset) << "source rows";
        }
    });
}

TEST_F(SidePanelTest, HeaderRowIs24HighAndInset12) {
    PropertiesHeader header("Layers", nullptr, new QLabel("+"));
    header.resize(300, header.sizeHint().height());
    header.show();
    qtr::uitest::settle();
    EXPECT_EQ(header.row()->height(), 24);
    EXPECT_EQ(header.row()->mapTo(&header, QPoint(0, 0)).x(), 12);
    EXPECT_EQ(header.width() - (header.row()->mapTo(&header, QPoint(0, 0)).x() + header.row()->width()), 12);
    EXPECT_TRUE(header.titleLabel()->font().bold());
}

// The layer name's context menu: its own item, then the developers' command only on a
// development machine ("isAKnownDevMachine" in the user defaults).
TEST_F(SidePanelTest, TheNameMenuOffersTheDebugCommandOnlyOnADevelopmentMachine) {
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture")});
    SidePanel panel(*f.store, prefs);
    panel.resize(320, 500);
    panel.show();
    panel.refresh(f.store->getState());
    ASSERT_EQ(panel.list()->rows().size(), 1u);
    EditableText* name = panel.list()->rows()[0]->nameField();
    auto& standard = qtr::UserDefaults::standard();
    const auto saved = standard.object(debugcommands::developmentMachineKey);
    for (const bool development : {false, true}) {
        SCOPED_TRACE(development);
        standard.set(debugcommands::developmentMachineKey, development);
        QStringList seen;
        // Reads the menu once it is open, then closes it.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (auto* w : QApplication::topLevelWidgets())
                if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible() && menu->title() == "Layer Name") {
                    for (auto* a : menu->actions()) seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
                    menu->close();
                    poll.stop();
                }
        });
        poll.start();
        emit name->customContextMenuRequested(QPoint(4, 4));
        poll.stop();
        EXPECT_EQ(seen.join("|").toStdString(), development ? "Reset name to default|-|Force Recompute viewFrame"
                                                           : "Reset name to default");
    }
    if (saved) standard.set(debugcommands::developmentMachineKey, *saved);
    else standard.remove(debugcommands::developmentMachineKey);
}

TEST_F(SidePanelTest, VerticalPropsLabelsEndOnOneEdgeAndBaselinesAreLevel) {
    VerticalProps form;
    auto* shortControl = new QLineEdit;
    auto* tall = new QPlainTextEdit;
    tall->setFixedHeight(80);
    auto* combo = new QComboBox;
    combo->addItem("60 fps");
    QLabel* a = form.addRow("Rate:", combo);
    QLabel* b = form.addRow("A much longer label:", shortControl);
    QLabel* c = form.addRow("Notes:", tall);
    form.resize(500, 200);
    form.show();
    qtr::uitest::settle();
    EXPECT_EQ(a->geometry().right(), b->geometry().right());
    EXPECT_EQ(b->geometry().right(), c->geometry().right());
    EXPECT_EQ(combo->x(), shortControl->x());
    EXPECT_EQ(shortControl->x(), tall->x());
    // The label's baseline level with its control's.
    auto labelBase = [](QLabel* l) { return l->y() + l->contentsMargins().top() + l->fontMetrics().ascent(); };
    const int fieldBase =
        shortControl->y() + (shortControl->height() - shortControl->fontMetrics().height()) / 2 + shortControl->fontMetrics().ascent();
    EXPECT_NEAR(labelBase(b), fieldBase, 2);
    const int comboBase = combo->y() + (combo->height() - combo->fontMetrics().height()) / 2 + combo->fontMetrics().ascent();
    EXPECT_NEAR(labelBase(a), comboBase, 2);
    // The tall control's label sits at its top line, not its middle.
    EXPECT_LT(c->geometry().center().y(), tall->geometry().center().y() - 10);
}

// The image panel opens in the user's pictures, or their home without one; never in the
// folder the process happened to start in.
TEST_F(SidePanelTest, ImagePanelStartsInThePicturesOrTheHome) {
    QTemporaryDir home, elsewhere;
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QString oldCurrent = QDir::currentPath();
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    QDir::setCurrent(elsewhere.path());
    std::unique_ptr<QFileDialog> bare(makeImageFilePanel(nullptr));
    const QString inHome = QDir(bare->directory()).canonicalPath();
    QDir(home.path()).mkpath("Pictures");
    std::unique_ptr<QFileDialog> pictures(makeImageFilePanel(nullptr));
    const QString inPictures = QDir(pictures->directory()).canonicalPath();
    QDir::setCurrent(oldCurrent);
    qputenv("HOME", oldHome);
    if (oldConfig.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", oldConfig);
    EXPECT_EQ(inHome.toStdString(), QDir(home.path()).canonicalPath().toStdString());
    EXPECT_EQ(inPictures.toStdString(), QDir(home.path() + "/Pictures").canonicalPath().toStdString());
}

TEST_F(SidePanelTest, OpenPanelsAskForOneImageOrOneFolderAndWriteBackAPath) {
    std::unique_ptr<QFileDialog> images(makeImageFilePanel(nullptr));
    EXPECT_EQ(images->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(images->nameFilters().join(' ').contains("*.png"));
    std::unique_ptr<QFileDialog> folders(makeFolderPanel(nullptr, "/no/such/folder"));
    EXPECT_EQ(folders->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folders->testOption(QFileDialog::ShowDirsOnly));

    QTemporaryDir dir;
    QString path = "/start";
    const auto get = [&] { return path; };
    const auto set = [&](const QString& p) { path = p; };
    setOpenPanelRunnerForTesting([](QFileDialog&) { return std::optional<QString>(); });
    EXPECT_FALSE(selectImageFile().has_value());
    openFolderPicker(nullptr, get, set);
    EXPECT_EQ(path, "/start");
    setOpenPanelRunnerForTesting([&](QFileDialog&) { return std::optional<QString>(dir.path() + "/./"); });
    openFolderPicker(nullptr, get, set);
    EXPECT_EQ(path, QDir::cleanPath(dir.path()));
    EXPECT_FALSE(path.startsWith("file:"));
    setOpenPanelRunnerForTesting(nullptr);
}

}  // namespace
}  // namespace dovovo
