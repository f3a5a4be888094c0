#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Capture2Views/ApplicationMetadata.h"
#include "QTRVideo2/Capture2/WindowPicking/PickerRefreshObservable.h"
#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerController.h"
#include "QTRVideo2/Highlighter/Highlighter.h"

namespace qtr {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// ---- fixtures ----

SCRunningApplication app(const std::string& id, const std::string& name) { return {id, name, 0}; }

SCWindow window(std::uint32_t id, std::optional<std::string> title, platform::CaptureRect frame,
                std::optional<SCRunningApplication> owner) {
    SCWindow w;
    w.windowID = id;
    w.title = std::move(title);
    w.frame = frame;
    w.isOnScreen = true;
    w.owningApplication = std::move(owner);
    return w;
}

SCDisplay display(std::uint32_t id, platform::CaptureRect frame) {
    SCDisplay d;
    d.displayID = id;
    d.name = "D" + std::to_string(id);
    d.frame = frame;
    return d;
}

platform::CaptureSampleRef sample(int w = 16, int h = 9) {
    auto s = std::make_shared<platform::CaptureSample>();
    s->pixels = platform::PixelBuffer::create(w, h);
    s->presentationTime = platform::MediaTime::hostNow();
    namespace key = platform::FrameInfoKey;
    s->frameInfo[key::status] = static_cast<std::int64_t>(platform::CaptureFrameStatus::complete);
    s->frameInfo[key::contentRect] = platform::SampleRect{0, 0, double(w), double(h)};
    s->frameInfo[key::contentScale] = 1.0;
    s->frameInfo[key::scaleFactor] = 1.0;
    return s;
}

// Captures that record what happens to them and deliver samples when a test asks. What a
// capture saw is kept by the fakes, not by the capture: a candidate lets its capture go on
// the picker queue after stopping it, and a test still reads the record (and delivers a
// late frame through the handler it was given) after that.
struct FakeCaptures {
    struct Seen {
        PickerContentFilter filter;
        PickerCapture::SampleHandler handler;
        std::atomic<int> starts{0}, stops{0};
    };
    struct Capture final : PickerCapture {
        FakeCaptures* owner;
        std::shared_ptr<Seen> seen;
        Capture(FakeCaptures* o, std::shared_ptr<Seen> s) : owner(o), seen(std::move(s)) {}
        void start() override {
            ++seen->starts;
            if (owner->failStarts) throw std::runtime_error("no such window");
        }
        void stop() override { ++seen->stops; }
        std::string description() const override { return "fake"; }
    };
    std::mutex mutex;
    std::vector<std::shared_ptr<Seen>> made;
    std::atomic<bool> failStarts{false};

    PickerCaptureFactory factory() {
        return [this](const PickerContentFilter& f, const ThumbnailConfiguration&, PickerCapture::SampleHandler h) {
            auto seen = std::make_shared<Seen>();
            seen->filter = f;
            seen->handler = std::move(h);
            std::lock_guard lock(mutex);
            made.push_back(seen);
            return std::make_unique<Capture>(this, std::move(seen));
        };
    }
    int count() {
        std::lock_guard lock(mutex);
        return static_cast<int>(made.size());
    }
};

class Picker : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::ensureApplication();
        StreamForPickable::setCaptureFactory(captures.factory());
        PickerWindowCaptureSystem::setWindowLister([this] {
            std::lock_guard lock(windowsMutex);
            if (listingFails) throw platform::ScreenCaptureError(platform::ScreenCaptureError::Kind::connectionLost, "gone");
            return windows;
        });
    }
    void TearDown() override {
        StreamForPickable::waitForPickerQueue();
        QCoreApplication::processEvents();
        StreamForPickable::setCaptureFactory(nullptr);
        PickerWindowCaptureSystem::setWindowLister(nullptr);
        SCKitPickerController::setScreensReader(nullptr);
        SCKitPickerController::setDisplaysReader(nullptr);
    }
    void setWindows(std::vector<SCWindow> w) {
        std::lock_guard lock(windowsMutex);
        windows = std::move(w);
    }
    static void settle() {
        StreamForPickable::waitForPickerQueue();
        QCoreApplication::processEvents();
    }

    FakeCaptures captures;
    std::mutex windowsMutex;
    std::vector<SCWindow> windows;
    bool listingFails = false;
};

