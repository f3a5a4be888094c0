#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <limits>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Views/Binding.h"
#include "QTRShared2/Views/ExpandingView.h"
#include "QTRShared2/Views/Kit/Look.h"
#include "QTRShared2/Views/NativeButton.h"
#include "QTRShared2/Views/SimpleLevelMeter.h"
#include "QTRShared2/Views/WindowHelpers.h"

namespace qtr {
namespace {

const QColor kAccent(0, 0, 255);

// The meter drawn onto a transparent picture, with a pure blue accent.
QImage draw(SimpleLevelMeter& meter) {
    QPalette palette = meter.palette();
    palette.setColor(QPalette::Highlight, kAccent);
    meter.setPalette(palette);
    QImage image(meter.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    meter.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int alphaAt(const QImage& image, int x) { return image.pixelColor(x, image.height() / 2).alpha(); }

class Meter : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
};

TEST_F(Meter, LevelsDrawTheExpectedPixels) {
    // alpha of 0.15 × 255 for the background, 255 for the bar.
    constexpr int faint = 38, full = 255;
    struct Case { float level; int filledUpTo; };
    for (const Case& c : {Case{0.5f, 50}, Case{1.5f, 100}, Case{-0.2f, 0}, Case{std::nanf(""), 0},
                          Case{std::numeric_limits<float>::infinity(), 0}, Case{0.25f, 25}}) {
        SimpleLevelMeter meter(100, 0, 8);
        meter.resize(100, 8);
        meter.setLevel(c.level);
        const QImage image = draw(meter);
        for (int x : {2, 10, 20, 30, 48, 60, 80, 97}) {
            const bool inBar = x < c.filledUpTo - 1;
            const bool outside = x > c.filledUpTo + 1;
            if (inBar) {
                EXPECT_EQ(alphaAt(image, x), full) << "level " << c.level << " x " << x;
                EXPECT_EQ(image.pixelColor(x, 4).blue(), 255);
            }
            if (outside) {
                EXPECT_NEAR(alphaAt(image, x), faint, 1) << "level " << c.level << " x " << x;
            }
        }
    }
}

TEST_F(Meter, ClampedLevel) {
    SimpleLevelMeter meter;
    struct Case { float level, clamped; };
    for (const Case& c : {Case{0.3f, 0.3f}, Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{std::nanf(""), 0.0f},
                          Case{-std::numeric_limits<float>::infinity(), 0.0f}, Case{std::numeric_limits<float>::infinity(), 0.0f}}) {
        meter.setLevel(c.level);
        EXPECT_EQ(meter.normalisedClampedLevel(), c.clamped) << c.level;
    }
}

TEST_F(Meter, DefaultWidthAndOfferedWidth) {
    SimpleLevelMeter fixed;
    EXPECT_EQ(fixed.sizeHint(), QSize(60, 7));
    EXPECT_EQ(fixed.radius(), 4);
    // A fixed-width meter centres itself in a wider space.
    fixed.resize(100, 7);
    fixed.setLevel(1.0f);
    const QImage centred = draw(fixed);
    EXPECT_EQ(alphaAt(centred, 5), 0);
    EXPECT_EQ(alphaAt(centred, 50), 255);
    EXPECT_EQ(alphaAt(centred, 95), 0);
    SimpleLevelMeter wide(std::numeric_limits<double>::infinity(), 4, 7);
    wide.resize(300, 7);
    wide.setLevel(1.0f);
    const QImage offered = draw(wide);
    EXPECT_EQ(alphaAt(offered, 20), 255);
    EXPECT_EQ(alphaAt(offered, 280), 255);
}

TEST_F(Meter, DisabledOrInactiveDrawsFaint) {
    SimpleLevelMeter meter(100, 0, 8);
    meter.resize(100, 8);
    meter.setLevel(1.0f);
    EXPECT_TRUE(meter.appActive());
    meter.setEnabled(false);
    // Faint bar over faint background.
    const int twoLayers = alphaAt(draw(meter), 50);
    EXPECT_GT(twoLayers, 38);
    EXPECT_LT(twoLayers, 80);
    meter.setEnabled(true);
    EXPECT_EQ(alphaAt(draw(meter), 50), 255);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(meter.appActive());
    EXPECT_EQ(alphaAt(draw(meter), 50), twoLayers);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(alphaAt(draw(meter), 50), 255);
}

class Widgets : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureApp(); }
};

QImage picture(QWidget& widget) {
    widget.ensurePolished();
    widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// With the application's style wrapped, a control whose text holds "&" looks exactly as one
// written with the escaped "&&" under the plain style: the ampersand is drawn, nothing is
// underlined, and the control is as wide as its whole text.
TEST_F(Widgets, AnAmpersandInAControlsTextIsDrawnAsWritten) {
    const QString before = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    kit::useLiteralAmpersands();
    kit::useLiteralAmpersands();  // a second call changes nothing
    std::unique_ptr<QStyle> plain(QStyleFactory::create("Fusion"));
    struct Case {
        const char* what;
        std::function<QWidget*(const QString&)> make;
    };
    const std::vector<Case> cases = {
        {"push button", [](const QString& t) { return new QPushButton(t); }},
        {"check box", [](const QString& t) { return new QCheckBox(t); }},
        {"tool button",
         [](const QString& t) {
             auto* b = new QToolButton;
             b->setText(t);
             return b;
         }},
        {"tab",
         [](const QString& t) {
             auto* bar = new QTabBar;
             bar->addTab(t);
             bar->addTab("Other");
             return bar;
         }},
        {"menu item",
         [](const QString& t) {
             auto* menu = new QMenu;
             menu->addAction(t);
             menu->addAction("Other");
             return menu;
         }},
    };
    // As written, and as a view that escaped its text itself wrote it: both show one "&".
    for (const QString& text : {QStringLiteral("Save & Quit"), QStringLiteral("Save && Quit")})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ": " + text.toStdString());
            std::unique_ptr<QWidget> written(c.make(text));
            std::unique_ptr<QWidget> escaped(c.make("Save && Quit"));
            escaped->setStyle(plain.get());
            EXPECT_EQ(written->sizeHint(), escaped->sizeHint());
            const QImage shown = picture(*written), expected = picture(*escaped);
            ASSERT_EQ(shown.size(), expected.size());
            EXPECT_TRUE(shown == expected) << "the ampersand is drawn as written";
        }
    QApplication::setStyle(QStyleFactory::create(before));
}

