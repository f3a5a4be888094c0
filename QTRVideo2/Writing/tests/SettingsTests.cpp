#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "QTRVideo2/Writing/AudioRecordingSettings.h"
#include "QTRVideo2/Writing/CommonVideoSettings.h"
#include "QTRVideo2/Writing/VideoCodecType.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"
#include "QTRVideo2/Writing/WriterConstants.h"

using namespace qtr;

namespace {

VideoRenderSettings settings(VideoCodecType codec, double w, double h, double rate, double quality = 100,
                             double scaling = 1) {
    VideoRenderSettings s("test", {w, h}, rate);
    s.setRecordingUseMp4(false);
    s.setVideoCodec(codec);
    s.setQuality(quality);
    s.setScaling(scaling);
    return s;
}

OrderedJSON sampleJSON() {
    return OrderedJSON::parse(R"({"targetFrameSize":[1280.4,720.6],"targetFrameRate":30,"name":"n",
        "codec":"avc1","quality":80,"scaling":0.5,"containerIsMp4":false,"recordVideo":true})");
}

}  // namespace

// ---- codec catalogue ----

TEST(CodecCatalogue, EstimatesFollowTheCurves) {
    struct Case {
        VideoCodecType codec;
        double quality;
        double frameRate;
        Size size;
        double megabits;
    } cases[] = {
        {VideoCodecType::hevc(), 1, 30, {1920, 1080}, 6},
        {VideoCodecType::hevc(), 0, 30, {1920, 1080}, 0.3},
        {VideoCodecType::h264(), 0.5, 30, {1920, 1080}, (std::pow(0.5, 1.2) * 0.95 + 0.05) * 12},
        {VideoCodecType::h264(), 1, 60, {1920, 1080}, 24},
        {VideoCodecType::h264(), 1, 30, {3840, 2160}, 48},
        {VideoCodecType::jpeg(), 0.5, 30, {1920, 1080}, 9.75},
        {VideoCodecType::proRes4444(), 1, 60, {3840, 2160}, 2640},
        {VideoCodecType::proRes422Proxy(), 0, 30, {1920, 1080}, 4.5},
        {VideoCodecType::hevc(), 1.5, 30, {1920, 1080}, 6},
        {VideoCodecType::hevc(), -1, 30, {1920, 1080}, 0.3},
        {VideoCodecType::hevc(), std::nan(""), 30, {1920, 1080}, 0.3},
        {VideoCodecType::hevc(), 1, 30, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        const auto estimate = c.codec.estimatedBitRate(c.size, c.quality, c.frameRate);
        ASSERT_TRUE(estimate) << c.codec.identifier();
        EXPECT_NEAR(estimate->megabits(), c.megabits, 1e-9) << c.codec.identifier() << " q=" << c.quality;
    }
    EXPECT_NEAR(VideoCodecType::h264().estimatedBitRate({1920, 1080}, 0.5, 30)->megabits(), 5.56, 0.01);
}

TEST(CodecCatalogue, UnknownIdentifierIsKeptAndShownAsUnknown) {
    const VideoCodecType xq("ap4x");
    EXPECT_EQ(xq.userReadableDescription(), "Unknown");
    EXPECT_EQ(xq.reasonToUse(), "Unknown");
    EXPECT_FALSE(xq.isProRes());
    EXPECT_FALSE(xq.shouldDividerAppearAfterThis());
    EXPECT_FALSE(xq.estimatedBitRate({1920, 1080}, 1, 30));
    for (bool mp4 : {true, false}) {
        for (const auto& c : VideoCodecType::typicalEncodeTypes(mp4)) EXPECT_NE(c, xq);
    }
}

TEST(CodecCatalogue, OfferedListsAndMenuSeparators) {
    const auto mp4 = VideoCodecType::typicalEncodeTypes(true);
    ASSERT_EQ(mp4.size(), 3u);
    for (const auto& c : mp4) EXPECT_FALSE(c.isProRes());
    const auto mov = VideoCodecType::typicalEncodeTypes(false);
    ASSERT_EQ(mov.size(), 7u);
    std::string menu;
    for (const auto& c : mov) {
        menu += c.userReadableDescription() + ",";
        if (c.shouldDividerAppearAfterThis()) menu += "|,";
    }
    EXPECT_EQ(menu, "HEVC,|,H.264,ProRes 422 Proxy,ProRes 422 LT,ProRes 422 HQ,ProRes 4444,|,Motion JPEG,");
    EXPECT_TRUE(VideoCodecType::proRes422().isProRes());
    EXPECT_EQ(VideoCodecType::proRes422().userReadableDescription(), "ProRes 422");
}

TEST(CodecCatalogue, SizeArithmetic) {
    EXPECT_DOUBLE_EQ(squash(0.5, 0.1), 0.55);
    EXPECT_DOUBLE_EQ(rawBitsPerSecond({1920, 1080}, 30).bits, 1'990'656'000.0);
}

// ---- video render settings ----

TEST(VideoRenderSettings, SizeIsRoundedHalfAwayFromZeroOnEveryStore) {
    VideoRenderSettings s("a", {1919.5, 1079.49}, 30);
    EXPECT_EQ(s.targetFrameSize(), (Size{1920, 1079}));
    s.setTargetFrameSize({-0.5, 2.5});
    EXPECT_EQ(s.targetFrameSize(), (Size{-1, 3}));
    EXPECT_EQ(VideoRenderSettings::fromJSON(sampleJSON()).targetFrameSize(), (Size{1280, 721}));
}

TEST(VideoRenderSettings, DerivedTextsAndRates) {
    auto hevc = settings(VideoCodecType::hevc(), 1920, 1080, 30);
    EXPECT_EQ(hevc.ratePerSecondString(), "6.0 Mbits/s");
    EXPECT_EQ(hevc.estimatedRatePerMinuteString(), "45 MB/m");
    EXPECT_EQ(hevc.hevcBitRateBitsPerSecond(), 6'000'000);
    EXPECT_EQ(hevc.h264BitRateBitsPerSecond(), 12'000'000);
    hevc.setTargetFrameRate(60);
    EXPECT_EQ(hevc.summary(), "HEVC - 60 fps, 1920x1080");

    const auto p4444 = settings(VideoCodecType::proRes4444(), 3840, 2160, 60);
    EXPECT_NEAR(p4444.estimatedBitRatePerSecond()->megabits(), 2640, 1e-9);
    EXPECT_EQ(p4444.ratePerSecondString(), "2.6 Gbits/s");
    EXPECT_EQ(p4444.estimatedRatePerMinuteString(), "19 GB/m");

    // The estimate uses the scaled picture, the encoder rates the unscaled canvas.
    const auto scaled = settings(VideoCodecType::h264(), 3840, 2160, 60, 100, 0.5);
    EXPECT_EQ(scaled.frameSizeAndRate(), "1920x1080 at 60 fps");
    EXPECT_EQ(scaled.rateAndSize(), "60 fps, 3840x2160");
    EXPECT_NEAR(scaled.estimatedBitRatePerSecond()->megabits(), 24, 1e-9);
    EXPECT_EQ(scaled.h264BitRateBitsPerSecond(), 96'000'000);

    auto q = settings(VideoCodecType::hevc(), 1920, 1080, 30, 50);
    EXPECT_EQ(q.qualityAsPercentage(), " 50%");
    q.setQuality(150);
    EXPECT_EQ(q.estimatedBitRatePerSecond(), settings(VideoCodecType::hevc(), 1920, 1080, 30, 100).estimatedBitRatePerSecond());
    // Encoder rates floor the quality at 1 %.
    EXPECT_EQ(settings(VideoCodecType::hevc(), 1920, 1080, 30, 0).hevcBitRateBitsPerSecond(),
              static_cast<std::int64_t>(6 * (0.01 * 0.95 + 0.05) * 1e6));

    EXPECT_EQ(settings(VideoCodecType("zzzz"), 1920, 1080, 30).ratePerSecondString(), "Unknown");
    EXPECT_EQ(settings(VideoCodecType("zzzz"), 1920, 1080, 30).estimatedRatePerMinuteString(), "Unknown");
    EXPECT_EQ(CommonVideoSettings::basic1080p().descriptionWithAR(), "1080p HD 1920x1080 [1.78]");
    EXPECT_EQ(CommonVideoSettings::basic1080p().descriptionForSelection(), "1080p HD - 1920x1080");
    const auto divider = VideoRenderSettings::divider();
    EXPECT_TRUE(divider.isDivider());
    EXPECT_EQ(divider.descriptionForSelection(), "___Divider!!!");
    EXPECT_EQ(divider.descriptionWithAR(), "___Divider!!! 0x0 [0.00]");  // no division by zero
}

TEST(VideoRenderSettings, PerformanceAndContainerRules) {
    struct Case {
        VideoCodecType codec;
        double w, h;
        bool poor;
    } cases[] = {{VideoCodecType::h264(), 4096, 2160, false},
                 {VideoCodecType::h264(), 4097, 2160, true},
                 {VideoCodecType::h264(), 3840, 2161, true},
                 {VideoCodecType::hevc(), 8192, 4320, false}};
    for (const auto& c : cases) EXPECT_EQ(settings(c.codec, c.w, c.h, 30).knownPoorPerformance(), c.poor) << c.w;

    auto s = settings(VideoCodecType::proRes422HQ(), 1920, 1080, 30);
    s.setRecordingUseMp4(true);
    EXPECT_EQ(s.videoCodec(), VideoCodecType::hevc());
    s.setRecordingUseMp4(false);
    EXPECT_EQ(s.videoCodec(), VideoCodecType::hevc());

    auto h264 = settings(VideoCodecType::h264(), 1920, 1080, 30);
    h264.setRecordingUseMp4(true);
    EXPECT_FALSE(h264.isPeriodicSavingPossible());
    EXPECT_FALSE(h264.mediaFragmentSeconds(true, 10));
    h264.setRecordingUseMp4(false);
    EXPECT_EQ(h264.mediaFragmentSeconds(true, 10), 10.0);
    EXPECT_FALSE(h264.mediaFragmentSeconds(false, 10));
    EXPECT_EQ(h264.fileExtensionForType(), "mov");

    auto audioOnly = settings(VideoCodecType::h264(), 1920, 1080, 30);
    audioOnly.setRecordingUseMp4(true);
    audioOnly.setRecordVideo(false);
    EXPECT_EQ(audioOnly.summary(), "Audio Only");
    EXPECT_EQ(audioOnly.finalCodecType(), platform::MovieFileType::appleM4A);
    EXPECT_EQ(audioOnly.fileExtensionForType(), "m4a");
    EXPECT_TRUE(audioOnly.isPeriodicSavingPossible());
}

TEST(VideoRenderSettings, JSONRoundTripKeepsOrderAndEquality) {
    auto s = settings(VideoCodecType::proRes4444(), 2560, 1440, 24, 73.5, 0.75);
    s.setName("Mine");
    const auto json = s.toJSON();
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"targetFrameSize", "targetFrameRate", "name", "codec", "quality",
                                              "scaling", "containerIsMp4", "recordVideo"}));
    const auto a = VideoRenderSettings::fromJSON(json);
    const auto b = VideoRenderSettings::fromJSON(OrderedJSON::parse(json.dump()));
    EXPECT_EQ(a, s);
    EXPECT_EQ(a, b);
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(std::hash<VideoRenderSettings>{}(a), std::hash<VideoRenderSettings>{}(b));
    EXPECT_EQ(a.toJSON().dump(), json.dump());  // re-encoding gives the same bytes

    // Any one compared field makes them unequal.
    std::vector<VideoRenderSettings> changed(8, a);
    changed[0].setTargetFrameSize({2560, 1441});
    changed[1].setTargetFrameRate(25);
    changed[2].setName("Other");
    changed[3].setVideoCodec(VideoCodecType::h264());
    changed[4].setQuality(74);
    changed[5].setScaling(1);
    changed[6].setRecordingUseMp4(true);
    changed[7].setRecordVideo(false);
    std::unordered_set<VideoRenderSettings> set{a};
    for (const auto& c : changed) {
        EXPECT_NE(c, a);
        EXPECT_FALSE(set.count(c));
    }
}

