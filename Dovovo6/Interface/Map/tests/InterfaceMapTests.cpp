// The interface map on the offscreen platform: the fields of each kind of line, names from
// labels and help texts, visible parts, and the file rewritten soon after a change.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "Dovovo6/Interface/Map/InterfaceMap.h"
#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

using namespace dovovo;

namespace {

struct Line {
    std::string kind;
    std::vector<std::string> keys;
    std::map<std::string, std::string> fields;
};

std::vector<Line> parse(const QString& text) {
    std::vector<Line> out;
    for (const QString& row : text.split('\n', Qt::SkipEmptyParts)) {
        const auto parts = row.split('\t');
        Line line;
        line.kind = parts[0].toStdString();
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const auto eq = parts[i].indexOf('=');
            const std::string key = parts[i].left(eq).toStdString();
            line.keys.push_back(key);
            line.fields[key] = parts[i].mid(eq + 1).toStdString();
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<Line> linesOf(const std::vector<Line>& lines, const std::string& kind, const std::string& key,
                          const std::string& value) {
    std::vector<Line> out;
    for (const auto& l : lines)
        if (l.kind == kind && l.fields.count(key) && l.fields.at(key) == value) out.push_back(l);
    return out;
}

// Runs what the event loop holds, and what that queues in turn, until nothing is left.
void pump() { ASSERT_TRUE(qtr::uitest::drain()); }

class InterfaceMapTest : public ::testing::Test {
public:
    void SetUp() override {
        qtr::testing::ensureApp();
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Map Test");
        window->menuBar()->addMenu("&File");
        window->menuBar()->addMenu("&View");
        auto* central = new QWidget(window.get());
        auto* layout = new QVBoxLayout(central);
        record = new QPushButton("&Record && Stop", central);
        layout->addWidget(record);
        auto* check = new QCheckBox("Loud", central);
        check->setChecked(true);
        layout->addWidget(check);
        auto* helpOnly = new QToolButton(central);
        helpOnly->setToolTip("Adds a layer");
        layout->addWidget(helpOnly);
        auto* label = new QLabel("&Name:", central);
        auto* edit = new QLineEdit("Desk", central);
        label->setBuddy(edit);
        layout->addWidget(label);
        layout->addWidget(edit);
        auto* lines = new QLabel("one\ttwo\nthree", central);
        layout->addWidget(lines);
        auto* hidden = new QPushButton("Hidden", central);
        hidden->hide();
        layout->addWidget(hidden);
        list = new QListWidget(central);
        list->setAccessibleName("Layers");
        list->addItems({"Red", "Green", "Blue"});
        list->item(1)->setSelected(true);
        list->setFixedHeight(120);
        layout->addWidget(list);
        // A button twice as tall as the area that shows it.
        auto* scroll = new QScrollArea(central);
        scroll->setFixedSize(160, 40);
        scroll->setWidget(new QPushButton("Tall", scroll));
        scroll->widget()->setFixedSize(120, 80);
        layout->addWidget(scroll);
        window->setCentralWidget(central);
        window->move(20, 30);
        window->resize(300, 460);
        window->show();
        pump();
    }
    void TearDown() override {
        window.reset();
        pump();
    }
    std::unique_ptr<QMainWindow> window;
    QPushButton* record = nullptr;
    QListWidget* list = nullptr;
};

}  // namespace

TEST_F(InterfaceMapTest, EachKindOfLineHasItsFieldsInOrder) {
    const auto lines = parse(InterfaceMap::describe());
    const std::map<std::string, std::vector<std::string>> expected{
        {"window", {"id", "title", "x", "y", "w", "h", "modal", "active"}},
        {"control", {"win", "name", "text", "x", "y", "w", "h", "enabled", "checked", "clipped"}},
        {"item", {"win", "menu", "text", "x", "y", "w", "h", "enabled", "checked", "separator", "active"}},
        {"row", {"win", "view", "index", "text", "x", "y", "w", "h", "selected", "expanded"}},
    };
    std::set<std::string> kinds;
    for (const auto& l : lines) {
        ASSERT_TRUE(expected.count(l.kind)) << l.kind;
        EXPECT_EQ(l.keys, expected.at(l.kind)) << l.kind;
        kinds.insert(l.kind);
    }
    EXPECT_EQ(kinds.size(), 4u);

    const auto windows = linesOf(lines, "window", "title", "Map Test");
    ASSERT_EQ(windows.size(), 1u);
    const std::string win = windows[0].fields.at("id");
    EXPECT_EQ(win, std::to_string(window->windowHandle()->winId()));
    EXPECT_EQ(windows[0].fields.at("x"), std::to_string(window->mapToGlobal(QPoint(0, 0)).x()));
    EXPECT_EQ(windows[0].fields.at("w"), "300");
    EXPECT_EQ(windows[0].fields.at("modal"), "false");
    for (const auto& l : lines)
        if (l.kind != "window") {
            EXPECT_EQ(l.fields.at("win"), win);
        }

    // The menu bar's entries without their mnemonics, at their places.
    const auto bar = linesOf(lines, "item", "menu", "menubar");
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].fields.at("text"), "File");
    EXPECT_EQ(bar[1].fields.at("text"), "View");
    const QRect viewRect = window->menuBar()->actionGeometry(window->menuBar()->actions()[1]);
    EXPECT_EQ(bar[1].fields.at("x"), std::to_string(window->menuBar()->mapToGlobal(viewRect.topLeft()).x()));
}

