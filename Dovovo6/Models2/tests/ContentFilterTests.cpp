#include <unistd.h>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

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
