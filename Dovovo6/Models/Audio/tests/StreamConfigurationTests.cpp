#include <gtest/gtest.h>

#include "Dovovo6/Models/Audio/SCStream+Extensions.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "Dovovo6/Models/Specifications/LayerType.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "platform/screencapture/ScreenContent.h"

namespace dovovo {
namespace {

TEST(StreamConfiguration, SizeCursorAndDescription) {
    struct Row {
        qtr::Size size;
        std::optional<std::string> cursor;
        int width, height;
        bool shows;
        std::string description;
    } rows[] = {
        {{1920, 1080}, "true", 1920, 1080, true, "size: 1920.0x1080.0, showCursor: true"},
        {{1919.7, 1080.2}, "false", 1919, 1080, false, "size: 1919.7x1080.2, showCursor: false"},
        {{0, 0}, std::nullopt, 0, 0, false, "size: 0.0x0.0, showCursor: false"},
        {{640, 0}, "TRUE", 640, 0, false, "size: 640.0x0.0, showCursor: false"},
    };
    for (const auto& r : rows) {
        InputSpecificationState s(LayerType::image());
        s.setParameter("showCursor", r.cursor);
        const auto [configuration, description] = streamConfiguration(s, r.size);
        EXPECT_EQ(configuration.width, r.width);
        EXPECT_EQ(configuration.height, r.height);
        EXPECT_EQ(configuration.showsCursor, r.shows);
        EXPECT_EQ(configuration.queueDepth, qtr::platform::StreamConfiguration{}.queueDepth +
                                                static_cast<int>(qtr::MTLTextureToCMSampleBufferConverter::kLayerBuffersKept));
        EXPECT_EQ(description, r.description);
    }
    // Sizes no capture can have impose nothing instead of overflowing.
    const auto [huge, text] = streamConfiguration(InputSpecificationState(), qtr::Size{1e12, -5});
    EXPECT_EQ(huge.width, 0);
    EXPECT_EQ(huge.height, 0);
}

// Under the test X server.
TEST(StreamStart, SecondStartIsQuietAndAFailedStartIsNotPassedOn) {
    const auto content = qtr::platform::currentShareableContent();
    ASSERT_FALSE(content.displays.empty());
    qtr::platform::StreamConfiguration configuration;
    configuration.width = 64;
    configuration.height = 48;
    qtr::platform::DisplayStream stream(qtr::platform::CaptureFilter::display(content.displays.front().displayID),
                                        configuration);
    qtr::syncWait(startStreamIgnoringAlreadyStartedWarning(stream, *qtr::ActorFactory::processDefault()));
    EXPECT_TRUE(stream.isRunning());
    qtr::syncWait(startStreamIgnoringAlreadyStartedWarning(stream, *qtr::ActorFactory::processDefault()));
    EXPECT_TRUE(stream.isRunning());
    stream.stop();

    qtr::platform::DisplayStream missing(qtr::platform::CaptureFilter::display(0xFFFFFF), configuration);
    EXPECT_NO_THROW(qtr::syncWait(startStreamIgnoringAlreadyStartedWarning(missing, *qtr::ActorFactory::processDefault())));
    EXPECT_FALSE(missing.isRunning());
}

}  // namespace
}  // namespace dovovo