TEST(VideoRenderSettings, UnknownCodecIsKept) {
    auto json = sampleJSON();
    json["codec"] = "ap4x";
    const auto s = VideoRenderSettings::fromJSON(json);
    EXPECT_EQ(s.videoCodec().identifier(), "ap4x");
    EXPECT_EQ(s.summary().rfind("Unknown - ", 0), 0u);
    EXPECT_EQ(s.toJSON()["codec"], "ap4x");
}

TEST(VideoRenderSettings, BadJSONFailsWholeRead) {
    const char* keys[] = {"name", "targetFrameSize", "targetFrameRate", "codec",
                          "quality", "scaling", "containerIsMp4", "recordVideo"};
    for (const char* key : keys) {
        auto missing = sampleJSON();
        missing.erase(key);
        EXPECT_THROW(VideoRenderSettings::fromJSON(missing), SettingsDecodingError) << key;
        auto wrong = sampleJSON();
        wrong[key] = OrderedJSON::object();
        EXPECT_THROW(VideoRenderSettings::fromJSON(wrong), SettingsDecodingError) << key;
    }
    // JSON's Booleans are no numbers and numbers no Booleans.
    auto boolAsNumber = sampleJSON();
    boolAsNumber["quality"] = true;
    EXPECT_THROW(VideoRenderSettings::fromJSON(boolAsNumber), SettingsDecodingError);
    auto numberAsBool = sampleJSON();
    numberAsBool["recordVideo"] = 1;
    EXPECT_THROW(VideoRenderSettings::fromJSON(numberAsBool), SettingsDecodingError);
    auto shortSize = sampleJSON();
    shortSize["targetFrameSize"] = OrderedJSON::array({1280});
    EXPECT_THROW(VideoRenderSettings::fromJSON(shortSize), SettingsDecodingError);
    auto nonFinite = sampleJSON();
    nonFinite["scaling"] = std::numeric_limits<double>::infinity();
    EXPECT_THROW(VideoRenderSettings::fromJSON(nonFinite), SettingsDecodingError);
    EXPECT_THROW(VideoRenderSettings::fromJSON(OrderedJSON::array()), SettingsDecodingError);
    auto extra = sampleJSON();
    extra["somethingElse"] = 3;
    EXPECT_NO_THROW(VideoRenderSettings::fromJSON(extra));
}