TEST_F(InterfaceMapTest, NamesComeFromTheLabelElseTheHelpTextAndTextsAreEscaped) {
    const auto lines = parse(InterfaceMap::describe());
    struct Case {
        std::string name, text, checked;
    };
    const std::vector<Case> cases = {
        {"Record & Stop", "Record & Stop", "false"},
        {"Loud", "Loud", "true"},
        {"Adds a layer", "", "false"},   // no label: the help text
        {"Name:", "Desk", "false"},      // the label naming it as its buddy
        {"one\\ttwo\\nthree", "one\\ttwo\\nthree", "false"},
        {"Layers", "", "false"},
    };
    for (const auto& k : cases) {
        std::vector<Line> found;
        for (const auto& l : linesOf(lines, "control", "name", k.name))
            if (l.fields.at("text") == k.text) found.push_back(l);
        ASSERT_EQ(found.size(), 1u) << k.name;
        EXPECT_EQ(found[0].fields.at("checked"), k.checked) << k.name;
        EXPECT_EQ(found[0].fields.at("enabled"), "true") << k.name;
    }
    EXPECT_TRUE(linesOf(lines, "control", "name", "Hidden").empty());

    // The part of the tall button that shows, and only that.
    const auto tall = linesOf(lines, "control", "name", "Tall");
    ASSERT_EQ(tall.size(), 1u);
    EXPECT_EQ(tall[0].fields.at("clipped"), "true");
    EXPECT_LT(std::stoi(tall[0].fields.at("h")), 80);
    EXPECT_EQ(linesOf(lines, "control", "name", "Loud")[0].fields.at("clipped"), "false");

    const auto rows = linesOf(lines, "row", "view", "Layers");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].fields.at("index"), "1");
    EXPECT_EQ(rows[1].fields.at("text"), "Green");
    EXPECT_EQ(rows[1].fields.at("selected"), "true");
    EXPECT_EQ(rows[0].fields.at("selected"), "false");
    const QRect green = list->visualItemRect(list->item(1));
    EXPECT_EQ(rows[1].fields.at("y"), std::to_string(list->viewport()->mapToGlobal(green.topLeft()).y()));
}