QLabel* fixedWidthLabel(int width) {
    auto* label = new QLabel("x");
    label->setFixedWidth(width);
    return label;
}

TEST_F(Widgets, ExpandingViewsSettleAtTheWidestWidth) {
    ExpandingViewState state;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    std::vector<ExpandingView*> views;
    for (int width : {40, 90, 60}) {
        views.push_back(new ExpandingView(&state, fixedWidthLabel(width)));
        layout->addWidget(views.back(), 0, Qt::AlignLeft);
    }
    column.show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(state.maxWidth(), 90);
    for (ExpandingView* view : views) {
        EXPECT_EQ(view->minWidth(), 90);
        EXPECT_GE(view->width(), 90);
        // The content sits at the trailing edge.
        EXPECT_EQ(view->content()->geometry().right(), view->width() - 1);
    }
}

TEST_F(Widgets, TextFieldRowsEditTheirBinding) {
    ExpandingViewState state;
    QString stored = "start";
    Binding<QString> binding{[&] { return stored; }, [&](QString v) { stored = v; }};
    std::unique_ptr<QWidget> row(expandingTextField("Name", binding, &state));
    auto* field = row->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "start");
    EXPECT_EQ(field->placeholderText(), "Name");
    QTest::keyClicks(field, "!");
    EXPECT_EQ(stored, "start!");
    EXPECT_NE(row->findChild<ExpandingView*>(), nullptr);
    std::unique_ptr<QWidget> plain(textField("Plain", binding, false, nullptr));
    EXPECT_EQ(plain->findChild<ExpandingView*>(), nullptr);
}

