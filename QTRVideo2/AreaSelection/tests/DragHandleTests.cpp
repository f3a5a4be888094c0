#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include "QTRVideo2/AreaSelection/tests/OffscreenApp.h"

#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/AreaSelection/DragHandle.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {
namespace {

struct Call {
    bool finished;
    UnitPoint anchor;
    Alignment alignment;
    Size translation;
    friend bool operator==(const Call&, const Call&) = default;
};

const Alignment kBottomTrailing{HorizontalAlignment::trailing, VerticalAlignment::bottom};

struct Handle {
    Handle(int index = 0) {
        testing::offscreenApp();
        handle = std::make_unique<DragHandle>(
            UnitPoint{1, 1}, kBottomTrailing, index, QColor(Qt::white),
            [this](bool finished, UnitPoint anchor, Alignment alignment, Size t) {
                calls.push_back({finished, anchor, alignment, t});
            },
            [this](UnitPoint anchor, bool hovering) { states.emplace_back(anchor, hovering); });
        handle->move(100, 100);
    }
    ~Handle() {
        handle.reset();
        while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
    }
    void enter() {
        QEnterEvent e(QPointF(7, 7), QPointF(107, 107), QPointF(107, 107));
        QApplication::sendEvent(handle.get(), &e);
    }
    void leave() {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(handle.get(), &e);
    }
    // A mouse event at `local`, the handle's top-left corner being at (100, 100) on screen.
    void mouse(QEvent::Type type, QPointF local, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, local, local + QPointF(100, 100), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(handle.get(), &e);
    }
    static bool openHand() {
        return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::OpenHandCursor;
    }
    std::unique_ptr<DragHandle> handle;
    std::vector<Call> calls;
    std::vector<std::pair<UnitPoint, bool>> states;
};

TEST(DragHandle, AClickWithoutMovingReportsAStartAndAnEnd) {
    Handle h;
    h.mouse(QEvent::MouseButtonPress, {7, 7}, Qt::LeftButton);
    EXPECT_TRUE(h.handle->isSelected());
    h.mouse(QEvent::MouseButtonRelease, {7, 7}, Qt::NoButton);
    EXPECT_FALSE(h.handle->isSelected());
    EXPECT_EQ(h.calls, (std::vector<Call>{{false, {1, 1}, kBottomTrailing, {0, 0}}, {true, {1, 1}, kBottomTrailing, {0, 0}}}));
}

TEST(DragHandle, ADragReportsItsTotalTranslationOnEveryChange) {
    Handle h;
    h.mouse(QEvent::MouseButtonPress, {5, 6}, Qt::LeftButton);
    h.mouse(QEvent::MouseMove, {15, 1}, Qt::LeftButton);
    h.mouse(QEvent::MouseMove, {45, -20}, Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, {50, -24}, Qt::NoButton);
    ASSERT_EQ(h.calls.size(), 4u);
    EXPECT_EQ(h.calls[1].translation, Size(10, -5));
    EXPECT_EQ(h.calls[2].translation, Size(40, -26));
    EXPECT_EQ(h.calls[3], (Call{true, {1, 1}, kBottomTrailing, {45, -30}}));
    EXPECT_FALSE(h.calls[2].finished);
    // A move without a press is no drag.
    h.mouse(QEvent::MouseMove, {60, 60}, Qt::NoButton);
    EXPECT_EQ(h.calls.size(), 4u);
}

TEST(DragHandle, HoveringLogsShowsTheOpenHandAndTellsTheStateHandler) {
    Handle h(3);
    testing::LogCapture log(V2Logging::ui());
    EXPECT_EQ(h.handle->resizerFillColor(), QColor(Qt::black));
    h.enter();
    EXPECT_TRUE(h.handle->isHovering());
    EXPECT_TRUE(Handle::openHand());
    EXPECT_EQ(h.handle->resizerFillColor(), QColor(Qt::white)) << "filled while the pointer is over it";
    h.leave();
    EXPECT_FALSE(h.handle->isHovering());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the pointer is given back";
    EXPECT_EQ(log.entries(), (std::vector<std::pair<log::Level, std::string>>{
                                 {log::Level::verbose, "Hovering over drag index 3"},
                                 {log::Level::verbose, "Exit drag index 3"}}));
    ASSERT_EQ(h.states.size(), 2u);
    EXPECT_EQ(h.states[0], std::make_pair(UnitPoint{1, 1}, true));
    EXPECT_EQ(h.states[1], std::make_pair(UnitPoint{1, 1}, false));
}

TEST(DragHandle, HoverChangesDuringADragWaitForItsEnd) {
    Handle h;
    h.enter();
    h.mouse(QEvent::MouseButtonPress, {7, 7}, Qt::LeftButton);
    h.leave();  // the pointer left while dragging
    EXPECT_TRUE(h.handle->isHovering());
    EXPECT_TRUE(Handle::openHand());
    h.mouse(QEvent::MouseMove, {60, 7}, Qt::LeftButton);
    h.mouse(QEvent::MouseButtonRelease, {60, 7}, Qt::NoButton);
    EXPECT_FALSE(h.handle->isHovering()) << "released outside: the exit is acted on";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(h.states.size(), 2u);
    h.leave();
    EXPECT_EQ(h.states.size(), 2u) << "a second exit changes nothing";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(DragHandle, AnInactiveApplicationShowsAGreyRingAndABlackDisc) {
    Handle h;
    EXPECT_EQ(h.handle->ringColor(), QColor(Qt::white));
    h.handle->appState().setIsActiveApplication(false);
    h.enter();
    EXPECT_EQ(h.handle->ringColor(), QColor(Qt::gray));
    EXPECT_EQ(h.handle->resizerFillColor(), QColor(Qt::black)) << "whatever the pointer does";
    h.handle->appState().setIsActiveApplication(true);
    EXPECT_EQ(h.handle->resizerFillColor(), QColor(Qt::white));
}

TEST(DragHandle, AHandleThatGoesWhileHoveredGivesThePointerBack) {
    auto* h = new Handle;
    h->enter();
    EXPECT_TRUE(Handle::openHand());
    h->handle.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    delete h;
}

}  // namespace
}  // namespace qtr
