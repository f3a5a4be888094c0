#include <gtest/gtest.h>

#include "Dovovo6/Models/RenderSettings.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {
namespace {

std::int64_t hashOf(const RenderSettings& s) {
    qtr::Hasher h;
    s.hashInto(h);
    return h.finalize();
}

class RenderSettingsTest : public testing::ModelTest {};

TEST_F(RenderSettingsTest, DefaultWritesAllThreeMembersAndReadsBackEqual) {
    const auto& d = RenderSettings::defaultSettings();
    const auto json = d.toJSON();
    std::vector<std::string> members;
    for (auto it = json.begin(); it != json.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"videoSettings", "audioSettings", "timerSettings"}));
    EXPECT_EQ(json["timerSettings"].dump(), R"({"start":{"type":{"notSet":{}}},"end":{"type":{"notSet":{}}}})");
    EXPECT_EQ(json["audioSettings"].dump(),
              R"({"selectedOutputID":"","sckitVolume":1.0,"sckitMonitoring":2,"sckitAudioEnabled":true,"recordAudio":true})");
    EXPECT_EQ(RenderSettings::fromJSON(json, outputs.get()), d);
    EXPECT_EQ(d.videoSettings.targetFrameSize(), (qtr::Size{3840, 2160}));
}

TEST_F(RenderSettingsTest, MembersAndTheirFaults) {
    auto json = RenderSettings::defaultSettings().toJSON();
    auto noTimer = json;
    noTimer.erase("timerSettings");
    noTimer["extra"] = 1;
    EXPECT_EQ(RenderSettings::fromJSON(noTimer, outputs.get()).timerSettings, TimerSettings{});
    EXPECT_EQ(RenderSettings::fromJSON(noTimer, outputs.get()).toJSON().dump(), json.dump());

    struct Case {
        std::function<void(Json&)> breakIt;
        const char* path;
    };
    const Case cases[] = {
        {[](Json& j) { j.erase("videoSettings"); }, "videoSettings"},
        {[](Json& j) { j.erase("audioSettings"); }, "audioSettings"},
        {[](Json& j) { j["audioSettings"].erase("sckitMonitoring"); }, "audioSettings.sckitMonitoring"},
        {[](Json& j) { j["audioSettings"]["sckitMonitoring"] = 4; }, "audioSettings.sckitMonitoring"},
        {[](Json& j) { j["audioSettings"]["recordAudio"] = "true"; }, "audioSettings.recordAudio"},
        {[](Json& j) { j["timerSettings"]["start"]["type"] = Json::parse(R"({"atTime":{},"notSet":{}})"); },
         "timerSettings.start.type"},
        {[](Json& j) { j["timerSettings"].erase("end"); }, "timerSettings.end"},
        {[](Json& j) { j["timerSettings"]["end"]["durationComponents"] = Json::parse(R"({"hour":"1"})"); },
         "timerSettings.end.durationComponents.hour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto broken = json;
        c.breakIt(broken);
        try {
            RenderSettings::fromJSON(broken, outputs.get());
            ADD_FAILURE() << "decoded";
        } catch (const ModelDecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
    auto masterVolume = json;
    masterVolume["audioSettings"]["masterVolume"] = 0.5;
    EXPECT_EQ(RenderSettings::fromJSON(masterVolume, outputs.get()).toJSON().dump(), json.dump());
    EXPECT_EQ(RenderSettings::fromJSON(Json::parse(R"({"videoSettings":)" + json["videoSettings"].dump() +
                                                   R"(,"audioSettings":{"selectedOutputID":"","sckitVolume":1,"sckitMonitoring":0,"sckitAudioEnabled":true,"recordAudio":true}})"),
                                       outputs.get())
                  .audioSettings.sckitMonitoring,
              qtr::MonitoringOptions::notHeard);
}

// A canvas, frame rate or scale the recorder cannot record with is refused where the preset
// is read, with the member's path; the bounds themselves still decode.
TEST_F(RenderSettingsTest, UnrecordableCanvasRateOrScaleIsADecodingError) {
    auto json = RenderSettings::defaultSettings().toJSON();
    json["videoSettings"]["targetFrameSize"] = Json::array({1920.0, 1080.0});
    const double huge = 1e308;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        Json value;
        const char* path;  // nullptr: decodes
    };
    const Case cases[] = {
        {"targetFrameSize", Json::array({0.0, 1080.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({1920.0, 0.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({-1920.0, 1080.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({0.4, 1080.0}), "videoSettings.targetFrameSize"},  // rounds to 0
        {"targetFrameSize", Json::array({huge, 1080.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({1920.0, -huge}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({16385.0, 1080.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({inf, 1080.0}), "videoSettings"},  // refused by the settings' own reader
        {"targetFrameSize", Json::array({0.5, 0.5}), "videoSettings.targetFrameSize"},  // would round to 1 x 1
        {"targetFrameSize", Json::array({1920.0, 0.99}), "videoSettings.targetFrameSize"},
        // (the default codec, HEVC, takes no side below 16)
        {"targetFrameSize", Json::array({1.0, 1.0}), "videoSettings.targetFrameSize"},
        {"targetFrameSize", Json::array({15.4, 1080.6}), "videoSettings.targetFrameSize"},  // 15 x 1081
        {"targetFrameSize", Json::array({16.0, 16.0}), nullptr},
        {"targetFrameSize", Json::array({16.6, 1080.6}), nullptr},  // rounds to 17 x 1081
        {"targetFrameSize", Json::array({16384.0, 16384.0}), nullptr},
        {"targetFrameRate", 0.0, "videoSettings.targetFrameRate"},
        {"targetFrameRate", -30.0, "videoSettings.targetFrameRate"},
        {"targetFrameRate", 0.5, "videoSettings.targetFrameRate"},
        {"targetFrameRate", huge, "videoSettings.targetFrameRate"},
        {"targetFrameRate", 2045222521.0, "videoSettings.targetFrameRate"},
        {"targetFrameRate", nan, "videoSettings"},
        {"targetFrameRate", 1.0, nullptr},
        {"targetFrameRate", 29.97, nullptr},
        {"targetFrameRate", 240.0, nullptr},
        {"targetFrameRate", 2045222520.0, nullptr},
        {"scaling", 0.0, "videoSettings.scaling"},
        {"scaling", -1.0, "videoSettings.scaling"},
        {"scaling", huge, "videoSettings.scaling"},
        {"scaling", 8.54, "videoSettings.scaling"},  // 16397 pixels wide
        {"scaling", -inf, "videoSettings"},
        {"scaling", 0.01, nullptr},
        {"scaling", 2.0, nullptr},  // a larger common size chosen for a smaller canvas
        {"scaling", 8.53, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
        auto changed = json;
        changed["videoSettings"][c.key] = c.value;
        try {
            const auto decoded = RenderSettings::fromJSON(changed, outputs.get());
            EXPECT_EQ(c.path, nullptr) << "decoded";
            EXPECT_EQ(RenderSettings::fromJSON(decoded.toJSON(), outputs.get()), decoded);
        } catch (const ModelDecodingError& e) {
            ASSERT_NE(c.path, nullptr) << e.what();
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
}

// A canvas the chosen codec's encoder does not take is refused where the preset is read, for
// each codec; a preset that records no video keeps its canvas.
TEST_F(RenderSettingsTest, ACanvasTheCodecCannotWriteIsADecodingError) {
    struct Case {
        qtr::VideoCodecType codec;
        bool mp4;
        double w, h;
        bool decodes;
    };
    using C = qtr::VideoCodecType;
    const Case cases[] = {
        {C::h264(), true, 1, 1, false},        {C::h264(), true, 17, 9, true},       {C::h264(), true, 8, 8, true},
        {C::h264(), true, 2, 1080, true},      {C::h264(), true, 1920, 1, false},
        {C::hevc(), true, 1, 1, false},        {C::hevc(), true, 17, 9, false},      {C::hevc(), true, 8, 8, false},
        {C::hevc(), true, 15, 15, false},      {C::hevc(), true, 16, 16, true},      {C::hevc(), true, 17, 1080, true},
        {C::jpeg(), false, 1, 1, false},       {C::jpeg(), false, 17, 9, true},      {C::jpeg(), false, 8, 8, true},
        {C::proRes422(), false, 1, 1, false},  {C::proRes422(), false, 17, 9, true}, {C::proRes422(), false, 2, 2, true},
        {C::proRes4444(), false, 1, 1, false}, {C::proRes4444(), false, 8, 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codec.identifier() + " at " + std::to_string(c.w) + " x " + std::to_string(c.h));
        auto settings = RenderSettings::defaultSettings();
        settings.videoSettings.setRecordingUseMp4(c.mp4);
        settings.videoSettings.setVideoCodec(c.codec);
        settings.videoSettings.setTargetFrameSize({c.w, c.h});
        const Json json = settings.toJSON();
        if (c.decodes) {
            EXPECT_NO_THROW(RenderSettings::fromJSON(json, outputs.get()));
        } else {
            try {
                RenderSettings::fromJSON(json, outputs.get());
                ADD_FAILURE() << "decoded";
            } catch (const ModelDecodingError& e) {
                EXPECT_EQ(e.path(), "videoSettings.targetFrameSize") << e.what();
            }
            settings.videoSettings.setRecordVideo(false);
            EXPECT_NO_THROW(RenderSettings::fromJSON(settings.toJSON(), outputs.get())) << "without video";
        }
    }
}

TEST_F(RenderSettingsTest, ResolvedDeviceTakesNoPartInEqualityOrHashing) {
    auto a = RenderSettings::defaultSettings();
    auto b = a;
    b.audioSettings.setOutputDevice("test_out", *outputs);
    EXPECT_TRUE(b.audioSettings.selectedOutput);
    a.audioSettings.selectedOutputID = "test_out";
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
    a.audioSettings.sckitVolume = 0.0;
    b.audioSettings.sckitVolume = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashOf(a), hashOf(b));
}

TEST_F(RenderSettingsTest, OutputDeviceResolution) {
    Dovovo6AudioSettings s;
    s.setOutputDevice("", *outputs);
    EXPECT_EQ(s.selectedOutputID, "");
    EXPECT_EQ(s.selectedOutput->uid, "test_out");
    s.setOutputDevice("unplugged", *outputs);
    EXPECT_EQ(s.selectedOutputID, "unplugged");
    EXPECT_EQ(s.selectedOutput->uid, "test_out");
    EXPECT_EQ(s.toJSON()["selectedOutputID"], "unplugged");
    outputs->defaultDevice.reset();
    s.setOutputDevice("unplugged", *outputs);
    EXPECT_FALSE(s.selectedOutput);
    s.setSCKitVolumePercent(50);
    EXPECT_EQ(s.sckitVolume, 0.5);
    EXPECT_EQ(s.sckitVolumePercent(), 50);
    EXPECT_EQ(Dovovo6AudioSettings{}.description(),
              "Dovovo6AudioSettings: recordAudio: true, selectedOutputID: , sckitAudioEnabled: true, sckitVolume: 1.0, "
              "sckitMonitoring: Output Only");
    s.sckitVolume = std::numeric_limits<double>::infinity();
    EXPECT_THROW(s.toJSON(), ModelEncodingError);
}

TEST(TimerSettings, InstructionsTextsAndChecks) {
    const double now = 800000000.0;
    TimerSettings defaults;
    EXPECT_TRUE(defaults.warnings(now).empty());
    EXPECT_TRUE(defaults.errors().empty());
    EXPECT_FALSE(defaults.start.targetDate(now));

    TimerInstruction atNow{TimerInstruction::TimeType::atTime, now, std::nullopt};
    EXPECT_FALSE(atNow.targetDate(now));
    TimerSettings past{{TimerInstruction::TimeType::atTime, now - 60, std::nullopt},
                       {TimerInstruction::TimeType::atTime, now - 30, std::nullopt}};
    EXPECT_EQ(past.warnings(now), (std::vector<std::string>{"Start time is in the past. Recording will begin immediately.",
                                                            "End time is in the past. Recording will not end automatically."}));
    TimerSettings inverted{{TimerInstruction::TimeType::atTime, now + 3600, std::nullopt},
                           {TimerInstruction::TimeType::atTime, now + 60, std::nullopt}};
    EXPECT_EQ(inverted.errors(), std::vector<std::string>{"Start time is after end time"});
    EXPECT_TRUE(inverted.warnings(now).empty());
    inverted.end.date = inverted.start.date;
    EXPECT_TRUE(inverted.errors().empty());

    DateComponents d;
    d.hour = 1;
    d.minute = 30;
    d.second = 0;
    EXPECT_EQ(durationText(d), "1h 30m");
    EXPECT_EQ(durationText(DateComponents{.second = 45}), "45s");
    TimerInstruction after{TimerInstruction::TimeType::afterDuration, 5.0, d};
    EXPECT_EQ(*after.targetDate(now), now + 5400);
    EXPECT_EQ(after.toJSON().dump(), R"({"type":{"afterDuration":{}},"date":5.0,"durationComponents":{"hour":1,"minute":30,"second":0}})");
    EXPECT_EQ(TimerInstruction::fromJSON(after.toJSON()), after);
    auto withoutDate = after;
    withoutDate.date.reset();
    EXPECT_NE(withoutDate, after);
    EXPECT_EQ(displayName(TimerInstruction::TimeType::afterDuration), "After Duration");

    EXPECT_TRUE(defaults.summaryLines(now).empty());
    TimerSettings scheduled{{TimerInstruction::TimeType::afterDuration, std::nullopt, DateComponents{.hour = 0, .minute = 5}},
                            {TimerInstruction::TimeType::afterDuration, std::nullopt, DateComponents{.hour = 2}}};
    EXPECT_EQ(scheduled.summaryLines(now), (std::vector<std::string>{"Starts in 5m", "Ends after 2h"}));
    EXPECT_EQ((TimerInstruction{TimerInstruction::TimeType::afterDuration, std::nullopt, DateComponents{.second = 0}})
                  .summary(true, now),
              "in ");
    EXPECT_EQ((TimerInstruction{TimerInstruction::TimeType::afterDuration, now, std::nullopt}).summary(false, now), "Unknown");
    EXPECT_EQ((TimerInstruction{TimerInstruction::TimeType::atTime, std::nullopt, std::nullopt}).summary(true, now), "Not Set");
    const auto today = TimerInstruction{TimerInstruction::TimeType::atTime, now + 1, std::nullopt}.summary(true, now);
    EXPECT_EQ(today.rfind("at ", 0), 0u) << today;
    const auto later = TimerInstruction{TimerInstruction::TimeType::atTime, now + 3 * 86400, std::nullopt}.summary(true, now);
    EXPECT_NE(later.rfind("at ", 0), 0u) << later;
    EXPECT_FALSE(later.empty());
}

}  // namespace
}  // namespace dovovo
