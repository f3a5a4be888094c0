// The converter's pictures carry colour attachments, and the converter follows the format of
// a source sample buffer: its colour tags and propagated attachments reach every picture it
// converts after that.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"
#include "QTRVideo2/Metal/LayerRenderer.h"
#include "QTRVideo2/Metal/MTLTextureToCMSampleBufferConverter.h"
#include "platform/layertree/Layer.h"

using namespace qtr;
namespace Key = ColorAttachmentKey;

namespace {

const std::string kItu709 = ColorAttachmentValue::itu709;

platform::AttachmentDictionary rec709() {
    return {{Key::colorPrimaries, kItu709}, {Key::transferFunction, kItu709}, {Key::yCbCrMatrix, kItu709}};
}

MetalTextureRef texture(int width, int height, bool renderTarget) {
    auto pixels = platform::PixelBuffer::create(width, height);
    pixels->fillBGRA(10, 20, 30, 255);
    return std::make_shared<const MetalTexture>(pixels, 1, std::nullopt, renderTarget);
}

}  // namespace

// Whether the picture is copied into a pooled buffer or a whole render target is kept, what
// the writer gets is tagged Rec. 709 in its attachments, and its format says so too.
TEST(SampleBufferFormat, EveryConvertedPictureCarriesTheRec709Attachments) {
    struct Case {
        const char* what;
        bool target;
        std::optional<Rect> clip;
    };
    for (const auto& c : {Case{"layer's buffer read in place", false, std::nullopt},
                          Case{"copied clip of a layer's buffer", false, Rect(0, 0, 16, 8)},
                          Case{"kept target", true, std::nullopt}, Case{"clip", true, Rect(0, 0, 16, 8)}}) {
        MTLTextureToCMSampleBufferConverter converter;
        const auto sample = converter.convertToCMSampleBuffer(texture(64, 36, c.target), platform::MediaTime{1, 30},
                                                              platform::MediaTime{1, 30}, c.clip);
        ASSERT_TRUE(sample.pixels) << c.what;
        EXPECT_EQ(MediaBuffer::propagatableAttachments(*sample.pixels), rec709()) << c.what;
        EXPECT_TRUE(MediaBuffer::nonPropagatableAttachments(*sample.pixels).empty()) << c.what;
        const auto format = MediaBuffer::videoFormatDescription(*sample.pixels);
        ASSERT_TRUE(format) << c.what;
        EXPECT_EQ(extractCommonVideoExtensions(*format), rec709()) << c.what;
    }
    MTLTextureToCMSampleBufferConverter converter;
    const auto buffer = converter.convertToPixelBuffer(texture(64, 36, false));
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*buffer), rec709());
    const auto plain = converter.createPixelBufferWith(Size(8, 8));
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*plain), rec709());
}

namespace {

// A camera-like source: P3 primaries that travel on, a matrix tag that stays, and an
// attachment that is no colour tag at all.
platform::VideoSampleBuffer taggedSource(int width, int height) {
    auto pixels = platform::PixelBuffer::create(width, height);
    pixels->attachments().set(platform::AttachmentMode::shouldPropagate,
                              {{Key::colorPrimaries, std::string(ColorAttachmentValue::p3D65)},
                               {Key::transferFunction, kItu709},
                               {"CameraIntrinsics", std::int64_t{7}}});
    pixels->attachments().set(platform::AttachmentMode::shouldNotPropagate,
                              {{Key::yCbCrMatrix, std::string("ITU_R_601_4")}, {"FieldCount", std::int64_t{1}}});
    return {pixels, platform::MediaTime{90, 600}, platform::MediaTime{20, 600}};
}

}  // namespace