// Each shown tab is a control (the current one checked), named by its accessible name
// where it has one; a hidden tab has no line.
TEST_F(InterfaceMapTest, TheTabsOfATabBarAreControlsNamedByTheirAccessibleNames) {
    QTabWidget tabs;
    tabs.setWindowTitle("Tabs");
    tabs.addTab(new QWidget, "&General");
    tabs.addTab(new QWidget, "Audio");
    tabs.addTab(new QWidget, "Hidden Tab");
    tabs.addTab(new QWidget, "Debug");
    tabs.tabBar()->setAccessibleTabName(1, "Sound Settings");
    tabs.setTabVisible(2, false);
    tabs.setTabEnabled(3, false);
    tabs.setCurrentIndex(1);
    tabs.resize(400, 200);
    tabs.show();
    pump();
    const auto lines = parse(InterfaceMap::describe());
    const std::string win = std::to_string(tabs.windowHandle()->winId());
    struct Case {
        std::string name, text, checked, enabled;
        int index;
    };
    const std::vector<Case> cases = {
        {"General", "General", "false", "true", 0},
        {"Sound Settings", "Audio", "true", "true", 1},
        {"Debug", "Debug", "false", "false", 3},
    };
    for (const auto& k : cases) {
        const auto found = linesOf(lines, "control", "name", k.name);
        ASSERT_EQ(found.size(), 1u) << k.name;
        const auto& f = found[0].fields;
        EXPECT_EQ(f.at("win"), win) << k.name;
        EXPECT_EQ(f.at("text"), k.text) << k.name;
        EXPECT_EQ(f.at("checked"), k.checked) << k.name;
        EXPECT_EQ(f.at("enabled"), k.enabled) << k.name;
        EXPECT_EQ(f.at("clipped"), "false") << k.name;
        const QRect r = tabs.tabBar()->tabRect(k.index);
        const QPoint at = tabs.tabBar()->mapToGlobal(r.topLeft());
        EXPECT_EQ(f.at("x"), std::to_string(at.x())) << k.name;
        EXPECT_EQ(f.at("y"), std::to_string(at.y())) << k.name;
        EXPECT_EQ(f.at("w"), std::to_string(r.width())) << k.name;
    }
    EXPECT_TRUE(linesOf(lines, "control", "text", "Hidden Tab").empty());
    EXPECT_TRUE(linesOf(lines, "control", "name", "Audio").empty());
}

TEST_F(InterfaceMapTest, AnOpenMenuListsItsItemsUnderItsTitleAndATreeItsExpandedRows) {
    // Parented to the menu bar, as the bar's own menus are, and shown outside it.
    QMenu menu("&Edit", window->menuBar());
    menu.addAction("Undo");
    menu.addSeparator();
    auto* tick = menu.addAction("&Ticked");
    tick->setCheckable(true);
    tick->setChecked(true);
    menu.addAction("Off")->setEnabled(false);
    menu.popup(QPoint(100, 100));
    // The highlighted item, as a pointer moved over it leaves it.
    menu.setActiveAction(tick);
    QMenu untitled;
    untitled.addAction("Delete Preset");
    record->setMenu(&untitled);
    untitled.popup(QPoint(200, 300));
    auto* tree = new QTreeWidget(window->centralWidget());
    tree->setAccessibleName("Sources");
    auto* top = new QTreeWidgetItem(tree, {"Screens"});
    new QTreeWidgetItem(top, {"Main"});
    tree->expandItem(top);
    window->centralWidget()->layout()->addWidget(tree);
    pump();

    const auto lines = parse(InterfaceMap::describe());
    const auto items = linesOf(lines, "item", "menu", "Edit");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].fields.at("separator"), "true");
    EXPECT_EQ(items[2].fields.at("text"), "Ticked");
    EXPECT_EQ(items[2].fields.at("checked"), "true");
    EXPECT_EQ(items[3].fields.at("enabled"), "false");
    for (std::size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].fields.at("active"), i == 2 ? "true" : "false") << i;
    const auto menus = linesOf(lines, "window", "title", "Edit");
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(items[0].fields.at("win"), menus[0].fields.at("id"));
    // A menu without a title is named by the button that opens it.
    EXPECT_EQ(linesOf(lines, "item", "menu", "Record & Stop").size(), 1u);
    EXPECT_EQ(linesOf(lines, "window", "title", "Record & Stop").size(), 1u);

    const auto rows = linesOf(lines, "row", "view", "Sources");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields.at("expanded"), "true");
    EXPECT_EQ(rows[1].fields.at("index"), "0.0");
    EXPECT_EQ(rows[1].fields.at("text"), "Main");
    record->setMenu(nullptr);
}

