#include <gtest/gtest.h>

#include <filesystem>

#include <QLayout>
#include <QTest>
#include <unistd.h>

#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Views/DebugViews/DebugCommands.h"
#include "Dovovo6/Views/DebugViews/StoreView.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;
using paneltest::StoreFixture;

// An action that logs as the text it is given.
struct TextAction final : qtr::store::Action {
    std::string text;
    explicit TextAction(std::string t) : text(std::move(t)) {}
    std::string description() const override { return text; }
    std::unique_ptr<qtr::store::Action> clone() const override { return std::make_unique<TextAction>(*this); }
};

class StoreViewTest : public ::testing::Test {
protected:
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("store-view-" + std::to_string(::getpid()) + "-" +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".json");
    std::unique_ptr<qtr::UserDefaults> defaults;
    std::shared_ptr<Dovovo6Store> store = std::make_shared<Dovovo6Store>();
    qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> stores{nullptr};

    void SetUp() override {
        qtr::uitest::ensureApplication();
        std::filesystem::remove(file);
        defaults = std::make_unique<qtr::UserDefaults>(file);
    }
    void TearDown() override {
        defaults.reset();
        std::filesystem::remove(file);
    }
    void log(StoreView& view, std::initializer_list<const char*> texts) {
        const auto state = store->getState();
        for (const char* t : texts) view.log()->record(TextAction(t), state);
        view.redrawNow();
    }
    static std::vector<QString> shown(const StoreView& view) {
        std::vector<QString> texts;
        for (const auto& row : view.history()->rows()) texts.push_back(row.action);
        return texts;
    }
    static void submit(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

TEST_F(StoreViewTest, AnExclusionHidesOlderRowsWhileTheHeaderCountsEveryKeptEntry) {
    stores.send(store);
    StoreView view(stores.publisher(), defaults.get());
    ASSERT_TRUE(view.log());
    log(view, {"lastSeenFrameSize 640", "select Preset", "Move Name"});
    EXPECT_EQ(view.headerText(), "Store (3)");
    ASSERT_EQ(shown(view).size(), 3u);

    // Added after the rows were logged: they go from the list, not from the count.
    submit(view.exclusionEditor()->field(), "LASTSEEN");
    EXPECT_EQ(shown(view), (std::vector<QString>{"Move Name", "select Preset"}));
    EXPECT_EQ(view.headerText(), "Store (3)");
    ASSERT_EQ(view.exclusionEditor()->chips().size(), 1u);
    EXPECT_EQ(view.exclusionEditor()->field()->text(), "LASTSEEN") << "the field keeps its text";

    // The chip's button brings them back.
    auto* chip = view.exclusionEditor()->chips().front();
    EXPECT_EQ(chip->removeButton()->accessibleName(), "Remove exclusion LASTSEEN");
    chip->removeButton()->click();
    EXPECT_TRUE(pumpUntil([&] { return shown(view).size() == 3u; }));
    EXPECT_TRUE(pumpUntil([&] { return view.exclusionEditor()->chips().empty(); }));

    // Empty and repeated texts add nothing; the common exclusion is added once.
    submit(view.exclusionEditor()->field(), "");
    view.exclusionEditor()->addCommonButton()->click();
    view.exclusionEditor()->addCommonButton()->click();
    ASSERT_EQ(view.log()->exclusions().exclusions().size(), 1u);
    EXPECT_EQ(view.log()->exclusions().exclusions().front().text, "lastSeenFrameSize");
    EXPECT_TRUE(pumpUntil([&] { return view.exclusionEditor()->chips().size() == 1u; }));
    EXPECT_EQ(shown(view), (std::vector<QString>{"Move Name", "select Preset"}));

    // The search is trimmed and ignores case; it applies with the exclusions.
    view.searchField()->setText("  name  ");
    EXPECT_EQ(shown(view), (std::vector<QString>{"Move Name"}));
    view.searchField()->setText("frame");
    EXPECT_TRUE(shown(view).empty());
    EXPECT_EQ(view.headerText(), "Store (3)");
}

TEST_F(StoreViewTest, TheSearchAndTheTypedExclusionSurviveANewView) {
    stores.send(store);
    {
        StoreView view(stores.publisher(), defaults.get());
        view.searchField()->setText("preset");
        view.exclusionEditor()->field()->setText("frame");
        submit(view.exclusionEditor()->field(), "frame");
    }
    StoreView again(stores.publisher(), defaults.get());
    EXPECT_EQ(again.searchField()->text(), "preset");
    EXPECT_EQ(again.exclusionEditor()->field()->text(), "frame");
    ASSERT_EQ(again.log()->exclusions().exclusions().size(), 1u);
    EXPECT_EQ(again.log()->exclusions().exclusions().front().text, "frame");
}

TEST_F(StoreViewTest, AViewMadeBeforeTheStoreShowsItsHeaderAndBeginsWhenTheStoreComes) {
    StoreView view(stores.publisher(), defaults.get());
    EXPECT_EQ(view.headerText(), "Store (0)");
    EXPECT_FALSE(view.log());
    EXPECT_TRUE(view.history()->rows().empty());
    stores.send(store);
    ASSERT_TRUE(pumpUntil([&] { return view.log() != nullptr; }));
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{640, 480}}));
    EXPECT_TRUE(pumpUntil([&] { return view.headerText() == "Store (1)" && view.history()->rows().size() == 1u; }));
    // A later store does not start a second log.
    auto before = view.log();
    stores.send(std::make_shared<Dovovo6Store>());
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(view.log(), before);
}