// The converter takes over a source's format and colour attachments; what it converts next
// carries the source's tags that stay on the buffer, the Rec. 709 tags of what it drew,
// and the source's presentation time and duration.
TEST(SampleBufferFormat, ConvertedPicturesKeepTheSourcesColourTags) {
    MTLTextureToCMSampleBufferConverter converter;
    EXPECT_FALSE(converter.sampleFormat());
    const auto source = taggedSource(64, 36);
    converter.updateSampleBufferFormat(source);

    ASSERT_TRUE(converter.sampleFormat());
    EXPECT_EQ(converter.sampleFormat()->width, 64);
    EXPECT_EQ(converter.sampleFormat()->height, 36);
    const platform::AttachmentDictionary sourceColour = {
        {Key::colorPrimaries, std::string(ColorAttachmentValue::p3D65)}, {Key::transferFunction, kItu709}};
    EXPECT_EQ(converter.videoFormatExtensions(), sourceColour);
    EXPECT_EQ(converter.propagatedAttachments(), sourceColour) << "colour tags only";
    const platform::AttachmentDictionary staying = {{Key::yCbCrMatrix, std::string("ITU_R_601_4")}};
    EXPECT_EQ(converter.nonPropagatedAttachments(), staying);

    for (const bool target : {false, true}) {
        const auto sample = converter.convertToCMSampleBuffer(texture(64, 36, target), source);
        ASSERT_TRUE(sample.pixels);
        EXPECT_NE(sample.pixels, source.pixels);
        EXPECT_EQ(sample.presentationTime, source.presentationTime);
        EXPECT_EQ(sample.duration, source.duration);
        EXPECT_EQ(MediaBuffer::nonPropagatableAttachments(*sample.pixels), staying) << target;
        EXPECT_EQ(MediaBuffer::propagatableAttachments(*sample.pixels), rec709()) << target;
        EXPECT_EQ(sample.pixels->data()[0], 10) << "the texture's picture";
    }
}

// Propagated attachments given to the converter reach every buffer it makes, beside the
// Rec. 709 tags; taken away again, a reused pooled buffer carries none of them, and a
// renderer's own target is kept as it is once more (copied while there is something to give).
TEST(SampleBufferFormat, PropagatedAttachmentsReachEveryBufferAndLeaveNoTrace) {
    MTLTextureToCMSampleBufferConverter converter;
    const std::vector<std::uint8_t> profile{1, 2, 3, 4};
    converter.setPropagatedAttachments({{Key::iccProfile, profile}, {"Note", std::string("kept")}});
    auto expected = rec709();
    expected[Key::iccProfile] = profile;
    expected["Note"] = std::string("kept");

    const auto target = texture(32, 32, true);
    const auto copied =
        converter.convertToCMSampleBuffer(target, platform::MediaTime{1, 30}, platform::MediaTime{1, 30});
    EXPECT_NE(copied.pixels, target->pixels()) << "the target stays the renderer's";
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*copied.pixels), expected);
    EXPECT_TRUE(MediaBuffer::propagatableAttachments(*target->pixels()).empty());
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*converter.convertToPixelBuffer(target)), expected);
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*converter.createPixelBufferWith(Size(32, 32))), expected);
    auto bare = expected;
    bare.erase(Key::colorPrimaries);
    bare.erase(Key::transferFunction);
    bare.erase(Key::yCbCrMatrix);
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*converter.createPixelBufferWithAttachments(Size(32, 32))), bare);
    // The writer's format of the picture holds the colour tags alone.
    EXPECT_EQ(extractCommonVideoExtensions(*MediaBuffer::videoFormatDescription(*copied.pixels)), rec709());

    // A layer's buffer read in place carries them on a buffer of the writer's own.
    const auto layer = texture(32, 32, false);
    const auto inPlace = converter.convertToCMSampleBuffer(layer, platform::MediaTime{1, 30}, platform::MediaTime{1, 30});
    EXPECT_EQ(std::as_const(*inPlace.pixels).data(), std::as_const(*layer->pixels()).data());
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*inPlace.pixels), expected);
    EXPECT_TRUE(MediaBuffer::propagatableAttachments(*layer->pixels()).empty());

    // A buffer of a size of its own, so that the pool hands the same one out again (a clip
    // is always copied into the pool).
    const platform::PixelBuffer* first = nullptr;
    {
        const auto once = converter.convertToCMSampleBuffer(texture(16, 16, false), platform::MediaTime{2, 30},
                                                            platform::MediaTime{1, 30}, Rect(0, 0, 16, 16));
        first = once.pixels.get();
    }
    converter.setPropagatedAttachments({});
    converter.setNonPropagatedAttachments({{"Stays", std::string("once")}});
    converter.setNonPropagatedAttachments({});
    const auto again = converter.convertToCMSampleBuffer(texture(16, 16, false), platform::MediaTime{3, 30},
                                                         platform::MediaTime{1, 30}, Rect(0, 0, 16, 16));
    ASSERT_EQ(again.pixels.get(), first) << "the pool's buffer again";
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*again.pixels), rec709());
    EXPECT_TRUE(MediaBuffer::nonPropagatableAttachments(*again.pixels).empty());
    const auto kept = converter.convertToCMSampleBuffer(target, platform::MediaTime{4, 30}, platform::MediaTime{1, 30});
    EXPECT_EQ(kept.pixels, target->pixels());
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*kept.pixels), rec709());
}

