#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "Dovovo6/Interface/Kit/Popover.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo::kit {
namespace {

using Edge = Popover::Edge;
using Reason = Popover::Reason;

class PopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        anchor = new QPushButton("Manage Presets", &window);
        other = new QPushButton("Elsewhere", &window);
        layout->addWidget(anchor);
        layout->addWidget(other);
        window.resize(300, 200);
        window.show();
        popover = new Popover(anchor);
        field = new QLineEdit;
        popover->setContent(field);
        QObject::connect(anchor, &QPushButton::clicked, popover, &Popover::open);
    }

    QApplication& app = qtr::uitest::ensureApplication();
    QWidget window;
    QPushButton* anchor = nullptr;
    QPushButton* other = nullptr;
    Popover* popover = nullptr;
    QLineEdit* field = nullptr;
};

TEST_F(PopoverTest, OpensAsAFramelessToolWindowBelowItsAnchorWithItsContentFocused) {
    qtr::uitest::click(anchor);
    ASSERT_TRUE(popover->isOpen());
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(popover->isWindow());
    EXPECT_EQ(popover->windowType(), Qt::Tool);
    EXPECT_TRUE(popover->windowFlags() & Qt::FramelessWindowHint);
    const QPoint anchorBottom = anchor->mapToGlobal(QPoint(0, anchor->height()));
    EXPECT_GE(popover->geometry().top(), anchorBottom.y());
    EXPECT_TRUE(field->hasFocus() || QApplication::focusWidget() == field);
}

TEST_F(PopoverTest, EachWayOfClosingClosesItOnceAndSaysWhy) {
    QSignalSpy closed(popover, &Popover::closed);
    struct Case {
        const char* what;
        std::function<void()> act;
        Reason reason;
    };
    const std::vector<Case> cases = {
        {"Escape in its content", [&] { qtr::uitest::key(field, Qt::Key_Escape); }, Reason::escape},
        {"a click on another control", [&] { qtr::uitest::click(other); }, Reason::outsideClick},
        {"the application deactivated",
         [&] { emit qApp->applicationStateChanged(Qt::ApplicationInactive); }, Reason::deactivation},
        {"its anchor hidden", [&] { anchor->hide(); }, Reason::anchorHidden},
        {"its owner", [&] { popover->close(); }, Reason::programmatic},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        anchor->show();
        qtr::uitest::settle();
        popover->open();
        ASSERT_TRUE(popover->isOpen());
        c.act();
        EXPECT_FALSE(popover->isOpen());
        EXPECT_FALSE(popover->isVisible());
        EXPECT_EQ(popover->lastCloseReason(), c.reason);
        EXPECT_EQ(closed.count(), ++expected);
        popover->close();  // already closed: no second signal
        EXPECT_EQ(closed.count(), expected);
    }
}

TEST_F(PopoverTest, APressOnItsAnchorClosesItWithoutOpeningItAgain) {
    QSignalSpy clicked(anchor, &QPushButton::clicked);
    qtr::uitest::click(anchor);
    ASSERT_TRUE(popover->isOpen());
    qtr::uitest::click(anchor);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(popover->lastCloseReason(), Reason::outsideClick);
    EXPECT_EQ(clicked.count(), 1);
    qtr::uitest::click(anchor);
    EXPECT_TRUE(popover->isOpen());
}

TEST_F(PopoverTest, ClicksAndTypingInsideItOrInItsChildWindowsKeepItOpen) {
    popover->open();
    qtr::uitest::click(field);
    qtr::uitest::type(field, "Preset");
    EXPECT_TRUE(popover->isOpen());
    EXPECT_EQ(field->text(), "Preset");

    // A dialog opened from the content (a colour panel, say).
    QDialog dialog(field);
    auto* ok = new QPushButton("OK", &dialog);
    dialog.show();
    qtr::uitest::click(ok);
    EXPECT_TRUE(popover->isOpen());
    dialog.hide();

    // A nested popover: clicks in it keep both; its Escape closes it alone.
    auto* innerAnchor = new QPushButton("Colour");
    popover->layout()->addWidget(innerAnchor);
    qtr::uitest::settle();
    auto* inner = new Popover(innerAnchor);
    auto* innerField = new QLineEdit;
    inner->setContent(innerField);
    inner->open();
    ASSERT_TRUE(inner->isOpen());
    qtr::uitest::click(innerField);
    EXPECT_TRUE(inner->isOpen());
    EXPECT_TRUE(popover->isOpen());
    qtr::uitest::key(innerField, Qt::Key_Escape);
    EXPECT_FALSE(inner->isOpen());
    EXPECT_TRUE(popover->isOpen());

    // A click outside the outer one closes it and leaves the inner one closed.
    inner->open();
    qtr::uitest::click(other);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_FALSE(inner->isOpen());
}

