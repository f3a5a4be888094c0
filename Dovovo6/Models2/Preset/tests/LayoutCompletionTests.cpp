#include <gtest/gtest.h>

#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

using namespace layout_actions;

PresetLayer keypressLayer(double height, std::optional<std::string> fontSize) {
    InputSpecificationState s(LayerType::keypress());
    s.setParameter("textFontSize", fontSize);
    s.setParameter("textFontPaddingPercent", "0.3");
    return PresetLayer(QUuid::createUuid(), 0, "Keys", false, InputSpecification(std::move(s)),
                       qtr::ResponsiveLayerLayout3Transform(qtr::Size{800, height}));
}

class LayoutCompletionTest : public testing::ModelTest {};

TEST_F(LayoutCompletionTest, KeypressFontFollowsTheLaidOutHeight) {
    Preset p("Main");
    struct Case {
        double height;
        std::optional<std::string> stored;
        std::optional<std::int64_t> sent;
    } cases[] = {
        {200, "140", std::nullopt},  // 200 x (1 - 0.3) = 140: already right
        {200, "120", 140},
        {171.4, std::nullopt, 119},  // 119.98 truncates to 119, unlike the missing entry's 120
        {300, std::nullopt, 210},
    };
    for (const auto& c : cases) {
        const auto layer = keypressLayer(c.height, c.stored);
        const auto actions = p.layoutPerformed(layer, qtr::Size{1920, 1080});
        if (!c.sent) {
            EXPECT_TRUE(actions.empty()) << c.height;
            continue;
        }
        ASSERT_EQ(actions.size(), 1u) << c.height;
        EXPECT_EQ(actions[0], LayoutCompletionAction(UpdateFontSize{layer.id, *c.sent}));
    }
    // A missing size compared with 120: a layer whose fitted size is 120 sends nothing.
    EXPECT_TRUE(p.layoutPerformed(keypressLayer(120 / 0.7 + 0.01, std::nullopt), qtr::Size{1, 1}).empty());
    // Other layer types never send a font size.
    auto image = keypressLayer(200, "1");
    image.specification.setLayerType(LayerType::image(), connectedScreens(), *deviceDirectory);
    EXPECT_TRUE(p.layoutPerformed(image, qtr::Size{1, 1}).empty());
}

TEST_F(LayoutCompletionTest, OneShotCommandRunsOnlyAtItsSize) {
    Preset p("Main");
    auto target = PresetLayer(QUuid::createUuid(), 0, "Cam", false, InputSpecification(InputSpecificationState(LayerType::image())),
                              qtr::ResponsiveLayerLayout3Transform(qtr::Size{640, 480}));
    p.layers.push_back(target);
    p.executeOnLayerAfterLayoutComplete =
        ExecuteAfterLayoutComplete{target, qtr::Size{1920, 1080}, ExecuteAfterLayoutComplete::FitToCanvasSize{{1920, 1080}}};
    EXPECT_TRUE(p.layoutPerformed(target, qtr::Size{1920, 1079}).empty());
    const auto actions = p.layoutPerformed(target, qtr::Size{1920, 1080});
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], LayoutCompletionAction(FitToCanvasSize{target.id, {1920, 1080}}));
    EXPECT_EQ(actions[1], LayoutCompletionAction(ClearExecuteOnLayerCommand{}));

    qtr::ResponsiveLayerLayout3Transform stored(qtr::Size{320, 240}, 2.5, 2.5);
    p.executeOnLayerAfterLayoutComplete =
        ExecuteAfterLayoutComplete{target, qtr::Size{1280, 720}, ExecuteAfterLayoutComplete::RestoreTransform{stored}};
    const auto restore = p.layoutPerformed(target, qtr::Size{1280, 720});
    ASSERT_EQ(restore.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<UpdateTransform>(restore[0]));
    EXPECT_EQ(std::get<UpdateTransform>(restore[0]).transform, stored);
    EXPECT_EQ(std::get<UpdateTransform>(restore[0]).layerID, target.id);

    // A command whose layer has left the preset is still sent and cleared.
    p.layers.clear();
    EXPECT_EQ(p.layoutPerformed(target, qtr::Size{1280, 720}).size(), 2u);
}

TEST_F(LayoutCompletionTest, DisplayChangeRequestCarriesTheCanvasSize) {
    Preset p("Main");
    p.renderSettings.videoSettings.setTargetFrameSize(qtr::Size{1280, 720});
    auto layer = PresetLayer(QUuid::createUuid(), 0, "Screen", false, InputSpecification(), qtr::ResponsiveLayerLayout3Transform());
    const auto display = qtr::Screen::screens()[1];
    const auto request = p.changeLayerDisplay(layer, display);
    EXPECT_EQ(request.presetID, p.id);
    EXPECT_EQ(request.layerID, layer.id);
    EXPECT_EQ(request.display, display);
    EXPECT_TRUE(request.updateDisplayStack);
    EXPECT_EQ(request.rescaleCanvasSize, (qtr::Size{1280, 720}));
    EXPECT_EQ(request.undoActionName, "Set Screen");
    UndoToken token;
    token.userPayload = "before";
    const auto ops = request.pendingOperations(token);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].caseName(), "rescaleTransformToFitPrevious");
    EXPECT_EQ(std::get<PendingActionOperation::RescaleTransformToFitPrevious>(ops[0].value).renderCanvasSize,
              (qtr::Size{1280, 720}));
    const auto& end = std::get<PendingActionOperation::EndUndoToken>(ops[1].value);
    EXPECT_EQ(end.actionName, "Set Screen");
    EXPECT_EQ(end.token, token);
}

}  // namespace
}  // namespace dovovo
