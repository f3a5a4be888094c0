#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyleOptionSlider>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Views/Kit/Alerts.h"
#include "QTRShared2/Views/Kit/Windows.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "tools/ui-gallery/GalleryState.h"

namespace dovovo::kit {
namespace {

using gallery::galleryReducer;
using gallery::GalleryState;
using gallery::GalleryStore;
using gallery::SetCaption;
using gallery::SetEnabled;
using gallery::SetLevel;

// Runs the main loop until `done` or two seconds pass.
template <class F>
bool pumpUntil(F done) {
    return qtr::uitest::waitUntil(done, std::chrono::seconds(2));
}

class Kit : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    GalleryStore store{galleryReducer, GalleryState{}};
};

TEST_F(Kit, BindingFollowsItsProjectionOnlyWhenItChanges) {
    QLabel label;
    int applied = 0;
    bindProjection<GalleryState, std::string>(&label, store, [](const GalleryState& s) { return s.caption; },
                                    [&](const std::string& c) {
                                        ++applied;
                                        label.setText(QString::fromStdString(c));
                                    });
    EXPECT_EQ(label.text(), "Gallery");
    EXPECT_EQ(applied, 1);

    store.dispatch(SetCaption("Screen"));
    ASSERT_TRUE(pumpUntil([&] { return label.text() == "Screen"; }));
    EXPECT_EQ(applied, 2);

    // An unrelated change and a change to the same value leave the widget alone.
    store.dispatch(SetLevel(7));
    store.dispatch(SetCaption("Screen"));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(applied, 2);
}

TEST_F(Kit, BindingEndsWithItsWidget) {
    int applied = 0;
    auto* label = new QLabel;
    bindProjection<GalleryState, std::string>(label, store, [](const GalleryState& s) { return s.caption; },
                                    [&](const std::string&) { ++applied; });
    store.dispatch(SetCaption("one"));
    delete label;  // the change is already on its way to the main queue
    store.dispatch(SetCaption("two"));
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_EQ(applied, 1);
}

TEST_F(Kit, ChangeFromAnotherThreadReachesTheWidgetOnTheMainThread) {
    AnyThreadStore<GalleryState> threaded(galleryReducer, GalleryState{});
    QLabel label;
    std::atomic<int> offMain{0};
    const auto mainThread = std::this_thread::get_id();
    bindProjection<GalleryState, int>(&label, threaded, [](const GalleryState& s) { return s.level; }, [&](const int& level) {
        if (std::this_thread::get_id() != mainThread) ++offMain;
        label.setText(QString::number(level));
    });
    std::thread writer([&] {
        for (int i = 1; i <= 30; ++i) threaded.dispatch(SetLevel(i));
    });
    writer.join();
    ASSERT_TRUE(pumpUntil([&] { return label.text() == "30"; }));
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(Kit, ToggleSendsOneActionPerClickAndNoneForStoreChanges) {
    int dispatched = 0;
    auto sub = store.stateChangeCount.sink([&](const std::int64_t&) { ++dispatched; });
    QCheckBox box("Enabled");
    bindToggle<GalleryState>(&box, store, [](const GalleryState& s) { return s.enabled; },
                             [](bool on) { return std::make_unique<SetEnabled>(on); });
    box.resize(120, 30);
    qtr::uitest::click(&box);
    EXPECT_TRUE(store.getState().enabled);
    EXPECT_EQ(dispatched, 1);

    store.dispatch(SetEnabled(false));
    ASSERT_TRUE(pumpUntil([&] { return !box.isChecked(); }));
    EXPECT_EQ(dispatched, 2);  // the box followed without sending anything back
}

class UndoableControls : public Kit {
protected:
    void SetUp() override {
        Kit::SetUp();
        undo = std::make_shared<UndoManager>();
        store.setUndoManager(undo);
    }
    std::shared_ptr<UndoManager> undo;
};

TEST_F(UndoableControls, SliderDragOfTwentyTicksIsOneStepThatUndoReverses) {
    QSlider slider(Qt::Horizontal);
    slider.setRange(0, 100);
    slider.resize(300, 30);
    bindUndoableSlider<GalleryState>(&slider, store, [](const GalleryState& s) { return s.level; },
                                     [](int v) { return std::make_unique<SetLevel>(v); }, "Change Level");
    int dispatched = 0;
    auto sub = store.stateChangeCount.sink([&](const std::int64_t&) { ++dispatched; });

    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = Qt::Horizontal;
    option.minimum = 0;
    option.maximum = 100;
    option.sliderPosition = option.sliderValue = 50;
    const QPoint handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).center();
    qtr::uitest::drag(&slider, handle, handle + QPoint(100, 0), 20);

    const int dragged = store.getState().level;
    EXPECT_GT(dragged, 70);
    EXPECT_GE(dispatched, 20);
    EXPECT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "Change Level");