// On a clock the test moves: a change reaches the file when the rewrite delay is over, not a
// millisecond before; a change that leaves the map as it was writes nothing.
TEST_F(InterfaceMapTest, TheFileFollowsAChangeAtTheRewriteDelayAndIsLeftAloneOtherwise) {
    using namespace std::chrono_literals;
    QTemporaryDir dir;
    const QString path = dir.filePath("map.txt");
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    InterfaceMap map(path, clock);
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    ASSERT_TRUE(read().contains("name=Record & Stop"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    for (int round = 0; round < 5; ++round) {
        const QString label = QString("Take %1").arg(round);
        record->setText(label);
        pump();
        clock->advance(InterfaceMap::kRewriteDelay - 1ms);
        EXPECT_FALSE(read().contains("name=" + label)) << round;
        clock->advance(1ms);
        EXPECT_TRUE(read().contains("name=" + label)) << round;
    }
    // A window that closes leaves the map.
    window->hide();
    pump();
    clock->advance(InterfaceMap::kRewriteDelay - 1ms);
    EXPECT_TRUE(read().contains("Map Test"));
    clock->advance(1ms);
    EXPECT_FALSE(read().contains("Map Test"));

    // Nothing changes: nothing is written.
    const int writes = map.writes();
    record->update();
    pump();
    clock->advance(InterfaceMap::kRewriteDelay);
    pump();
    EXPECT_EQ(map.writes(), writes);
}

// Without a clock of its own the rewrite waits on the main queue's timers.
TEST_F(InterfaceMapTest, OnTheMainQueuesTimersAChangeReachesTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("map.txt");
    InterfaceMap map(path);
    auto read = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    record->setText("Take");
    EXPECT_TRUE(qtr::uitest::waitUntil([&] { return read().contains("name=Take"); }));
}

TEST(InterfaceMapInstall, NothingWithoutTheVariable) {
    qtr::testing::ensureApp();
    qunsetenv("DOVOVO6_UI_MAP");
    EXPECT_EQ(InterfaceMap::installFromEnvironment(), nullptr);
    QTemporaryDir dir;
    qputenv("DOVOVO6_UI_MAP", dir.filePath("m.txt").toUtf8());
    auto map = InterfaceMap::installFromEnvironment();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(QFile::exists(dir.filePath("m.txt")));
    qunsetenv("DOVOVO6_UI_MAP");
}

// Whatever sits at the map's name or at its temporary name: the map goes only where a
// regular file (or nothing) is, through a temporary file of its own, and nothing reached
// through a link, nor a pipe or a device, is changed.
TEST(InterfaceMapFile, WritesNothingThroughALinkNorOverAnythingButARegularFile) {
    qtr::testing::ensureApp();
    struct Case {
        const char* name;
        std::function<bool(const QString& map, const QString& other)> prepare;  // false: cannot here
        bool written;  // the map is in place afterwards
    };
    auto writeText = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    };
    const std::vector<Case> cases = {
        {"temporary name links to a file",
         [&](const QString& map, const QString& other) {
             return writeText(other, "precious") && QFile::link(other, map + ".tmp");
         },
         true},
        {"temporary name links to nothing yet",
         [](const QString& map, const QString& other) { return QFile::link(other, map + ".tmp"); }, true},
        {"temporary file left by an earlier run",
         [&](const QString& map, const QString&) { return writeText(map + ".tmp", "old map"); }, true},
        {"map is a link to a file",
         [&](const QString& map, const QString& other) { return writeText(other, "precious") && QFile::link(other, map); },
         false},
        {"map is a pipe", [](const QString& map, const QString&) { return ::mkfifo(QFile::encodeName(map), 0600) == 0; },
         false},
        {"map is a device node",
         [](const QString& map, const QString&) {
             return ::mknod(QFile::encodeName(map), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString map = dir.filePath("map.txt");
        const QString other = dir.filePath("other.txt");
        if (!c.prepare(map, other)) {
            std::printf("skipped \"%s\": %s\n", c.name, std::strerror(errno));
            continue;
        }
        struct stat before {};
        const bool mapExisted = ::lstat(QFile::encodeName(map), &before) == 0;
        auto interfaceMap = std::make_unique<InterfaceMap>(map, std::make_shared<qtr::rx::VirtualTimeScheduler>());
        EXPECT_EQ(interfaceMap->writes(), c.written ? 1 : 0);
        // The other file is as it was: still "precious", or still not there.
        QFile otherFile(other);
        if (otherFile.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(otherFile.readAll(), QByteArray("precious"));
        }
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(map), &after), c.written || mapExisted ? 0 : -1);
        if (c.written) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
        } else {
            // Left as it was: the same kind of thing, the same node.
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_FALSE(QFileInfo(map + ".tmp").exists() || QFileInfo(map + ".tmp").isSymLink());
    }
}