TEST_F(Widgets, InvertedBinding) {
    auto flag = Binding<bool>::constant(true);
    auto inverted = flag.inverted();
    EXPECT_FALSE(inverted.get());
    inverted.set(true);
    EXPECT_FALSE(flag.get());
    EXPECT_TRUE(inverted.get());
}

TEST_F(Widgets, KeyEquivalentsAndButtonActions) {
    EXPECT_EQ(NativeButton::keyEquivalent("\r"), NativeButton::KeyEquivalent::return_);
    EXPECT_EQ(NativeButton::keyEquivalent("\x1B"), NativeButton::KeyEquivalent::escape);
    EXPECT_EQ(NativeButton::keyEquivalent(""), NativeButton::KeyEquivalent::none);
    EXPECT_EQ(NativeButton::keyEquivalent("a"), std::nullopt);
    EXPECT_EQ(NativeButton::rawValue(NativeButton::KeyEquivalent::none), "");

    int first = 0, second = 0;
    NativeButton button("Save", std::nullopt, [&] { ++first; });
    EXPECT_EQ(button.text(), "Save");
    EXPECT_TRUE(button.shortcut().isEmpty());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(first, 1);
    // An update replaces the action: only the latest one runs.
    button.update(QString("Done"), NativeButton::KeyEquivalent::escape, [&] { ++second; });
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(button.text(), "Done");
    EXPECT_EQ(button.shortcut(), QKeySequence(Qt::Key_Escape));
    button.update(std::nullopt, NativeButton::KeyEquivalent::return_, [] {});
    EXPECT_TRUE(button.isDefault());
    EXPECT_EQ(button.text(), "");
}

// Without an attributed title the button shows its title; without a title, its attributed
// title drawn as rich text; with both, what it showed stays; with neither, nothing.
// A text with "&" as a character, escaped, takes no mnemonic and reads back as written,
// however many ampersands it holds and wherever they are.
TEST_F(Widgets, EscapedAmpersandsMakeNoMnemonicAndReadAsWritten) {
    const std::pair<QString, QString> cases[] = {{"R&D Mic", "R&&D Mic"}, {"Rock && Roll", "Rock &&&& Roll"},
                                                 {"Salt &", "Salt &&"},    {"&", "&&"},
                                                 {"&&&", "&&&&&&"},        {"Plain", "Plain"},
                                                 {"", ""}};
    for (const auto& [text, escaped] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(kit::escapedAmpersands(text), escaped);
        EXPECT_TRUE(QKeySequence::mnemonic(escaped).isEmpty());
        QPushButton button(escaped);
        EXPECT_TRUE(button.shortcut().isEmpty());
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&button);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(QAccessible::Name), text);
    }
}

