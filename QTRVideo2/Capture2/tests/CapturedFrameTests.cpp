#include <gtest/gtest.h>

#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayerAcceptingText.h"
#include "platform/layertree/Layer.h"

using namespace qtr;
using platform::CaptureSample;
using platform::SampleRect;
namespace key = platform::FrameInfoKey;

namespace {

std::shared_ptr<CaptureSample> screenSample(int w, int h) {
    auto s = std::make_shared<CaptureSample>();
    s->pixels = platform::PixelBuffer::create(w, h);
    s->presentationTime = platform::MediaTime::hostNow();
    s->frameInfo[key::status] = std::int64_t{0};
    s->frameInfo[key::contentRect] = SampleRect{0, 0, double(w), double(h)};
    s->frameInfo[key::contentScale] = 1.0;
    s->frameInfo[key::scaleFactor] = 1.0;
    return s;
}

class TextLayer : public platform::Layer, public RenderedStreamLayerAcceptingText {
public:
    void setText(const std::string& t) override { received = t; }
    std::string received;
};

}  // namespace

TEST(FrameInfo, RetinaSurfaceFillingTheWholeSurface) {
    auto frame = CapturedFrame(platform::PixelBuffer::create(3024, 1964), Rect(0, 0, 1512, 982), 1, 2, nullptr,
                               std::nullopt, std::nullopt);
    EXPECT_EQ(frame.contentInfo.nativeSourceSize.rectInPoints, Rect(0, 0, 1512, 982));
    EXPECT_EQ(frame.sizeInPixels(), Size(3024, 1964));
    EXPECT_TRUE(frame.contentInfo.isClipRectEmpty());
    EXPECT_EQ(frame.contentInfo.normalizedContentRect(), Rect(0, 0, 1, 1));
}

TEST(FrameInfo, NormalisedClipIsTheSameAreaInEitherQuadrant) {
    struct Case {
        Rect clip;
        bool quad4;
    } cases[] = {{Rect(0, 100, 400, 300), true}, {Rect(0, 600, 400, 300), false}};
    for (const auto& c : cases) {
        FrameInfo info = FrameInfo::fromNativeSize(Size(400, 1000), c.clip, 1, 1);
        info.clipRect.isInQuadrant4 = c.quad4;
        const Rect n = info.normalizedContentRect();
        EXPECT_DOUBLE_EQ(n.origin.x, 0);
        EXPECT_DOUBLE_EQ(n.origin.y, 0.6);
        EXPECT_DOUBLE_EQ(n.size.width, 1);
        EXPECT_DOUBLE_EQ(n.size.height, 0.3);
        EXPECT_FALSE(info.isClipRectEmpty());
        EXPECT_EQ(info.sizeInPixels(), Size(400, 300));
    }
}

TEST(FrameInfo, JsonRoundTripAndMissingKey) {
    FrameInfo info = FrameInfo::fromNativeSize(Size(640, 480), Rect(10, 20, 300, 200), 0.5, 2);
    auto json = info.toJson();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"nativeSourceSize", "clipRect", "contentScale"}));
    EXPECT_EQ(FrameInfo::fromJson(json), info);
    EXPECT_EQ(std::hash<FrameInfo>{}(FrameInfo::fromJson(json)), std::hash<FrameInfo>{}(info));
    json["extra"] = 1;
    EXPECT_EQ(FrameInfo::fromJson(json), info);
    json.erase("contentScale");
    EXPECT_THROW(FrameInfo::fromJson(json), layout::JsonReadError);
    EXPECT_THROW(FrameInfo::fromJson(layout::Json::array()), layout::JsonReadError);
}