TEST_F(PopoverTest, ReopensWithItsContentAsItWas) {
    popover->open();
    qtr::uitest::type(field, "Kept");
    popover->close();
    popover->open();
    EXPECT_EQ(field->text(), "Kept");
    QSignalSpy opened(popover, &Popover::opened);
    popover->open();  // already open
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(PopoverTest, GoesWithItsAnchorAndDoesNotOpenForAHiddenOne) {
    QPointer<Popover> gone = popover;
    anchor->hide();
    popover->open();
    EXPECT_FALSE(popover->isOpen());
    anchor->show();
    popover->open();
    ASSERT_TRUE(popover->isOpen());
    delete anchor;
    EXPECT_TRUE(gone.isNull());
    qtr::uitest::click(other);  // no filter of a deleted popover is left behind
}

// A content that closes its popover from its own handler (a pick), where the owner then drops
// the content, is still there when the handler returns, and is gone on the next turn.
TEST_F(PopoverTest, AContentDroppedFromItsOwnHandlerOutlivesThatHandler) {
    QObject::connect(popover, &Popover::closed, popover, [this] { popover->setContent(nullptr); });
    auto* form = new QWidget;
    auto* done = new QPushButton("Done", form);
    bool returned = false;
    QObject::connect(done, &QPushButton::clicked, form, [this, done, &returned] {
        popover->close();
        // Still this handler's own button, not freed memory.
        returned = done->text() == "Done";
    });
    popover->setContent(form);
    popover->open();
    QPointer<QWidget> dropped(form);
    QPointer<QLineEdit> replaced(field);
    EXPECT_TRUE(replaced.isNull() || !replaced->isVisible()) << "the replaced content is out of view";
    qtr::uitest::click(done);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(popover->isOpen());
    EXPECT_EQ(popover->content(), nullptr);
    ASSERT_TRUE(qtr::uitest::drain());
    EXPECT_TRUE(dropped.isNull()) << "a dropped content is deleted";
    EXPECT_TRUE(replaced.isNull());
}

TEST(PopoverPlacement, LiesAgainstItsEdgeOnTheScreenAndFlipsWhenThereIsNoRoom) {
    const QRect area(0, 0, 1000, 800);
    const QSize size(200, 100);
    struct Case {
        const char* what;
        QRect anchor;
        Edge edge;
        QRect expected;
    };
    const std::vector<Case> cases = {
        {"below, centred", QRect(400, 100, 100, 20), Edge::bottom, QRect(350, 124, 200, 100)},
        {"above, centred", QRect(400, 300, 100, 20), Edge::top, QRect(350, 196, 200, 100)},
        {"trailing", QRect(400, 300, 100, 20), Edge::trailing, QRect(504, 260, 200, 100)},
        {"leading", QRect(400, 300, 100, 20), Edge::leading, QRect(196, 260, 200, 100)},
        {"no room below: above", QRect(400, 760, 100, 20), Edge::bottom, QRect(350, 656, 200, 100)},
        {"no room above: below", QRect(400, 10, 100, 20), Edge::top, QRect(350, 34, 200, 100)},
        {"at the left edge: moved on", QRect(0, 100, 40, 20), Edge::bottom, QRect(0, 124, 200, 100)},
        {"at the right edge: moved on", QRect(960, 100, 40, 20), Edge::bottom, QRect(800, 124, 200, 100)},
        {"no area known: as asked", QRect(960, 790, 40, 20), Edge::bottom, QRect(880, 814, 200, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect a = std::string(c.what).rfind("no area", 0) == 0 ? QRect() : area;
        EXPECT_EQ(Popover::placement(c.anchor, size, a, c.edge), c.expected);
    }
}

}  // namespace
}  // namespace dovovo::kit
