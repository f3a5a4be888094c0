#include <unistd.h>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Extensions/QtScreenSource.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;
using namespace qtr::platform;

class Filters : public testing::ModelTest {
protected:
    ShareableContent content() const {
        ShareableContent c;
        c.displays = {CaptureDisplay{70, "OUT-70", {0, 0, 1920, 1080}, true}, CaptureDisplay{71, "DELL", {1920, 0, 1280, 1440}}};
        const CaptureApplication editor{"org.example.Editor", "Editor", 100};
        const CaptureApplication us{"dovovo6", "Dovovo6", static_cast<std::int32_t>(::getpid())};
        c.applications = {editor, us, {"org.example.Mail", "Mail", 101}};
        c.windows = {CaptureWindow{4194311, std::string("Notes draft.txt"), {10, 10, 800, 600}, 0, true, false, editor},
                     CaptureWindow{4194312, std::string("Dovovo6"), {0, 0, 400, 300}, 0, true, false, us}};
        return c;
    }
    ShareableContentSource source() const {
        return [this] { return content(); };
    }
};

TEST_F(Filters, SingleWindow) {
    auto s = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
    EXPECT_EQ(contentFilter(s, source()), ScreenContentFilter::emptyFilter());

    sckit::setSingleWindowInfo(s, {ScreenCaptureKind::singleWindow, {1}, {"Notes draft.txt"}, {"org.example.Editor"}});
    auto f = contentFilter(s, source());
    EXPECT_EQ(f.filter.kind, ContentFilter::Kind::desktopIndependentWindow);
    EXPECT_EQ(f.filter.window->windowID, 4194311u);
    EXPECT_EQ(f.estimatedSize, (qtr::Size{800, 600}));
    EXPECT_EQ(f.hashState.appIDs, std::vector<std::string>{"org.example.Editor"});
    EXPECT_EQ(f.hashState.windowIDs, std::vector<std::uint32_t>{4194311});

    sckit::setSingleWindowInfo(s, {ScreenCaptureKind::singleWindow, {1}, {"notes (renamed)"}, {"org.example.Editor"}});
    EXPECT_EQ(contentFilter(s, source()).filter.window->windowID, 4194311u);
    sckit::setPartialMatching(s, false);
    const auto gone = contentFilter(s, source());
    EXPECT_EQ(gone.filter.kind, ContentFilter::Kind::nothing);
    EXPECT_EQ(gone.description.rfind("Empty filter, cant find window matching pick: ", 0), 0u);
}

// A window chosen in the desktop's chooser is listed under an id of the recorder's own, with no
// application: the layer finds it by that id, and no window of an application by it.
TEST_F(Filters, AWindowChosenOnTheDesktopIsFoundByItsOwnId) {
    ShareableContent withChosen = content();
    withChosen.windows.push_back(CaptureWindow{0x62c4a06cu, std::string("Window chosen on the desktop"), {0, 0, 320, 200}, 0, true});
    const ShareableContentSource chosen = [withChosen] { return withChosen; };
    auto s = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
    sckit::setSingleWindowInfo(s, {ScreenCaptureKind::singleWindow, {0x62c4a06cu}, {"Window chosen on the desktop"}, {""}});
    const auto f = contentFilter(s, chosen);
    ASSERT_EQ(f.filter.kind, ContentFilter::Kind::desktopIndependentWindow);
    EXPECT_EQ(f.filter.window->windowID, 0x62c4a06cu);
    EXPECT_EQ(f.estimatedSize, (qtr::Size{320, 200}));

    // Another chosen window's id, or an application's window named by its id only: nothing.
    sckit::setSingleWindowInfo(s, {ScreenCaptureKind::singleWindow, {0x62c4a06du}, {"Window chosen on the desktop"}, {""}});
    EXPECT_EQ(contentFilter(s, chosen).filter.kind, ContentFilter::Kind::nothing);
    sckit::setSingleWindowInfo(s, {ScreenCaptureKind::singleWindow, {4194311}, {"Window chosen on the desktop"}, {""}});
    EXPECT_EQ(contentFilter(s, chosen).filter.kind, ContentFilter::Kind::nothing);
}

TEST_F(Filters, DisplayAndApplications) {
    const auto screens = qtr::Screen::screens();
    auto whole = sckit::makeCaptureState(screens[1], ScreenCaptureKind::entireScreen);
    auto f = contentFilter(whole, source());
    EXPECT_EQ(f.filter.kind, ContentFilter::Kind::displayExcludingApplications);
    EXPECT_EQ(f.filter.display->displayID, 71u);
    ASSERT_EQ(f.filter.applications.size(), 1u);
    EXPECT_EQ(f.filter.applications[0].applicationID, "dovovo6");
    EXPECT_EQ(f.description, "Whole display: DELL U2720Q excluding our own app");

    auto apps = sckit::makeCaptureState(screens[0], ScreenCaptureKind::applications);
    sckit::addAppID(apps, "org.example.Mail");
    sckit::addAppID(apps, "org.example.NotRunning");
    f = contentFilter(apps, source());
    EXPECT_EQ(f.filter.kind, ContentFilter::Kind::displayIncludingApplications);
    EXPECT_EQ(f.hashState.appIDs, std::vector<std::string>{"org.example.Mail"});
    EXPECT_EQ(f.description, "Apps on screen: OUT-70, org.example.Mail,org.example.NotRunning");

    this->screens->setDisplays({testing::display(70, {0, 0, 1920, 1080}, 444, true)});
    try {
        contentFilter(whole, source());
        ADD_FAILURE() << "built a filter for an unplugged display";
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(e.kind(), ConfigurationError::Kind::cannotFindScreen);
    }
    try {
        contentFilter(InputSpecificationState(LayerType::avfDevice("cam")), source());
        ADD_FAILURE() << "built a filter for a device layer";
    } catch (const ConfigurationError& e) {
        EXPECT_EQ(e.kind(), ConfigurationError::Kind::cannotReturnFilterForType);
    }
}