// ---- pacing ----

TEST(PickerRefresh, PacesRefreshesAndHoldsThemWhileBusy) {
    auto clock = std::make_shared<rx::VirtualTimeScheduler>();
    PickerRefreshObservable pacer(clock);
    std::vector<std::int64_t> increments;  // virtual time (ms) of each increment
    auto sub = pacer.refreshCounterPublisher().sink([&](const std::int64_t& v) {
        if (v > 0) increments.push_back(clock->now() / 1'000'000);
    });
    clock->advance(499ms);
    EXPECT_TRUE(increments.empty());
    clock->advance(1ms);  // the first tick
    ASSERT_EQ(increments, std::vector<std::int64_t>{500});
    for (int i = 0; i < 40; ++i) pacer.syncSometimePlease();  // a burst changes nothing
    clock->advance(10s);
    ASSERT_GE(increments.size(), 5u);
    for (std::size_t i = 1; i < increments.size(); ++i) EXPECT_GE(increments[i] - increments[i - 1], 2000);

    // Busy: ticks and requests are dropped, none piles up.
    pacer.setBusy(true);
    clock->advance(2001ms);  // let an armed refresh go
    const auto whileBusy = increments.size();
    for (int i = 0; i < 5; ++i) pacer.syncSometimePlease();
    clock->advance(10s);
    EXPECT_EQ(increments.size(), whileBusy);
    pacer.setBusy(false);  // alone leads to a refresh, without a tick
    clock->runPending();
    EXPECT_EQ(increments.size(), whileBusy + 1);

    pacer.stop();
    const auto stopped = pacer.refreshCounter();
    pacer.setBusy(false);
    pacer.syncSometimePlease();
    clock->advance(10s);
    EXPECT_EQ(pacer.refreshCounter(), stopped);
}

// ---- candidates ----

TEST(PickerCandidates, NamesMatchesAndResults) {
    const auto a = app("org.example.Viewer", "Viewer");
    StreamForWindow titled(PickerContentFilter{}, window(7, "Report (final).pdf", {0, 0, 100, 100}, a));
    StreamForWindow untitled(PickerContentFilter{}, window(8, std::nullopt, {0, 0, 100, 100}, a));
    StreamForWindow orphan(PickerContentFilter{}, window(9, "Lonely", {0, 0, 100, 100}, std::nullopt));
    StreamForApplication application(PickerContentFilter{}, app("org.example.Écran", "Écran"), {});

    EXPECT_EQ(titled.uniqueID(), "Viewer-7");
    EXPECT_EQ(titled.description(), "Viewer - Report (final).pdf");
    EXPECT_EQ(untitled.description(), "Viewer - Unknown");
    EXPECT_EQ(orphan.uniqueID(), "Unknown-9");
    EXPECT_FALSE(orphan.applicationName());
    EXPECT_EQ(application.uniqueID(), "org.example.Écran");

    struct Case {
        const StreamForPickable* candidate;
        std::string term;
        bool matches;
    };
    for (const auto& c : std::vector<Case>{{&titled, "", true},        {&titled, "REPORT", true},
                                           {&titled, "(final)", true}, {&titled, "rep.rt", false},
                                           {&titled, "view", true},    {&untitled, "viewer", true},
                                           {&untitled, "unknown", false}, {&orphan, "lonely", true},
                                           {&orphan, "unknown", false}, {&application, "écran", true},
                                           {&application, "É", true},  {&application, ".*", false}})
        EXPECT_EQ(c.candidate->matchesSearchTerm(c.term), c.matches) << c.candidate->description() << " / " << c.term;

    EXPECT_EQ(untitled.makePickerResult(),
              (PickerResult{ScreenCaptureKind::singleWindow, {8}, {""}, {"org.example.Viewer"}}));
    EXPECT_EQ(orphan.makePickerResult(), (PickerResult{ScreenCaptureKind::singleWindow, {9}, {"Lonely"}, {""}}));
    EXPECT_EQ(application.makePickerResult(), (PickerResult{ScreenCaptureKind::applications, {}, {}, {"org.example.Écran"}}));
}