TEST(VideoRenderSettings, NonFiniteNumbersAreNeverWritten) {
    for (int field = 0; field < 4; ++field) {
        auto s = settings(VideoCodecType::hevc(), 1920, 1080, 30);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (field == 0) s.setTargetFrameSize({nan, 1080});
        if (field == 1) s.setTargetFrameRate(std::numeric_limits<double>::infinity());
        if (field == 2) s.setQuality(nan);
        if (field == 3) s.setScaling(-std::numeric_limits<double>::infinity());
        EXPECT_THROW(s.toJSON(), SettingsEncodingError) << field;
    }
}

// ---- audio settings and writer constants ----

TEST(AudioSettings, NoneRoundTripsWithTheFlatStreamDescription) {
    const auto none = AudioSettingsImpl::none();
    const auto json = none.toJSON();
    EXPECT_EQ(json.dump(),
              R"({"recordAudio":false,"mBitsPerChannel":32,"mBytesPerFrame":4,"mBytesPerPacket":4,)"
              R"("mChannelsPerFrame":2,"mFormatFlags":41,"mFormatID":1819304813,"mFramesPerPacket":1,)"
              R"("mReserved":0,"mSampleRate":48000.0})");
    const auto back = AudioSettingsImpl::fromJSON(OrderedJSON::parse(json.dump()));
    EXPECT_EQ(back, none);
    EXPECT_EQ(back.hashValue(), none.hashValue());
    EXPECT_NE(back, AudioSettingsImpl::defaultSettings());
    EXPECT_EQ(AudioFormat::twoChannel44kStandardFormat().sampleRate(), 44000);
}

