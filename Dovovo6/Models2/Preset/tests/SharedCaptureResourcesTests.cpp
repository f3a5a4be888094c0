#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

using testing::makeLayer;

class SharedResourcesTest : public testing::ModelTest {
protected:
    InputSpecificationState screenState(std::size_t screen, ScreenCaptureKind kind) {
        return sckit::makeCaptureState(qtr::Screen::screens()[screen], kind);
    }
    InputSpecificationState device(const std::string& id) { return InputSpecificationState(LayerType::avfDevice(id)); }
    // The name each layer's mark points at ("" without a mark), front to back.
    static std::vector<std::string> marks(const Preset& p) {
        std::vector<std::string> result;
        for (const auto& l : p.layers)
            result.push_back(l.duplicatesExpensiveResource ? l.duplicatesExpensiveResource->duplicatesPresetLayerName : "");
        return result;
    }
};

TEST_F(SharedResourcesTest, TheBackMostUserOwnsTheResource) {
    setDevices({testing::camera("cam-1", "Camera One"), testing::camera("cam-2", "Camera Two"),
                testing::microphone("mic-1", "Mic")});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, InputSpecificationState>> layers;  // front to back
        std::vector<std::string> marks;
    } cases[] = {
        {"two whole-display layers on one display",
         {{"Front", screenState(0, ScreenCaptureKind::entireScreen)}, {"Back", screenState(0, ScreenCaptureKind::entireScreen)}},
         {"Back", ""}},
        {"three layers on one camera",
         {{"A", device("cam-1")}, {"B", device("cam-1")}, {"C", device("cam-1")}},
         {"C", "C", ""}},
        {"a whole display and an area of it",
         {{"Area", screenState(0, ScreenCaptureKind::cropRectOnScreen)}, {"Whole", screenState(0, ScreenCaptureKind::entireScreen)}},
         {"", ""}},
        {"two cameras", {{"A", device("cam-1")}, {"B", device("cam-2")}}, {"", ""}},
        {"audio-only devices are no exclusive resource", {{"A", device("mic-1")}, {"B", device("mic-1")}}, {"", ""}},
        {"different displays",
         {{"A", screenState(0, ScreenCaptureKind::entireScreen)}, {"B", screenState(1, ScreenCaptureKind::entireScreen)}},
         {"", ""}},
    };
    for (const auto& c : cases) {
        Preset p("Main");
        for (const auto& [name, state] : c.layers) p.layers.push_back(makeLayer(name, state));
        p.computeExpensiveResourceDescriptions(*deviceDirectory);
        EXPECT_EQ(marks(p), c.marks) << c.what;
    }
}

TEST_F(SharedResourcesTest, MarkTextNamesTheOwnerAndTheDisplay) {
    Preset p("Main");
    p.layers = {makeLayer("Copy", screenState(1, ScreenCaptureKind::entireScreen)),
                makeLayer("Original", screenState(1, ScreenCaptureKind::entireScreen))};
    p.computeExpensiveResourceDescriptions(*deviceDirectory);
    ASSERT_TRUE(p.layers[0].duplicatesExpensiveResource);
    EXPECT_EQ(p.layers[0].duplicatesExpensiveResource->description(),
              "This layer is duplicating the same content from: Original, DELL U2720Q");
    EXPECT_EQ(p.layers[0].duplicatesExpensiveResource->duplicatesPresetLayerID, p.layers[1].id);
}

TEST_F(SharedResourcesTest, RolesSwapWhenTheDuplicateMovesBehind) {
    Preset p("Main");
    p.layers = {makeLayer("A", screenState(0, ScreenCaptureKind::entireScreen)),
                makeLayer("B", screenState(0, ScreenCaptureKind::entireScreen))};
    p.regenerateZPositions();
    p.computeExpensiveResourceDescriptions(*deviceDirectory);
    EXPECT_EQ(marks(p), (std::vector<std::string>{"B", ""}));
    p.moveLayerToBack(p.layers[0]);
    p.computeExpensiveResourceDescriptions(*deviceDirectory);
    EXPECT_EQ(marks(p), (std::vector<std::string>{"A", ""}));
    EXPECT_EQ(p.layers[0].name, "B");
}

TEST_F(SharedResourcesTest, NoScreensNoLayersNoMarks) {
    Preset empty("Empty");
    empty.computeExpensiveResourceDescriptions(*deviceDirectory);
    EXPECT_TRUE(empty.layers.empty());

    Preset p("Main");
    p.layers = {makeLayer("A", screenState(0, ScreenCaptureKind::entireScreen)),
                makeLayer("B", screenState(0, ScreenCaptureKind::entireScreen))};
    removeAllScreens();
    p.computeExpensiveResourceDescriptions(*deviceDirectory);
    EXPECT_EQ(marks(p), (std::vector<std::string>{"", ""}));
}

}  // namespace
}  // namespace dovovo
