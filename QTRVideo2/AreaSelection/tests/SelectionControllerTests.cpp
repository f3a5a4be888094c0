#include <gtest/gtest.h>

#include <atomic>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "QTRVideo2/AreaSelection/tests/OffscreenApp.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/AreaSelection/SelectionWindowController.h"

namespace qtr {
namespace {

QApplication& app() { return testing::offscreenApp(); }

struct Fixture {
    Fixture() {
        app();
        setMainQueue(main);
        controller = std::make_shared<SelectionWindowController>(
            Highlighter::make([](const HighlighterOwner&) { return nullptr; }, {}, clock));
        controller->screens = [] { return std::vector<Screen>{Screen(70, "Main", Rect(0, 0, 1440, 900), 2.0, 0, 0, 0, 0)}; };
    }
    ~Fixture() {
        controller.reset();
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    void begin(Rect r) {
        Selection s;
        s.screen = controller->screens().front();
        s.rect = RectWithBacking(r, 2.0, false);
        controller->beginAreaSelection(Binding<Selection>{[s] { return s; }, [this](Selection v) { bound = v; }},
                                       [this](const Selection& v) { confirmed = v; }, [this] { ++cancels; });
    }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<rx::VirtualTimeScheduler> clock = std::make_shared<rx::VirtualTimeScheduler>();
    std::shared_ptr<SelectionWindowController> controller;
    std::optional<Selection> bound, confirmed;
    int cancels = 0;
};

TEST(SelectionController, FractionKeysAndTheirRectangles) {
    struct Case {
        Rect start;
        int key;
        bool control;
        Rect end;
    };
    for (const Case& c : {Case{{0, 0, 0, 0}, Qt::Key_5, true, {360, 225, 720, 450}},
                          Case{{1000, 700, 300, 100}, Qt::Key_5, true, {720, 450, 720, 450}},
                          Case{{10, 10, 50, 50}, Qt::Key_0, true, {0, 0, 1440, 900}},
                          Case{{10, 10, 50, 50}, Qt::Key_F, false, {0, 0, 1440, 900}}}) {
        Fixture f;
        f.begin(c.start);
        EXPECT_TRUE(f.controller->handleKey(c.key, c.control));
        EXPECT_EQ(f.controller->workingSelection().rect.rectInPoints, c.end);
        EXPECT_FALSE(f.controller->workingSelection().rect.isInQuadrant4);
    }
    Fixture f;
    f.begin({10, 10, 50, 50});
    EXPECT_FALSE(f.controller->handleKey(Qt::Key_5, false)) << "5 without Ctrl is passed on";
    EXPECT_TRUE(f.controller->handleKey(Qt::Key_C, true)) << "Ctrl+C clears like C";
    EXPECT_TRUE(f.controller->state().isViewEmpty());
}

TEST(SelectionController, ReturnOnEmptyWarnsAndConfirmWritesTheBinding) {
    Fixture f;
    f.begin({0, 0, 0, 0});
    f.controller->handleKey(Qt::Key_Return, false);
    EXPECT_EQ(f.controller->state().warning(), "Crop area cannot be empty");
    EXPECT_FALSE(f.confirmed);
    EXPECT_TRUE(f.controller->overlayWindow()) << "the selection goes on";
    f.controller->setNewArea(Size(1920, 1080));  // 2 pixels per point
    EXPECT_EQ(f.controller->workingSelection().rect.rectInPoints, Rect(0, 0, 960, 540));
    f.controller->handleKey(Qt::Key_Enter, false);
    ASSERT_TRUE(f.confirmed);
    EXPECT_EQ(f.confirmed->rect.rectInPoints, Rect(0, 0, 960, 540));
    EXPECT_EQ(f.bound->rect.rectInPoints, Rect(0, 0, 960, 540));
    EXPECT_FALSE(f.controller->overlayWindow());
}

TEST(SelectionController, WholePointsEscapeAndNoScreens) {
    Fixture f;
    f.begin({10.7, 20.2, 300.9, 200.5});
    EXPECT_EQ(f.controller->workingSelection().rect.rectInPoints, Rect(10, 20, 300, 200));
    f.controller->handleKey(Qt::Key_Escape, false);
    EXPECT_EQ(f.cancels, 1);
    EXPECT_FALSE(f.controller->overlayWindow());
    EXPECT_FALSE(f.bound) << "a cancel leaves the binding alone";

    Fixture none;
    none.controller->screens = [] { return std::vector<Screen>{}; };
    none.controller->beginAreaSelection(Binding<Selection>::constant(Selection{}), {}, [&] { ++none.cancels; });
    EXPECT_EQ(none.cancels, 1) << "no screen: the caller hears a cancel";
}

TEST(SelectionController, OneHighlightAreaPerController) {
    Fixture f;
    auto highlighter = Highlighter::make([](const HighlighterOwner&) { return nullptr; }, {}, f.clock);
    f.controller = std::make_shared<SelectionWindowController>(highlighter);
    f.controller->screens = [] { return std::vector<Screen>{Screen(70, "Main", Rect(0, 0, 1440, 900), 1.0, 0, 0, 0, 0)}; };
    f.begin({0, 0, 100, 100});
    f.begin({0, 0, 100, 100});
    EXPECT_EQ(highlighter->areas().size(), 1u);
}

// A fixed list of displays that counts how often it is asked.
struct CountingScreenSource final : platform::ScreenSource {
    explicit CountingScreenSource(platform::X11Rect bounds) : bounds(bounds) {}
    std::vector<platform::DisplayRecord> displays() override {
        ++asked;
        platform::DisplayRecord main;
        main.displayID = 70;
        main.outputName = "Main";
        main.bounds = bounds;
        main.primary = true;
        return {main};
    }
    platform::X11Rect bounds;
    std::atomic<int> asked{0};
};

TEST(SelectionController, PlacesTheOverlayAndFollowsThePointerFromItsKeptScreenSource) {
    Fixture f;
    // The fixture's screen is 1440x900 points at 2 pixels a point.
    auto source = std::make_shared<CountingScreenSource>(platform::X11Rect{200, 100, 2880, 1800});
    f.controller->screenSource = source;
    f.begin({0, 0, 100, 100});
    ASSERT_TRUE(f.controller->overlayWindow());
    EXPECT_EQ(f.controller->overlayWindow()->geometry(), QRect(200, 100, 1440, 900))
        << "the main display's place in the root window comes from the controller's source";
    const int atStart = source->asked.load();
    EXPECT_GT(atStart, 0);
    // The pointer poll (about 60 a second) keeps asking the same source, never a new one.
    QElapsedTimer clock;
    clock.start();
    while (source->asked.load() < atStart + 3 && clock.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(source->asked.load(), atStart + 3);
}

TEST(SelectionController, TheRectangleIsResizedThroughItsDragHandles) {
    Fixture f;
    f.controller->screens = [] { return std::vector<Screen>{Screen(70, "Main", Rect(0, 0, 1440, 900), 1.0, 0, 0, 0, 0)}; };
    f.controller->screenSource = std::make_shared<CountingScreenSource>(platform::X11Rect{0, 0, 1440, 900});
    f.begin({100, 100, 400, 300});
    SelectionWindow* overlay = f.controller->overlayWindow();
    ASSERT_TRUE(overlay);
    QApplication::processEvents();
    EXPECT_EQ(overlay->handle(4), nullptr) << "no handle in the centre";
    int shown = 0;
    for (int i = 0; i < 9; ++i)
        if (DragHandle* h = overlay->handle(i)) {
            shown += h->isVisibleTo(overlay);
            EXPECT_EQ(h->index(), i);
        }
    EXPECT_EQ(shown, 8);
    // (100, 100, 400, 300) with y up on a 900-point screen: the top-trailing corner is at (500, 500).
    DragHandle* topTrailing = overlay->handle(6);
    ASSERT_TRUE(topTrailing);
    // Where the window shows it.
    auto placed = [&](const DragHandle* h) { return QRect(h->mapTo(overlay, QPoint(0, 0)), h->size()); };
    EXPECT_EQ(placed(topTrailing), QRect(493, 493, 14, 14));
    EXPECT_EQ(topTrailing->anchorPoint(), (UnitPoint{0, 1}));
    EXPECT_EQ(topTrailing->alignment(), (Alignment{HorizontalAlignment::leading, VerticalAlignment::bottom}));

    // Dragged by (+100, -50): the bottom-leading corner stays.
    auto send = [&](QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, topTrailing->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(topTrailing, &e);
    };
    send(QEvent::MouseButtonPress, {7, 7}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(f.controller->state().isInResize());
    send(QEvent::MouseMove, {57, -13}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, {107, -43}, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {107, -43}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(f.controller->state().isInResize());
    EXPECT_EQ(f.controller->state().viewFrame(), Rect(100, 100, 500, 350));
    QApplication::processEvents();
    f.main->runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(placed(topTrailing), QRect(593, 443, 14, 14)) << "the handles follow the new rectangle";
}

// The selection's handles are the canvas's handle overlay: named by their cells, only the
// discs taking the pointer, gone while the selection is empty.
TEST(SelectionController, TheHandlesAreTheSharedOverlayNamedByTheirCells) {
    Fixture f;
    f.controller->screens = [] { return std::vector<Screen>{Screen(70, "Main", Rect(0, 0, 1440, 900), 1.0, 0, 0, 0, 0)}; };
    f.controller->screenSource = std::make_shared<CountingScreenSource>(platform::X11Rect{0, 0, 1440, 900});
    f.begin({100, 100, 400, 300});
    SelectionWindow* window = f.controller->overlayWindow();
    ASSERT_TRUE(window);
    QApplication::processEvents();
    ResizeHandleOverlay* handles = window->handleOverlay();
    ASSERT_TRUE(handles);
    EXPECT_EQ(handles->parentWidget(), window);
    EXPECT_EQ(handles->mode(), ResizeHandleGrid::Mode::all);
    const std::pair<int, const char*> names[] = {{0, "top-leading corner"},
                                                 {1, "middle of the leading edge"},
                                                 {5, "middle of the bottom edge"},
                                                 {8, "bottom-trailing corner"}};
    for (const auto& [index, name] : names) {
        ASSERT_TRUE(window->handle(index));
        EXPECT_EQ(window->handle(index)->accessibleName(), name);
        EXPECT_EQ(window->handle(index)->parentWidget(), handles);
    }
    // (100, 100, 400, 300), y up on a 900-point screen: (100, 500, 400, 300) in the window.
    const QPoint centreOfRect = handles->mapFrom(window, QPoint(300, 650));
    const QPoint topLeading = handles->mapFrom(window, QPoint(100, 500));
    EXPECT_FALSE(handles->mask().contains(centreOfRect)) << "a press inside the rectangle reaches the window";
    EXPECT_TRUE(handles->mask().contains(topLeading));

    f.controller->handleKey(Qt::Key_C, false);
    EXPECT_TRUE(f.controller->state().isViewEmpty());
    f.main->runUntilIdle();
    QApplication::processEvents();
    EXPECT_FALSE(handles->isVisibleTo(window)) << "no handles without a rectangle";
}

TEST(SelectionViewText, SizeLabel) {
    EXPECT_EQ(SelectionWindow::sizeLabel(Size(640.7, 360.2), 2.0).toStdString(), "640x360 pts, 1281x720 px");
    EXPECT_TRUE(SelectionWindow::sizeLabel(Size(100, 49), 1.0).isEmpty());
    EXPECT_FALSE(SelectionWindow::sizeLabel(Size(100, 50), 1.0).isEmpty());
}

TEST(ResizeHandles, AnchorsVisibilityAndMode) {
    using namespace ResizeHandleGrid;
    EXPECT_EQ(cell(0).anchorX, 1);
    EXPECT_EQ(cell(0).anchorY, 1);
    EXPECT_EQ(cell(7).anchorX, 0);
    EXPECT_EQ(cell(7).anchorY, 0.5);
    EXPECT_EQ(effectiveMode(Mode::all, true), Mode::cornersOnly);
    EXPECT_EQ(effectiveMode(Mode::cornersOnly, true), Mode::all);
    int all = 0, corners = 0;
    for (int i = 0; i < 9; ++i) {
        all += handleVisible(Mode::all, i / 3, i % 3);
        corners += handleVisible(Mode::cornersOnly, i / 3, i % 3);
    }
    EXPECT_EQ(all, 8);
    EXPECT_EQ(corners, 4);
    bool down = false;
    KeyStream keys([&] { return down; });
    std::vector<bool> heard;
    auto sub = keys.optIsHeldDownPublisher().sink([&](const bool& v) { heard.push_back(v); });
    keys.poll();
    down = true;
    keys.poll();
    keys.poll();
    down = false;
    keys.poll();
    EXPECT_EQ(heard, (std::vector<bool>{false, true, false})) << "changes only";
}

// The key map is probed only while someone looks: the 50 ms poll runs while the stream is
// observed, and an answer asked for meanwhile or a first observer's value is probed then.
TEST(ResizeHandles, TheAltKeyIsPolledOnlyWhileObserved) {
    app();
    bool down = false;
    int probes = 0;
    KeyStream keys([&] {
        ++probes;
        return down;
    });
    keys.start();
    EXPECT_FALSE(keys.polling()) << "polled with nobody observing";
    down = true;
    EXPECT_TRUE(keys.optIsHeldDown()) << "an unobserved answer is not probed";
    std::vector<bool> heard;
    auto first = keys.optIsHeldDownPublisher().sink([&](const bool& v) { heard.push_back(v); });
    auto second = keys.optIsHeldDownPublisher().sink([](const bool&) {});
    EXPECT_EQ(heard, std::vector<bool>{true}) << "a first observer is told an old value";
    EXPECT_TRUE(keys.polling());
    first.cancel();
    EXPECT_TRUE(keys.polling()) << "the poll ended with an observer left";
    second.cancel();
    EXPECT_FALSE(keys.polling());
    const int before = probes;
    down = false;
    EXPECT_FALSE(keys.optIsHeldDown());
    EXPECT_EQ(probes, before + 1);
}

}  // namespace
}  // namespace qtr