TEST(AudioSettings, BadJSONFailsWholeRead) {
    const auto good = AudioSettingsImpl(true).toJSON();
    for (auto it = good.begin(); it != good.end(); ++it) {
        auto missing = good;
        missing.erase(it.key());
        EXPECT_THROW(AudioSettingsImpl::fromJSON(missing), SettingsDecodingError) << it.key();
        auto wrong = good;
        wrong[it.key()] = "x";
        EXPECT_THROW(AudioSettingsImpl::fromJSON(wrong), SettingsDecodingError) << it.key();
    }
    const auto onlyFormatKey = OrderedJSON::parse(R"({"recordAudio":true,"recordAudioFormat":{}})");
    EXPECT_THROW(AudioSettingsImpl::fromJSON(onlyFormatKey), SettingsDecodingError);
    auto negative = good;
    negative["mChannelsPerFrame"] = -2;
    EXPECT_THROW(AudioSettingsImpl::fromJSON(negative), SettingsDecodingError);
    // A description that is no usable audio format fails instead of stopping the process.
    for (const char* key : {"mChannelsPerFrame", "mSampleRate", "mFormatID"}) {
        auto unusable = good;
        unusable[key] = 0;
        EXPECT_THROW(AudioSettingsImpl::fromJSON(unusable), SettingsDecodingError) << key;
    }
}