TEST_F(StoreViewTest, AClickOnAnActionTextShowsItAboveTheRows) {
    stores.send(store);
    StoreView view(stores.publisher(), defaults.get());
    view.resize(500, 400);
    view.show();
    log(view, {"first", "second"});
    EXPECT_TRUE(view.history()->tappedText().isEmpty());
    QLabel* top = view.history()->actionLabel(0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->text(), "second");
    QTest::mouseClick(top, Qt::LeftButton);
    EXPECT_EQ(view.history()->tappedText(), "second");
}

TEST_F(StoreViewTest, ResizeMakesAColumnAtTheLeftOfTheWorkArea) {
    const std::pair<QRect, QRect> cases[] = {
        {QRect(0, 27, 1280, 693), QRect(0, 27, 300, 655)},
        {QRect(1920, 0, 1920, 1080), QRect(0, 0, 300, 1042)},
    };
    for (const auto& [available, frame] : cases) EXPECT_EQ(StoreView::resizedFrame(available), frame);
}

// The exclusion row at the Resize column's width and wider: every control of the row at its
// whole width (each chip's text, the button's title), none over another, all inside the row.
TEST_F(StoreViewTest, TheExclusionRowShowsEachControlWholeAtTheColumnWidth) {
    struct Case {
        int width;
        std::vector<const char*> exclusions;
        bool oneLine;
    };
    const Case cases[] = {
        {300, {"lastSeenFrameSize"}, false},
        {300, {"lastSeenFrameSize", "UPDATELAYERINVIEW", "setNeedsDiscovery"}, false},
        {300, {}, false},
        {1000, {"lastSeenFrameSize"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        stores.send(store);
        StoreView view(stores.publisher(), defaults.get());
        ASSERT_TRUE(view.log());
        auto* editor = view.exclusionEditor();
        for (const char* text : c.exclusions) submit(editor->field(), text);
        ASSERT_TRUE(pumpUntil([&] { return editor->chips().size() == c.exclusions.size(); }));
        view.resize(c.width, 600);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.layout()->activate();
        QCoreApplication::processEvents();

        std::vector<std::pair<QString, QWidget*>> controls{{"field", editor->field()}};
        for (auto* chip : editor->chips()) controls.push_back({"chip", chip});
        controls.push_back({"button", editor->addCommonButton()});
        const QRect room = editor->rect();
        EXPECT_LE(editor->mapTo(&view, room.bottomRight()).x(), view.width());
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const auto& [kind, w] = controls[i];
            const QRect r = w->geometry();
            EXPECT_TRUE(room.contains(r)) << kind.toStdString() << " at " << r.x() << "," << r.y() << " " << r.width()
                                          << "x" << r.height() << " outside " << room.width() << "x" << room.height();
            EXPECT_GE(r.width(), w->sizeHint().width()) << kind.toStdString() << " cut";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_FALSE(r.intersects(controls[j].second->geometry()))
                    << kind.toStdString() << " over " << controls[j].first.toStdString();
        }
        for (auto* chip : editor->chips()) {
            auto* text = chip->findChild<QLabel*>();
            ASSERT_TRUE(text);
            EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << text->text().toStdString();
        }
        // The list still starts under the row.
        EXPECT_GE(view.history()->geometry().top(), editor->mapTo(&view, QPoint(0, room.bottom())).y());
        const int centre = editor->field()->geometry().center().y();
        EXPECT_EQ(std::abs(editor->addCommonButton()->geometry().center().y() - centre) <= 1, c.oneLine);
        // The next view's list starts empty again.
        const auto added = view.log()->exclusions().exclusions();
        for (const auto& e : added) view.log()->exclusions().remove(e);
    }
}

// ---------------------------------------------------------------- debug command

TEST(DebugCommandsTest, RecomputeIsOnePlainActionAndNothingForALayerThatIsGone) {
    qtr::uitest::ensureApplication();
    StoreFixture fixture({makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture")});
    const auto preset = fixture.preset();
    const auto layer = fixture.layer();
    // A folder of the run's own: the defaults write their file again as they go.
    qtr::testing::TempDir dir("debug-commands");
    qtr::UserDefaults defaults(dir.path / "defaults.json");
    auto bin = StoreStateLoggingBin::make(*fixture.store, 100, &defaults);

    EXPECT_FALSE(debugcommands::isDevelopmentMachine(defaults));
    defaults.set(debugcommands::developmentMachineKey, true);
    EXPECT_TRUE(debugcommands::isDevelopmentMachine(defaults));

    QMenu menu;
    menu.addAction("Reset name to default");
    QAction* command = debugcommands::appendTo(menu, *fixture.store, preset.id, layer.id);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_TRUE(menu.actions().at(1)->isSeparator());
    EXPECT_EQ(menu.actions().at(2), command);
    EXPECT_EQ(command->text(), "Force Recompute viewFrame");
    EXPECT_TRUE(command->isEnabled());
    command->trigger();
    ASSERT_EQ(bin->history().size(), 1u) << "one action";
    EXPECT_NE(bin->history().front().action.find("updateLayerInViewSpace"), std::string::npos)
        << bin->history().front().action;
    EXPECT_FALSE(fixture.undo->canUndo()) << "no undo step";

    QMenu noLayer;
    EXPECT_FALSE(debugcommands::appendTo(noLayer, *fixture.store, preset.id, std::nullopt)->isEnabled());

    // Deleted meanwhile: nothing is dispatched.
    fixture.store->dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{layer}));
    const auto logged = bin->history().size();
    EXPECT_FALSE(debugcommands::forceRecomputeViewFrame(*fixture.store, preset.id, layer.id));
    EXPECT_EQ(bin->history().size(), logged);
    EXPECT_FALSE(debugcommands::forceRecomputeViewFrame(*fixture.store, QUuid::createUuid(), layer.id));
    EXPECT_EQ(bin->history().size(), logged);
}

}  // namespace
}  // namespace dovovo