    undo->undo();
    EXPECT_EQ(store.getState().level, 50);
    ASSERT_TRUE(pumpUntil([&] { return slider.value() == 50; }));
    undo->redo();
    EXPECT_EQ(store.getState().level, dragged);
    ASSERT_TRUE(pumpUntil([&] { return slider.value() == dragged; }));

    // A key press is a step of its own.
    qtr::uitest::key(&slider, Qt::Key_Right);
    EXPECT_EQ(store.getState().level, dragged + 1);
    EXPECT_EQ(undo->undoCount(), 2u);
}

TEST_F(UndoableControls, SpinBoxTypingIsOneStepEndedByReturn) {
    QSpinBox box;
    box.setRange(0, 1000);
    bindUndoableSpinBox<GalleryState>(&box, store, [](const GalleryState& s) { return s.level; },
                                      [](int v) { return std::make_unique<SetLevel>(v); }, "Change Level");
    box.show();
    box.selectAll();
    qtr::uitest::type(&box, "427\n");
    EXPECT_EQ(store.getState().level, 427);
    EXPECT_EQ(undo->undoCount(), 1u);
    undo->undo();
    EXPECT_EQ(store.getState().level, 50);
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kit-frames-" + std::to_string(::getpid()) + ".json");
    void TearDown() override { std::filesystem::remove(file); }
};

TEST_F(Windows, FrameRestoredAfterReopen) {
    qtr::UserDefaults defaults(file);
    const qtr::kit::WindowOptions options{"Clocks", QSize(200, 150), "clocks"};
    {
        QWidget first;
        qtr::kit::configureWindow(first, options, &defaults);
        first.show();
        first.setGeometry(60, 70, 320, 240);
        qtr::uitest::settle();
        first.close();
    }
    QWidget second;
    qtr::kit::configureWindow(second, options, &defaults);
    EXPECT_EQ(second.geometry(), QRect(60, 70, 320, 240));
    EXPECT_EQ(second.windowTitle(), "Clocks");
    EXPECT_EQ(second.minimumSize(), QSize(200, 150));
}

TEST(WindowFrames, StoredFramesAreCheckedAgainstScreensAndMinimum) {
    const std::vector<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    const QSize minimum(400, 300);
    struct Case {
        const char* text;
        std::optional<QRect> frame;
        bool corrupt;
    };
    const Case cases[] = {
        {"100 100 800 600", QRect(100, 100, 800, 600), false},
        {"2000 50 500 400", QRect(2000, 50, 500, 400), false},  // on the second screen
        // On no screen: pulled onto the nearest one, keeping its size where that has room.
        {"5000 5000 800 600", QRect(2400, 424, 800, 600), false},
        {"-900 -900 800 600", QRect(0, 0, 800, 600), false},
        {"-5000 2000 500 400", QRect(0, 680, 500, 400), false},
        {"4000 0 3000 2000", QRect(1920, 0, 1280, 1024), false},  // bigger than that screen
        {"100 100 120 90", QRect(100, 100, 400, 300), false},     // below the minimum
        {"1900 1000 120 90", QRect(1520, 780, 400, 300), false},
        {"", std::nullopt, false},
        {"100 100 800", std::nullopt, true},
        {"a b c d", std::nullopt, true},
        {"100 100 -5 600", std::nullopt, true},
        {"1 2 3 4 5", std::nullopt, true},
    };
    for (const auto& c : cases) {
        bool corrupt = false;
        EXPECT_EQ(qtr::kit::frameFromText(c.text, screens, minimum, &corrupt), c.frame) << c.text;
        EXPECT_EQ(corrupt, c.corrupt) << c.text;
    }
}