TEST(PickerCandidates, ThumbnailsKeepTheirAspect) {
    struct Case {
        Size source;
        std::pair<int, int> size;
    };
    for (const auto& c : std::vector<Case>{{{1920, 1080}, {640, 360}},
                                           {{1280, 800}, {576, 360}},
                                           {{400, 1000}, {144, 360}},
                                           {{100, 50}, {640, 320}},
                                           {{5000, 1}, {640, 1}},
                                           {{0, 0}, {640, 360}},
                                           {{NAN, 10}, {640, 360}}})
        EXPECT_EQ(fittedThumbnailSize(c.source, 640, 360), c.size) << c.source.width << "x" << c.source.height;
}

TEST_F(Picker, CandidateListsFollowTheWindows) {
    const auto viewer = app("org.example.Viewer", "Viewer"), term = app("org.example.Term", "Term"),
               nameless = app("", ""), far = app("org.example.Far", "Far");
    setWindows({window(1, "Half on", {-50, 10, 100, 100}, viewer), window(2, "Second", {200, 200, 10, 10}, viewer),
                window(3, std::nullopt, {10, 10, 10, 10}, term), window(4, "No app", {10, 10, 10, 10}, std::nullopt),
                window(5, "Nameless", {10, 10, 10, 10}, nameless), window(6, "Elsewhere", {2000, 0, 100, 100}, far)});
    PickerWindowCaptureSystem system;
    auto apps = system.initPickerForApplications(display(1, {0, 0, 1280, 800}));
    std::vector<std::string> ids;
    for (auto& a : apps) ids.push_back(a->uniqueID());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Term", "org.example.Viewer"}));

    auto wins = system.initPickerForSingleWindow();
    std::vector<std::uint32_t> windowIDs;
    for (auto& w : wins) windowIDs.push_back(w->window().windowID);
    EXPECT_EQ(windowIDs, (std::vector<std::uint32_t>{1, 2, 3, 6}));  // listing order, named applications only

    system.setExcludedWindowIDs({2});
    EXPECT_EQ(system.initPickerForSingleWindow().size(), 3u);

    listingFails = true;
    EXPECT_THROW(system.initPickerForSingleWindow(), platform::ScreenCaptureError);
}

TEST_F(Picker, CaptureLifecycleAndLateFrames) {
    auto candidate = std::make_shared<StreamForWindow>(PickerContentFilter{}, window(1, "A", {0, 0, 10, 10}, app("a", "A")));
    std::vector<std::optional<std::string>> errors;
    candidate->startThumbnailCapture([&](std::optional<std::string> e) { errors.push_back(e); });
    candidate->startThumbnailCapture([&](std::optional<std::string> e) { errors.push_back(e); });
    settle();
    ASSERT_EQ(captures.count(), 1);  // the second start finds the capture in place
    auto first = captures.made[0];
    EXPECT_EQ(first->starts.load(), 2);
    EXPECT_EQ(errors.size(), 2u);

    first->handler(sample());
    ASSERT_TRUE(QTest::qWaitFor([&] { return candidate->framesShown() == 1; }, 10000));
    EXPECT_TRUE(candidate->frame().has_value());

    candidate->cleanupStreamAndStop();
    candidate->cleanupStreamAndStop();
    settle();
    EXPECT_EQ(first->stops.load(), 1);
    EXPECT_FALSE(candidate->hasStream());
    first->handler(sample());  // unregistered: dropped
    settle();
    EXPECT_EQ(candidate->framesShown(), 1u);
    EXPECT_TRUE(candidate->frame().has_value());  // the last frame stays

    captures.failStarts = true;
    candidate->startThumbnailCapture([&](std::optional<std::string> e) { errors.push_back(e); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.size() == 3; }, 10000));
    EXPECT_EQ(errors.back(), std::optional<std::string>("no such window"));
    ASSERT_EQ(captures.count(), 2);  // a new capture after the clean-up
    auto second = captures.made[1];
    candidate.reset();  // a candidate that goes stops its capture
    settle();
    EXPECT_EQ(second->stops.load(), 1);
}