TEST_F(Widgets, AButtonShowsItsTitleOrItsAttributedTitle) {
    NativeButton button("Save", std::nullopt, [] {});
    button.show();
    EXPECT_FALSE(button.attributedTitle()) << "the initialiser sets no attributed title";
    const auto bold = QTextDocumentFragment::fromHtml("<b>Bold</b> &amp; <span style='color:#ff0000'>red</span>");

    button.update(std::nullopt, bold, std::nullopt, [] {});
    ASSERT_TRUE(button.attributedTitle());
    EXPECT_EQ(button.attributedTitle()->toHtml(), bold.toHtml());
    EXPECT_EQ(button.title(), "Bold & red");
    EXPECT_TRUE(QKeySequence::mnemonic(button.text()).isEmpty()) << "the characters take no mnemonic";
    // Drawn as rich text: the red run is on the button.
    const QImage rich = button.grab().toImage();
    bool red = false;
    for (int y = 0; y < rich.height() && !red; ++y)
        for (int x = 0; x < rich.width() && !red; ++x) {
            const QColor c = rich.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red) << "the attributed title's colour is drawn";
    EXPECT_GE(button.sizeHint().width(), button.fontMetrics().horizontalAdvance("Bold & red"));

    button.update(QString("Plain"), bold, std::nullopt, [] {});
    EXPECT_EQ(button.title(), "Bold & red") << "with both, the title shown stays";
    ASSERT_TRUE(button.attributedTitle());

    button.update(QString("Plain & simple"), std::nullopt, std::nullopt, [] {});
    EXPECT_FALSE(button.attributedTitle());
    EXPECT_EQ(button.title(), "Plain & simple");
    EXPECT_EQ(button.text(), "Plain && simple");

    button.update(std::nullopt, std::nullopt, std::nullopt, [] {});
    EXPECT_EQ(button.title(), "");
    ASSERT_TRUE(button.attributedTitle()) << "an empty attributed title";
    EXPECT_TRUE(button.attributedTitle()->isEmpty());
}

TEST_F(Widgets, OnActionOnAnAction) {
    QAction action("Go");
    QAction* seen = nullptr;
    int calls = 0;
    onAction(&action, [&](QAction* sender) { seen = sender; ++calls; });
    onAction(&action, [&](QAction* sender) { seen = sender; calls += 10; });
    action.trigger();
    EXPECT_EQ(seen, &action);
    EXPECT_EQ(calls, 10);
}

TEST_F(Widgets, MenuSearch) {
    QMenu root;
    QAction* top = root.addAction("Top");
    top->setData(1);
    QMenu* sub = root.addMenu("Sub");
    sub->menuAction()->setData(2);
    QMenu* deeper = sub->addMenu("Deeper");
    QAction* nested = deeper->addAction("Nested");
    nested->setData(42);
    EXPECT_EQ(findMenuWithTag(&root, 42), nested);
    EXPECT_EQ(findMenuWithTag(&root, 1), top);
    EXPECT_EQ(findMenuWithTag(&root, 99), nullptr);
    EXPECT_EQ(findMenuWithTag(top, 7), nullptr);
    // The submenu's own item matches before anything inside it is searched.
    EXPECT_EQ(findFirstMenuMatching(&root, [](const QAction* a) { return a->text().startsWith("S") || a->text() == "Nested"; }),
              sub->menuAction());
    EXPECT_EQ(findFirstMenuMatching(&root, [](const QAction* a) { return a->text() == "Nested"; }), nested);
}

TEST_F(Widgets, CentringOnTheScreen) {
    QWidget window;
    window.resize(300, 200);
    const QRect visible = window.screen()->availableGeometry();
    EXPECT_EQ(xCenter(window), (visible.width() - 300) * 0.5);
    EXPECT_EQ(yCenter(window), (visible.height() - 200) * 0.5);
    setCenterFrame(window, 100, 50);
    // The origin comes from the size before the call.
    EXPECT_EQ(window.geometry(), QRect(static_cast<int>((visible.width() - 300) * 0.5),
                                       static_cast<int>((visible.height() - 200) * 0.5), 100, 50));
    positionCenter(window);
    EXPECT_EQ(window.pos(), QPoint(static_cast<int>((visible.width() - 100) * 0.5), static_cast<int>((visible.height() - 50) * 0.5)));
}

TEST_F(Widgets, SettingsOpenThroughANamedAction) {
    EXPECT_FALSE(showPreferencesBySendingAction());
    QMainWindow window;
    auto* settings = new QAction("Settings…", &window);
    settings->setObjectName("showSettingsWindow");
    window.addAction(settings);
    QSignalSpy triggered(settings, &QAction::triggered);
    EXPECT_TRUE(showPreferencesBySendingAction());
    EXPECT_EQ(triggered.count(), 1);
}

}  // namespace
}  // namespace qtr