// A window opened beside another: right of it where that fits, else left, else below or
// above, else against the screen's edge on the roomier side; always on the screen.
TEST_F(Windows, BesidePlaceOpensNextToTheAnchorNotOverIt) {
    const QRect area(0, 0, 1920, 1080);
    const QSize picker(800, 600);
    struct Case {
        const char* what;
        QRect anchor;
        QPoint expected;
    };
    const Case cases[] = {
        {"room on the right", {100, 100, 700, 500}, {812, 100}},
        {"room on the left only", {1000, 200, 800, 500}, {188, 200}},
        {"room below only", {500, 0, 1000, 400}, {500, 412}},
        {"room above only", {500, 650, 1000, 430}, {500, 38}},
        {"no side has room: the roomier edge", {240, 108, 1440, 864}, {1120, 108}},
        {"no side has room, more on the left", {400, 100, 1500, 900}, {0, 100}},
        {"the anchor's top low on the screen", {100, 900, 600, 150}, {712, 480}},
    };
    for (const auto& c : cases) {
        const QPoint at = qtr::kit::besidePlace(c.anchor, picker, area);
        EXPECT_EQ(at, c.expected) << c.what;
        EXPECT_TRUE(area.contains(QRect(at, picker))) << c.what;
    }
}

TEST_F(Windows, CorruptStoredFrameIsIgnoredWithOneWarning) {
    qtr::UserDefaults defaults(file);
    defaults.set(qtr::kit::frameKey("panel").toStdString(), "not a frame");
    qtr::testing::LogCapture capture(qtr::Shared2::app());
    QWidget w;
    w.resize(333, 222);
    qtr::kit::configureWindow(w, {"Panel", QSize(100, 100), "panel", qtr::kit::WindowKind::floatingPanel}, &defaults);
    EXPECT_EQ(w.size(), QSize(333, 222));
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(Symbols, EveryRegisteredSymbolDrawsAndUnknownOnesGetThePlaceholder) {
    qtr::uitest::ensureApplication();
    const auto& symbols = qtr::SymbolRegistry::shared();
    EXPECT_TRUE(symbols.missing().empty());
    EXPECT_GE(symbols.names().size(), 90u);
    for (const auto& name : symbols.names()) {
        const QImage image = symbols.image(name, 32, Qt::red);
        const double ink = qtr::uitest::colourFraction(image, image.rect(), Qt::red, 40);
        EXPECT_GT(ink, 0.02) << name;  // something visible is drawn, in the colour asked
    }
    // Crisp at ratio 2: drawn at 48 pixels, not 24 scaled up.
    const QPixmap twice = symbols.icon("record.circle").pixmap(QSize(24, 24), 2.0);
    EXPECT_EQ(twice.size(), QSize(48, 48));

    qtr::testing::LogCapture capture(qtr::Shared2::app());
    const QIcon unknown = symbols.icon("no.such.symbol");
    const QImage placeholder = unknown.pixmap(32, 32).toImage();
    EXPECT_GT(qtr::uitest::colourFraction(placeholder, placeholder.rect(), QApplication::palette().windowText().color(),
                                          60),
              0.05);
    symbols.icon("no.such.symbol");
    EXPECT_EQ(capture.count(qtr::log::Level::warning), 1u);
    EXPECT_TRUE(symbols.isPlaceholder("no.such.symbol"));
}

TEST(Alerts, ButtonsKeepTheirOrderAndAnswerTheirTags) {
    qtr::uitest::ensureApplication();
    const qtr::kit::Alert alert{"Quit while recording?", "The recording is saved first.",
                                {{"Save & Quit", 1}, {"Continue Recording", 2, true}}};
    QWidget window;
    window.show();
    std::optional<qtr::kit::AlertResult> result;
    qtr::kit::showSheet(&window, alert, [&](qtr::kit::AlertResult r) { result = r; });
    auto* box = qtr::uitest::find<QMessageBox>(nullptr, "Quit while recording?");
    qtr::uitest::settle();
    auto* save = qtr::uitest::find<QPushButton>(box, "Save & Quit");
    auto* stay = qtr::uitest::find<QPushButton>(box, "Continue Recording");
    EXPECT_LT(save->mapTo(box, QPoint()).x(), stay->mapTo(box, QPoint()).x());
    EXPECT_EQ(box->defaultButton(), save);
    qtr::uitest::key(box, Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->tag, 2);

    result.reset();
    qtr::kit::showSheet(&window, alert, [&](qtr::kit::AlertResult r) { result = r; });
    qtr::uitest::click(qtr::uitest::find<QPushButton>(nullptr, "Save & Quit"));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->tag, 1);
}