// ---- the view ----

struct ViewHarness {
    std::vector<PickerResult> results;
    std::vector<std::shared_ptr<StreamForPickable>> answer;
    int provided = 0;
    bool fail = false;
    std::unique_ptr<SCKitPickerView2> view;
    ViewHarness(ScreenCaptureKind kind, std::shared_ptr<rx::Scheduler> clock) {
        view = std::make_unique<SCKitPickerView2>(
            kind, [this](const PickerResult& r) { results.push_back(r); },
            [this]() -> SCKitPickerView2::Candidates {
                ++provided;
                if (fail) throw std::runtime_error("listing failed");
                return answer;
            },
            nullptr, clock);
        view->resize(900, 700);
    }
};

std::shared_ptr<StreamForPickable> windowCandidate(std::uint32_t id, const std::string& title) {
    return std::make_shared<StreamForWindow>(PickerContentFilter{}, window(id, title, {0, 0, 100, 100}, app("a", "App")));
}
std::shared_ptr<StreamForPickable> appCandidate(const std::string& id) {
    return std::make_shared<StreamForApplication>(PickerContentFilter{}, app(id, id), std::vector<SCWindow>{});
}

TEST_F(Picker, ViewMergesByIdentityAndStartsOnlyVisibleCells) {
    auto clock = std::make_shared<rx::VirtualTimeScheduler>();
    ViewHarness h(ScreenCaptureKind::singleWindow, clock);
    h.answer = {windowCandidate(1, "One"), windowCandidate(2, "Two"), windowCandidate(1, "One again")};
    h.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->streams().size() == 2; }, 10000));
    auto held = h.view->streams();
    settle();
    EXPECT_EQ(captures.count(), 2);  // the repeated candidate is never started

    // A later answer repeating both plus a new one appends only the new one.
    auto again = windowCandidate(2, "Two");
    h.answer = {again, windowCandidate(3, "Three")};
    h.view->syncStreams();
    ASSERT_EQ(h.view->streams().size(), 3u);
    EXPECT_EQ(h.view->streams()[0], held[0]);
    EXPECT_EQ(h.view->streams()[1], held[1]);
    EXPECT_FALSE(again->hasStream());

    // A listing error keeps what is shown.
    h.fail = true;
    h.view->syncStreams();
    EXPECT_EQ(h.view->streams().size(), 3u);

    // Filtering out a cell cleans its capture up; clearing the search starts a new one.
    h.view->setSearchText("three");
    EXPECT_EQ(h.view->filteredStreams().size(), 1u);
    EXPECT_FALSE(held[0]->hasStream());
    EXPECT_EQ(h.view->visibleCells().size(), 1u);
    h.view->setSearchText("");
    EXPECT_TRUE(held[0]->hasStream());
    EXPECT_EQ(held[0]->streamsMade(), 2);

    // The view going away cleans every capture up.
    h.view->hide();
    for (const auto& s : h.view->streams()) EXPECT_FALSE(s->hasStream());
}

TEST_F(Picker, WindowPickerKeepsOneSelectedAndDoubleClickPicks) {
    auto clock = std::make_shared<rx::VirtualTimeScheduler>();
    ViewHarness h(ScreenCaptureKind::singleWindow, clock);
    h.answer = {windowCandidate(1, "One"), windowCandidate(2, "Two")};
    h.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->streams().size() == 2; }, 10000));
    auto one = h.view->streams()[0], two = h.view->streams()[1];
    EXPECT_FALSE(h.view->confirmButton()->isEnabled());
    h.view->confirmSelection();  // nothing selected: nothing happens
    EXPECT_TRUE(h.results.empty());

    h.view->handleSelectionOfStream(*one);
    h.view->handleSelectionOfStream(*two);
    EXPECT_FALSE(one->selected());
    EXPECT_TRUE(two->selected());
    h.view->handleSelectionOfStream(*two);  // tapping the selected window keeps it
    EXPECT_TRUE(two->selected());
    EXPECT_TRUE(h.view->confirmButton()->isEnabled());

    // A double click on the other window (click, then double click) picks it alone.
    auto* cell = h.view->cellFor(*one);
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseDClick(cell, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], one->makePickerResult());
    EXPECT_FALSE(two->selected());
}