// The same format twice changes nothing the second time and is logged once; a sample
// without pixels has no format; another size is another format.
TEST(SampleBufferFormat, FollowsEachNewFormatOnce) {
    qtr::testing::LogCapture log(V2Logging::rendering(), log::Level::info);
    MTLTextureToCMSampleBufferConverter converter;
    converter.updateSampleBufferFormat(platform::VideoSampleBuffer{});
    EXPECT_FALSE(converter.sampleFormat());
    EXPECT_EQ(log.count("Setup our extensions to be: "), 0u);

    const auto source = taggedSource(64, 36);
    converter.updateSampleBufferFormat(source);
    EXPECT_EQ(log.count("Setup our extensions to be: {ColorPrimaries: P3_D65, TransferFunction: ITU_R_709_2}"), 1u);
    converter.setPropagatedAttachments({{"Mine", std::string("set later")}});
    converter.updateSampleBufferFormat(taggedSource(64, 36));
    EXPECT_EQ(log.count("Setup our extensions to be: "), 1u);
    EXPECT_EQ(converter.propagatedAttachments(), (platform::AttachmentDictionary{{"Mine", std::string("set later")}}));

    // An untagged source of another size: its (empty) tags are followed, none kept.
    converter.updateSampleBufferFormat({platform::PixelBuffer::create(32, 18), {}, {}});
    EXPECT_EQ(log.count("Setup our extensions to be: {}"), 1u);
    EXPECT_EQ(converter.sampleFormat()->width, 32);
    EXPECT_TRUE(converter.videoFormatExtensions().empty());
    EXPECT_TRUE(converter.propagatedAttachments().empty());
    EXPECT_TRUE(converter.nonPropagatedAttachments().empty());
}

// The layer renderer converts through its converter: the recording's road gets the
// followed tags as well.
TEST(SampleBufferFormat, TheLayerRenderersConversionsFollowTheSource) {
    auto root = platform::Layer::make("root");
    root->setFrame(Rect(0, 0, 32, 32));
    root->setBackgroundColor(platform::Color::white());
    LayerRenderer renderer(platform::CompositorBackend::cpu);
    renderer.initializeRenderer(Size(32, 32), root, 4);
    auto rendered = renderer.renderLayerTreeToTexture(nullptr);
    ASSERT_TRUE(rendered);
    const auto untagged =
        renderer.convertTextureToCMSampleBuffer(rendered, platform::MediaTime{1, 30}, platform::MediaTime{1, 30});
    EXPECT_EQ(untagged.pixels, rendered->pixels()) << "an untagged road keeps the target as before";
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*untagged.pixels), rec709());

    renderer.sampleBufferConverter().updateSampleBufferFormat(taggedSource(32, 32));
    const auto sample =
        renderer.convertTextureToCMSampleBuffer(rendered, platform::MediaTime{2, 30}, platform::MediaTime{1, 30});
    EXPECT_NE(sample.pixels, rendered->pixels());
    EXPECT_EQ(MediaBuffer::nonPropagatableAttachments(*sample.pixels),
              (platform::AttachmentDictionary{{Key::yCbCrMatrix, std::string("ITU_R_601_4")}}));
    EXPECT_EQ(MediaBuffer::propagatableAttachments(*sample.pixels), rec709());
    EXPECT_EQ(std::memcmp(sample.pixels->data(), rendered->pixels()->data(), 32 * 4), 0);
    renderer.cleanUp();
}