// The compositor's monitors as the application's screens give them (place in logical
// pixels, size times the scale) are the screen list and the shareable content's displays
// under one id each, so a display layer finds its monitor and captures it at its pixel size.
TEST_F(Filters, CompositorMonitorsReadFromTheApplicationsScreensAreDisplays) {
    struct Case {
        qtr::QtScreenReading reading;
        X11Rect bounds;
    };
    const Case cases[] = {
        {{"Meta-0", 0, 0, 1280, 720, 1.0, 340, 190, true}, {0, 0, 1280, 720}},
        {{"DP-1", 1280, 0, 1280, 720, 2.0, 600, 340, false}, {1280, 0, 2560, 1440}},
        {{"HDMI-A-1", 0, 720, 1280, 720, 1.5, 0, 0, false}, {0, 720, 1920, 1080}},
    };
    std::vector<DisplayRecord> records;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading.name);
        const auto record = qtr::displayRecordOf(c.reading);
        EXPECT_EQ(record.bounds, c.bounds);
        EXPECT_EQ(record.outputName, c.reading.name);
        EXPECT_EQ(record.primary, c.reading.primary);
        EXPECT_EQ(record.widthMillimetres, static_cast<std::uint32_t>(c.reading.widthMillimetres));
        // Never an X server's output or monitor id, and the same monitor the same id next time.
        EXPECT_NE(record.displayID & 0x80000000u, 0u);
        EXPECT_EQ(qtr::displayRecordOf(c.reading).displayID, record.displayID);
        for (const auto& other : records) EXPECT_NE(other.displayID, record.displayID);
        records.push_back(record);
    }
    screens->setDisplays(records);
    const auto displays = captureDisplaysOf(records);
    const auto listed = qtr::Screen::screens();
    ASSERT_EQ(listed.size(), 3u);
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_TRUE(displays[0].isMain);
    EXPECT_FALSE(displays[1].isMain);
    const auto state = sckit::makeCaptureState(listed[1], ScreenCaptureKind::entireScreen);
    const auto f = contentFilter(state, [&] {
        ShareableContent c;
        c.displays = displays;
        return c;
    });
    ASSERT_TRUE(f.filter.display.has_value());
    EXPECT_EQ(f.filter.display->displayID, records[1].displayID);
    EXPECT_EQ(f.filter.display->frame.width, 2560);
    EXPECT_EQ(f.filter.display->frame.height, 1440);
    EXPECT_EQ(f.filter.display->name, "DP-1");
}

TEST_F(Filters, CaptureLayerNames) {
    const auto screens = qtr::Screen::screens();
    auto window = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
    EXPECT_EQ(captureLayerName(window, source()), std::nullopt);
    sckit::setSingleWindowInfo(window, {ScreenCaptureKind::singleWindow, {4194311}, {"Notes"}, {"org.example.Editor"}});
    EXPECT_EQ(captureLayerName(window, source()), "Editor");
    sckit::setSingleWindowInfo(window, {ScreenCaptureKind::singleWindow, {999}, {"Closed notes"}, {"org.example.Editor"}});
    EXPECT_EQ(captureLayerName(window, source()), "Closed notes");
    const ShareableContentSource failing = []() -> ShareableContent { throw std::runtime_error("no server"); };
    EXPECT_EQ(captureLayerName(window, failing), "Closed notes");

    auto apps = sckit::makeCaptureState(ScreenCaptureKind::applications);
    EXPECT_EQ(captureLayerName(apps, source()), std::nullopt);
    for (const char* id : {"org.example.Mail", "org.example.Gone", "org.example.Editor"}) sckit::addAppID(apps, id);
    EXPECT_EQ(captureLayerName(apps, source()), "Mail + 1 other");

    EXPECT_EQ(captureLayerName(sckit::makeCaptureState(screens[1], ScreenCaptureKind::entireScreen), source()), "DELL U2720Q");
    auto area = sckit::makeCaptureState(screens[1], ScreenCaptureKind::cropRectOnScreen);
    EXPECT_EQ(captureLayerName(area, source()), "Rectangle on DELL U2720Q");
    this->screens->setDisplays({testing::display(70, {0, 0, 1920, 1080}, 444, true)});
    EXPECT_EQ(captureLayerName(area, source()), "Rectangle on screen");
    EXPECT_EQ(computeLayerName(InputSpecificationState(LayerType::keypress()), *deviceDirectory, source()),
              "Keypress Animation");
}

}  // namespace
}  // namespace dovovo
