// The temporary layer view on the offscreen platform: what reaches its layer, and when.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "QTRShared2/Extensions/tests/TestSupport.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/RenderedStreamHostView.h"
#include "QTRVideo2/Composition/Layers/Preview/Views/TemporaryLayerView.h"

using namespace qtr;

namespace {

CapturedFrame frameOf(int pixels) {
    return CapturedFrame(platform::PixelBuffer::create(pixels, pixels), Rect(0, 0, pixels, pixels), 1.0, 1.0, nullptr,
                         std::nullopt, std::nullopt);
}

void pump() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

class TemporaryLayerViewTest : public ::testing::Test {
protected:
    void SetUp() override { qtr::testing::ensureApp(); }
    rx::PassthroughSubject<std::optional<CapturedFrame>> frames;
};

TEST_F(TemporaryLayerViewTest, WithoutAPublisherTheLayerIsHostedButNeverFed) {
    TemporaryLayerView view("Unfed", std::nullopt);
    view.resize(200, 100);
    view.show();
    pump();
    EXPECT_EQ(view.renderLayer()->name(), "Unfed");
    EXPECT_EQ(view.host()->hostedLayer(), view.renderLayer());
    EXPECT_EQ(view.host()->size(), QSize(200, 100));
    view.updateLayer();
    EXPECT_EQ(view.framesShown(), 0);
}

TEST_F(TemporaryLayerViewTest, OnlyTheNewestFrameBeforeAnUpdateReachesTheLayer) {
    TemporaryLayerView view("Fed", frames.publisher());
    auto first = frameOf(4), second = frameOf(5), third = frameOf(6);
    frames.send(first);
    frames.send(second);
    frames.send(third);
    EXPECT_FALSE(view.lastFrame());  // kept on the main queue's next turn
    pump();
    EXPECT_EQ(view.framesShown(), 1);
    ASSERT_TRUE(view.lastFrame());
    EXPECT_EQ(view.lastFrame()->surface, third.surface);
    // An absent value keeps what the layer shows.
    frames.send(std::nullopt);
    pump();
    EXPECT_FALSE(view.lastFrame());
    EXPECT_EQ(view.framesShown(), 1);
}

TEST_F(TemporaryLayerViewTest, AfterDismantlingNothingIsKept) {
    TemporaryLayerView view("Gone", frames.publisher());
    frames.send(frameOf(4));
    view.dismantle();
    frames.send(frameOf(5));
    pump();
    EXPECT_FALSE(view.lastFrame());
    EXPECT_EQ(view.framesShown(), 0);
}

}  // namespace