TEST_F(Picker, ApplicationPickerTogglesAndListsInOrder) {
    auto clock = std::make_shared<rx::VirtualTimeScheduler>();
    ViewHarness h(ScreenCaptureKind::applications, clock);
    h.answer = {appCandidate("a"), appCandidate("b"), appCandidate("c")};
    h.view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view->streams().size() == 3; }, 10000));
    auto s = h.view->streams();
    EXPECT_EQ(h.view->makePickResultFromSelected(), (PickerResult{ScreenCaptureKind::applications, {}, {}, {}}));
    h.view->handleSelectionOfStream(*s[2]);
    h.view->handleSelectionOfStream(*s[0]);
    h.view->handleSelectionOfStream(*s[1]);
    h.view->handleSelectionOfStream(*s[1]);  // toggles off
    h.view->setSearchText("c");              // hidden by the search, still selected
    h.view->confirmSelection();
    ASSERT_EQ(h.results.size(), 1u);
    EXPECT_EQ(h.results[0], (PickerResult{ScreenCaptureKind::applications, {}, {}, {"a", "c"}}));
    // A double click toggles the clicked application before confirming.
    h.view->confirmSelection(s[0]);
    EXPECT_EQ(h.results.back().applicationIds, std::vector<std::string>{"c"});
}

// ---- the controller ----

struct NoHighlightWindow final : HighlightWindow {
    void showWithFrame(const Rect&) override {}
    void close() override {}
    bool isVisible() const override { return false; }
};

class PickerController : public Picker {
protected:
    void SetUp() override {
        Picker::SetUp();
        highlighter = Highlighter::make([](const HighlighterOwner&) { return std::make_unique<NoHighlightWindow>(); },
                                        [this] { return screens; });
        Highlighter::setSingleton(highlighter);
        SCKitPickerController::setScreensReader([this] { return screens; });
        SCKitPickerController::setDisplaysReader([] {
            return std::vector<SCDisplay>{display(1, {0, 0, 1280, 800}), display(2, {1280, 0, 1280, 800})};
        });
        file = fs::temp_directory_path() / ("picker-defaults-" + std::to_string(::getpid()) + ".json");
        defaults = std::make_unique<UserDefaults>(file);
        setWindows({window(11, "Editor", {10, 10, 300, 200}, app("org.example.Editor", "Editor"))});
    }
    void TearDown() override {
        Highlighter::setSingleton(nullptr);
        defaults.reset();
        fs::remove(file);
        Picker::TearDown();
    }
    static Screen screen(std::uint32_t id, double x) { return Screen(id, "Screen " + std::to_string(id), Rect(x, 0, 1280, 800), 1, 0, 0, 0, 0); }

    std::shared_ptr<Highlighter> highlighter;
    std::vector<Screen> screens{screen(1, 0)};
    fs::path file;
    std::unique_ptr<UserDefaults> defaults;
};

TEST_F(PickerController, KindsWithoutPickerAndUnknownDisplaysShowNothing) {
    screens = {screen(1, 0), screen(2, 1280)};
    for (auto kind : {ScreenCaptureKind::entireScreen, ScreenCaptureKind::cropRectOnScreen}) {
        auto controller = std::make_shared<SCKitPickerController>(defaults.get());
        try {
            controller->showApplicationPicker(kind, screens[0], [](const PickerResult&) { FAIL(); });
            FAIL() << "no error";
        } catch (const SCKitPickerController::PickerError& e) {
            EXPECT_EQ(e.kind, kind);
        }
        EXPECT_EQ(controller->window(), nullptr);
        EXPECT_TRUE(highlighter->areas().empty());  // the outline goes with the failed show
    }
    auto controller = std::make_shared<SCKitPickerController>(defaults.get());
    EXPECT_THROW(controller->showApplicationPicker(ScreenCaptureKind::applications, screen(9, 0), {}), CaptureError);
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_TRUE(highlighter->areas().empty());
}