TEST(WriterConstants, ColourPropertiesAndStatusTexts) {
    EXPECT_EQ(WriterVideoConstants::wideHDColorProperties(), WriterVideoConstants::wideHDColorProperties());
    EXPECT_EQ(WriterVideoConstants::wideHDColorProperties().colorPrimaries, "P3_D65");
    EXPECT_EQ(WriterVideoConstants::sdColorProperties().yCbCrMatrix, "ITU_R_601_4");
    EXPECT_EQ(statusDescription(platform::AssetWriterStatus::failed, std::string("disk full")), "failed, error: disk full");
    EXPECT_EQ(statusDescription(platform::AssetWriterStatus::completed, std::nullopt), "completed");
}

// ---- common sizes ----

TEST(CommonVideoSettings, ListsFromScreensPhonesAndStandardSizes) {
    const ScreenSizeInfo retina{"N", {1512, 982}, 2};
    const auto list = CommonVideoSettings::commonSettingsForScreens({retina}, {});
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list[0].name(), "N (retina)");
    EXPECT_EQ(list[0].targetFrameSize(), (Size{3024, 1964}));
    EXPECT_TRUE(list[1].isDivider());
    EXPECT_EQ(list[2].name(), "N");
    EXPECT_EQ(list[2].targetFrameSize(), (Size{1512, 982}));
    EXPECT_TRUE(list[3].isDivider());
    EXPECT_EQ(list[4], CommonVideoSettings::basic4KVideo());

    const ScreenSizeInfo plain{"P", {1920, 1080}, 1};
    const auto twoScreens = CommonVideoSettings::commonSettingsForScreens({retina, plain}, {});
    EXPECT_EQ(twoScreens[0].name(), "N (retina)");
    EXPECT_TRUE(twoScreens[1].isDivider());
    EXPECT_EQ(twoScreens[2].name(), "N");
    EXPECT_EQ(twoScreens[3].name(), "P");

    EXPECT_EQ(CommonVideoSettings::commonSettingsForScreens({plain}, {})[0].name(), "P");
    EXPECT_TRUE(CommonVideoSettings::commonSettingsForScreens({}, {})[0].isDivider());

    const VideoRenderSettings phone("Phone", {1170, 2532}, 60);
    const auto withPhones = CommonVideoSettings::commonSettings(std::optional<ScreenSizeInfo>{}, {phone});
    ASSERT_EQ(withPhones.size(), 9u);
    EXPECT_TRUE(withPhones[0].isDivider());
    EXPECT_EQ(withPhones[1].name(), "Phone");
    EXPECT_TRUE(withPhones[2].isDivider());
    const auto noScreen = CommonVideoSettings::commonSettings(std::optional<ScreenSizeInfo>{}, {});
    ASSERT_EQ(noScreen.size(), 7u);
    const auto oneScreen = CommonVideoSettings::commonSettings(std::optional<ScreenSizeInfo>{retina}, {});
    EXPECT_EQ(oneScreen[0].name(), "N (retina)");
    EXPECT_EQ(oneScreen[1].name(), "N");
    EXPECT_TRUE(oneScreen[2].isDivider());

    for (const auto& e : list) EXPECT_EQ(e.targetFrameRate(), e.isDivider() ? 0 : 60) << e.name();
}

TEST(CommonVideoSettings, NamedEntriesAreStable) {
    EXPECT_EQ(CommonVideoSettings::basic4K().id(), CommonVideoSettings::basic4K().id());
    EXPECT_EQ(CommonVideoSettings::basic4K(), VideoRenderSettings("4k Screen", {3840, 2160}, 60));
    EXPECT_NE(CommonVideoSettings::basic4K(), VideoRenderSettings("4k Screen", {3840, 2160}, 30));
    EXPECT_EQ(CommonVideoSettings::standardSettings().size(), 6u);
}