TEST(CapturedFrame, EmptyAndTextFramesOnLayers) {
    CapturedFrame empty;
    EXPECT_EQ(empty.contentInfo.normalizedContentRect(), Rect(0, 0, 1, 1));
    EXPECT_EQ(empty.sizeInPixels(), Rect::infinite().size);
    auto base = std::make_shared<TextLayer>();
    auto content = platform::Layer::make();
    content->setContents(platform::PixelBuffer::create(2, 2));
    empty.setLayerContents(*base, *content, false);
    EXPECT_EQ(content->contents().index(), 0u);

    CapturedFrame text("hello");
    auto picture = platform::PixelBuffer::create(2, 2);
    content->setContents(picture);
    text.setLayerContents(*base, *content, true);
    EXPECT_EQ(base->received, "hello");
    EXPECT_EQ(std::get<platform::PixelBufferRef>(content->contents()), picture) << "content layer left as it was";
    auto plain = platform::Layer::make();
    text.setLayerContents(*plain, *content, false);
    EXPECT_EQ(content->contents().index(), 0u);

    auto device = CapturedFrame::fromAVFSampleBuffer(screenSample(1920, 1080));
    ASSERT_TRUE(device);
    device->setLayerContents(*plain, *content, false);
    EXPECT_EQ(std::get<platform::PixelBufferRef>(content->contents()), device->surface);
    EXPECT_EQ(device->contentInfo.clipRect.rectInPoints, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(device->contentInfo.contentScale, 1.0);
    EXPECT_EQ(device->sizeInPixels(), Size(1920, 1080));
}

TEST(CapturedFrame, CropPropertiesAndMissingSurface) {
    auto frame = *CapturedFrame::fromAVFSampleBuffer(screenSample(100, 100));
    EXPECT_EQ(frame.contentInfoWithCropRect(RectWithBacking::zero()), frame.contentInfo);
    EXPECT_EQ(frame.contentInfoWithCropRect(RectWithBacking::empty()), frame.contentInfo);
    RectWithBacking crop(Rect(10, 10, 20, 20), 1, true);
    EXPECT_EQ(frame.contentInfoWithCropRect(crop).clipRect, crop);

    frame.storeProperty(1, "image");
    frame.storeProperty(std::string("second"), "image");
    frame.removeProperty("absent");
    ASSERT_EQ(frame.properties().size(), 1u);
    EXPECT_EQ(std::any_cast<std::string>(frame.properties().at("image")), "second");

    EXPECT_THROW(CapturedFrame(nullptr, Rect(0, 0, 1, 1), 1, 1, nullptr, std::nullopt, std::nullopt), std::logic_error);
}

TEST(CapturedFrame, ScreenSampleAttachmentsDecideWhetherAFrameIsMade) {
    struct Case {
        const char* name;
        std::function<void(CaptureSample&)> change;
        bool framed;
    } cases[] = {
        {"complete", [](CaptureSample&) {}, true},
        {"idle", [](CaptureSample& s) { s.frameInfo[key::status] = std::int64_t{1}; }, false},
        {"status of the wrong type", [](CaptureSample& s) { s.frameInfo[key::status] = 0.0; }, false},
        {"no status", [](CaptureSample& s) { s.frameInfo.erase(key::status); }, false},
        {"no pixels", [](CaptureSample& s) { s.pixels.reset(); }, false},
        {"no content rect", [](CaptureSample& s) { s.frameInfo.erase(key::contentRect); }, false},
        {"no content scale", [](CaptureSample& s) { s.frameInfo.erase(key::contentScale); }, false},
        {"no scale factor", [](CaptureSample& s) { s.frameInfo.erase(key::scaleFactor); }, false},
    };
    for (const auto& c : cases) {
        auto sample = screenSample(64, 32);
        c.change(*sample);
        auto frame = CapturedFrame::fromSCKitSampleBuffer(sample);
        EXPECT_EQ(frame.has_value(), c.framed) << c.name;
        if (frame) {
            EXPECT_FALSE(frame->onScreenRect) << c.name;
            EXPECT_EQ(frame->originalSampleBuffer, sample);
        }
    }
}

TEST(CapturedFrame, ScreenAndBoundingRectanglesOfAScreenSample) {
    auto sample = screenSample(200, 100);
    sample->frameInfo[key::contentScale] = 2.0;
    sample->frameInfo[key::boundingRect] = SampleRect{0, 0, 100, 50};
    sample->frameInfo[key::screenRect] = SampleRect{100, 100, 200, 100};
    auto frame = CapturedFrame::fromSCKitSampleBuffer(sample);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->inSurfaceRect);
    EXPECT_EQ(frame->inSurfaceRect->rectInPoints, Rect(0, 0, 100, 50));
    EXPECT_DOUBLE_EQ(frame->inSurfaceRect->backingScale, 0.5);
    ASSERT_TRUE(frame->onScreenRect) << "the test display covers (100, 100)";
    EXPECT_EQ(frame->onScreenRect->rectInPoints, Rect(100, 100, 200, 100));
    EXPECT_TRUE(frame->onScreenRect->isInQuadrant4);
    EXPECT_DOUBLE_EQ(frame->onScreenRect->backingScale, 1.0);

    sample->frameInfo[key::screenRect] = SampleRect{50000, 50000, 10, 10};
    frame = CapturedFrame::fromSCKitSampleBuffer(sample);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->onScreenRect);
}

TEST(FramePointSample, EqualityDescriptionAndDifference) {
    FramePointSample a({1, 2, 3}), b({1, 2, 3}), c({5, 5});
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    EXPECT_EQ(a.description(), "FrameSample(values: [1, 2, 3])");
    auto d = c - a;
    EXPECT_EQ(d->values, (std::vector<int>{4, 3}));
    FramePointSampleDifference diff{std::make_shared<FramePointSample>(c), std::make_shared<FramePointSample>(a)};
    EXPECT_EQ(diff.description(),
              "first: FrameSample(values: [5, 5]), second: FrameSample(values: [1, 2, 3]), difference: FrameSample(values: [4, 3])");
}