TEST_F(PickerController, CloseWithoutPickAndPickOnce) {
    int calls = 0;
    auto controller = std::make_shared<SCKitPickerController>(defaults.get());
    controller->showSingleWindowPicker([&](const PickerResult&) { ++calls; });
    auto* window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Pick Window to Capture");
    EXPECT_GE(window->minimumWidth(), 800);
    EXPECT_GE(window->minimumHeight(), 600);
    window->close();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(calls, 0);

    std::vector<bool> windowGoneAtCompletion;
    controller = std::make_shared<SCKitPickerController>(defaults.get());
    controller->showSingleWindowPicker([&](const PickerResult& r) {
        ++calls;
        windowGoneAtCompletion.push_back(controller->window() == nullptr);
        EXPECT_EQ(r.windowIds, std::vector<std::uint32_t>{11});
    });
    auto* view = controller->window()->pickerView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->streams().size() == 1; }, 10000));
    view->handleSelectionOfStream(*view->streams()[0]);
    view->confirmSelection();
    view = nullptr;  // the window and its view go once closed
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(windowGoneAtCompletion, std::vector<bool>{true});
}

// Escape cancels either picker as its close button does, from the search field too.
TEST_F(PickerController, EscapeClosesWithoutPick) {
    for (auto kind : {ScreenCaptureKind::singleWindow, ScreenCaptureKind::applications}) {
        int calls = 0;
        auto controller = std::make_shared<SCKitPickerController>(defaults.get());
        if (kind == ScreenCaptureKind::singleWindow) controller->showSingleWindowPicker([&](const PickerResult&) { ++calls; });
        else controller->showApplicationPicker(kind, screens[0], [&](const PickerResult&) { ++calls; });
        auto* window = controller->window();
        ASSERT_NE(window, nullptr);
        QSignalSpy closing(window, &PickerNSWindow::closing);
        auto* search = window->findChild<QLineEdit*>();
        ASSERT_NE(search, nullptr);
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_EQ(closing.count(), 1) << "kind " << int(kind);
        EXPECT_EQ(controller->window(), nullptr);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(PickerController, OutlinesTheDisplayOnlyWithSeveralScreens) {
    auto controller = std::make_shared<SCKitPickerController>(defaults.get());
    controller->showApplicationPicker(ScreenCaptureKind::applications, screens[0], {});
    EXPECT_EQ(controller->window()->windowTitle(), "Pick Application(s) to Capture");
    EXPECT_TRUE(highlighter->areas().empty());
    EXPECT_EQ(uitest::tryFind(controller->window(), "Display bar"), nullptr);
    controller->window()->close();

    screens = {screen(1, 0), screen(2, 1280)};
    controller = std::make_shared<SCKitPickerController>(defaults.get());
    controller->showApplicationPicker(ScreenCaptureKind::applications, screens[1], {});
    ASSERT_EQ(highlighter->areas().size(), 1u);
    auto area = controller->highlightedArea();
    EXPECT_EQ(area->thickness(), 10);
    EXPECT_EQ(area->quad1Rect(), screens[1].frame());
    auto* button = uitest::find<QPushButton>(controller->window(), "Display outline");
    EXPECT_EQ(button->text(), "Screen 2");
    button->click();
    EXPECT_EQ(area->opacity(), 0);
    button->click();
    EXPECT_EQ(area->opacity(), 1);
    controller->window()->close();  // the outline goes with the window
    EXPECT_TRUE(highlighter->areas().empty());
    EXPECT_EQ(controller->highlightedArea(), nullptr);
}

// ---- metadata ----

TEST(ApplicationMetadataTest, FromDesktopEntriesAndRows) {
    uitest::ensureApplication();
    const fs::path data = fs::temp_directory_path() / ("picker-xdg-" + std::to_string(::getpid()));
    fs::create_directories(data / "applications");
    fs::create_directories(data / "icons/hicolor/32x32/apps");
    std::ofstream(data / "applications/org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nIcon=org.example.Viewer\nExec=viewer\n";
    std::ofstream(data / "applications/org.example.Plain.desktop") << "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n";
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    icon.save(QString::fromStdString((data / "icons/hicolor/32x32/apps/org.example.Viewer.png").string()));
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME"), oldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.string()));
    qputenv("XDG_DATA_DIRS", "/nonexistent");

    auto viewer = ApplicationMetadata::from(std::string("org.example.Viewer"));
    EXPECT_EQ(viewer.name, std::optional<std::string>("Viewer"));
    EXPECT_TRUE(viewer.icon.has_value());
    auto plain = ApplicationMetadata::from(std::string("org.example.Plain"));
    EXPECT_EQ(plain.name, std::optional<std::string>("Plain"));
    EXPECT_FALSE(plain.icon.has_value());
    auto missing = ApplicationMetadata::from(std::string("org.example.Gone"));
    EXPECT_FALSE(missing.name);
    EXPECT_FALSE(missing.icon);
    auto none = ApplicationMetadata::from(std::nullopt);
    EXPECT_EQ(none.bundleID, "");
    EXPECT_EQ(none.name, std::optional<std::string>(""));
    EXPECT_EQ(ApplicationMetadata::from(std::string("")), none);
    auto withoutIcon = viewer;
    withoutIcon.icon.reset();
    EXPECT_FALSE(withoutIcon == viewer);
    EXPECT_FALSE(ApplicationMetadata::from(std::string("../../etc/passwd")).name);

    EXPECT_EQ(ApplicationAndTitleView(missing, Qt::AlignLeft).nameText(), "Unknown App org.example.Gone");
    EXPECT_FALSE(ApplicationAndTitleView(missing, Qt::AlignLeft).showsIcon());
    EXPECT_EQ(ApplicationAndTitleView(none, Qt::AlignLeft).nameText(), "");
    EXPECT_TRUE(ApplicationAndTitleView(viewer, Qt::AlignLeft).showsIcon());
    struct Row {
        ApplicationMetadata meta;
        std::optional<std::string> title;
        std::optional<QString> second;
    };
    for (const auto& r : std::vector<Row>{{viewer, "Viewer", std::nullopt},
                                          {viewer, std::nullopt, QString("Unknown")},
                                          {viewer, "Notes.txt", QString("Notes.txt")},
                                          {missing, std::nullopt, std::nullopt},
                                          {missing, "Title", QString("Title")}})
        EXPECT_EQ(ApplicationWindowAndTitleView(r.meta, r.title, Qt::AlignLeft).titleText(), r.second);

    // In a row narrower than its texts both lines end elided within the row, their
    // tooltips whole; a row wide enough shows them whole.
    const ApplicationMetadata longName = ApplicationMetadata::from(std::string("org.example.AVeryLongApplicationIdentifier"));
    for (const int width : {120, 600}) {
        SCOPED_TRACE(width);
        ApplicationWindowAndTitleView row(longName, "A window title longer than the row is wide", Qt::AlignLeft);
        row.resize(width, row.sizeHint().height());
        row.show();
        QCoreApplication::processEvents();
        for (auto* line : row.findChildren<QLabel*>()) {
            if (line->text().isEmpty() || !line->pixmap().isNull()) continue;
            EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->width()) << line->text().toStdString();
            EXPECT_LE(line->x() + line->width(), row.width());
            EXPECT_TRUE(line->toolTip() == "Unknown App org.example.AVeryLongApplicationIdentifier" ||
                        line->toolTip() == "A window title longer than the row is wide")
                << line->toolTip().toStdString();
            EXPECT_EQ(line->text() == line->toolTip(), width == 600) << line->text().toStdString();
        }
    }
    EXPECT_EQ(ApplicationWindowAndTitleView(longName, std::nullopt, Qt::AlignLeft).nameText(),
              "Unknown App org.example.AVeryLongApplicationIdentifier");

    const std::vector<std::optional<std::string>> keys = {"a", std::nullopt, "b", "a"};
    std::vector<int> indices = {0, 1, 2, 3};
    EXPECT_EQ(unique(indices, [&](int i) { return keys[i]; }), (std::vector<int>{0, 2}));

    qputenv("XDG_DATA_HOME", oldHome);
    qputenv("XDG_DATA_DIRS", oldDirs);
    fs::remove_all(data);
}

}  // namespace
}  // namespace qtr