// An "&" in a button's text is a character: Alt and the key after it press nothing (the
// quit alert's Alt+Space pressed "Save & Quit"), and the button reads as written. A doubled
// or a trailing "&" reads as written too. Without buttons the alert has one "OK".
TEST(Alerts, AnAmpersandInAButtonsTextMakesNoShortcut) {
    qtr::uitest::ensureApplication();
    const qtr::kit::Alert alert{"Quit while recording?", "The recording is saved first.",
                                {{"Save & Quit", 1}, {"Rock && Roll", 2}, {"Salt &", 3}, {"Continue Recording", 4, true}},
                                qtr::kit::AlertStyle::warning, QString("Q&A later")};
    QWidget window;
    window.show();
    std::optional<qtr::kit::AlertResult> result;
    qtr::kit::showSheet(&window, alert, [&](qtr::kit::AlertResult r) { result = r; });
    auto* box = qtr::uitest::find<QMessageBox>(nullptr, "Quit while recording?");
    ASSERT_TRUE(pumpUntil([&] { return box->isVisible(); }));
    box->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return box->isActiveWindow(); })) << "a shortcut reaches an active window only";
    // A shortcut presses its button at once and clicks it a moment later.
    for (Qt::Key k : {Qt::Key_Space, Qt::Key_R, Qt::Key_A, Qt::Key_D}) {
        qtr::uitest::key(box, k, Qt::AltModifier);
        for (QAbstractButton* b : box->buttons()) EXPECT_FALSE(b->isDown()) << "Alt+" << k << " pressed " << b->text().toStdString();
        EXPECT_FALSE(box->checkBox()->isDown());
    }
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_FALSE(result.has_value());
    // Nor does the key reach the button with the keyboard (the first, "Save & Quit") as a
    // press of Space: Space with Alt is not Space.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->accessibleName(), "Save & Quit");
    QTest::keyPress(focused, Qt::Key_Space, Qt::AltModifier);
    EXPECT_FALSE(focused->isDown());
    QTest::keyRelease(focused, Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_FALSE(result.has_value()) << "pressed the button with tag " << (result ? result->tag : 0);
    qtr::uitest::key(focused, Qt::Key_Space);  // Space itself still presses it
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->tag, 1);
    result.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the answered alert goes
    qtr::kit::showSheet(&window, alert, [&](qtr::kit::AlertResult r) { result = r; });
    box = qtr::uitest::find<QMessageBox>(nullptr, "Quit while recording?");
    ASSERT_TRUE(pumpUntil([&] { return box->isVisible(); }));
    for (const char* text : {"Save & Quit", "Rock && Roll", "Salt &"}) {
        SCOPED_TRACE(text);
        auto* button = qtr::uitest::find<QPushButton>(box, text);
        EXPECT_TRUE(button->shortcut().isEmpty()) << button->shortcut().toString().toStdString();
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(shown);
        button->setAccessibleName(QString());  // what the button itself reads
        EXPECT_EQ(shown->text(QAccessible::Name), text);
        button->setAccessibleName(text);
    }
    EXPECT_TRUE(box->checkBox()->shortcut().isEmpty());
    qtr::uitest::click(qtr::uitest::find<QPushButton>(box, "Salt &"));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->tag, 3);

    QMessageBox* plain = qtr::kit::makeAlert(&window, qtr::kit::Alert{"Done", "", {}});
    ASSERT_EQ(plain->buttons().size(), 1);
    EXPECT_EQ(plain->buttons().front()->text(), "OK");
    delete plain;
}

// A file panel's buttons read "Open", "Save" or "Choose" and "Cancel": Qt's own "&Open"
// would show its "&" under our style.
TEST(FilePanels, TheButtonsReadWithoutAMnemonic) {
    qtr::uitest::ensureApplication();
    const std::pair<qtr::kit::FilePanelMode, QString> cases[] = {{qtr::kit::FilePanelMode::openFile, "Open"},
                                                                 {qtr::kit::FilePanelMode::openFolder, "Choose"},
                                                                 {qtr::kit::FilePanelMode::saveFile, "Save"}};
    for (const auto& [mode, accept] : cases) {
        SCOPED_TRACE(accept.toStdString());
        std::unique_ptr<QFileDialog> panel(qtr::kit::makeFilePanel(nullptr, {mode, "Choose", QDir::tempPath()}));
        QStringList texts;
        for (auto* b : panel->findChildren<QPushButton*>()) {
            texts << b->text();
            EXPECT_TRUE(QKeySequence::mnemonic(b->text()).isEmpty()) << b->text().toStdString();
        }
        EXPECT_TRUE(texts.contains(accept)) << texts.join(", ").toStdString();
        EXPECT_TRUE(texts.contains("Cancel")) << texts.join(", ").toStdString();
    }
}

}  // namespace
}  // namespace dovovo::kit
