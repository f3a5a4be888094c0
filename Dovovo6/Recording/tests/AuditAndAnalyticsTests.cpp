// The audit report's text, the texts of retimed-time verdicts, and the recording's
// analytics parameters.
#include <gtest/gtest.h>

#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Recording/RecordingAnalytics.h"
#include "Dovovo6/Recording/RecordingAuditLog.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using Flag = RecordingAudioEntry::Flag;
MediaTime s(double seconds) { return MediaTime::fromSeconds(seconds); }

TEST(RecordingAuditLog, ReportListsSectionsInTheirOrder) {
    RecordingAuditLog log;
    log.append("Writing to folder: /m", "renderer", Flag::general);
    log.append("Make width multiple of 16: Disabled", "recording", Flag::heading);
    log.append("Warm up on 'video' complete", "video", Flag::warmUpComplete, s(5));
    log.append("Wrote frame", "video", Flag::general, s(5), s(0));
    log.append("Skipped frame because there is no retimed frame time (Valid: 1.23456)", "video", Flag::important, s(6),
               s(1.23456));
    log.append("First video frame was at absolute: 5.0, retimed: 0.0", "video", Flag::important, s(5), s(0));
    log.append("Ran out of ABLs (and skipped frame)", "audio", Flag::important, s(5.5));
    log.setDumpAllVideoFrames(true);
    RecordingAuditLog::Machine machine{"2026-01-02 03:04:05 +0000", "6.0|1", "Linux 6.1", "CPU", "x86_64", 1024};
    EXPECT_EQ(log.report("/m/Recording.txt", machine),
              "Date: 2026-01-02 03:04:05 +0000\n"
              "App Version: 6.0|1\n"
              "OS Version: Linux 6.1, RAM: 1024\n"
              "Machine: CPU, x86_64\n"
              "Events for recording: /m/Recording.txt\n"
              "First absolute time: 0.000s\n"
              "\n"
              "Info:\n"
              "  - recording @ 0.000 n/a - Make width multiple of 16: Disabled\n"
              "Warmup:\n"
              "  - video @ 5.000 n/a - Warm up on 'video' complete\n"
              "\n"
              "Important events:\n"
              "  5.000 0.000 video First video frame was at absolute: 5.0, retimed: 0.0\n"
              "  5.500 n/a audio Ran out of ABLs (and skipped frame)\n"
              "  6.000 1.235 video Skipped frame because there is no retimed frame time (Valid: 1.23456)\n"
              "\n"
              "Video Frame Times\n"
              "  abs: 5.000, retimed:0.000 - Wrote frame\n"
              "audio had 0 non important events\n"
              "recording had 0 non important events\n"
              "renderer had 1 non important events\n"
              "video had 1 non important events");
}

TEST(RecordingAuditLog, EmptyAndQuietLogsSayHowEmptyTheyAre) {
    RecordingAuditLog empty;
    const auto text = empty.report("/x.txt", {});
    EXPECT_NE(text.find("First absolute time: No first time recorded!\n"), std::string::npos);
    EXPECT_NE(text.find("\nNo warmup events (which is super weird/bad - cos how else do you start writing a movie?)\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nNothing crazy happened in the recording\n"), std::string::npos);
    EXPECT_EQ(text.find("Video Frame Times"), std::string::npos);
}

// Ten minutes at 60 Hz with a microphone's buffers: the log keeps a few bytes a video frame
// for the frame times (nothing a sound buffer), and the report still counts and lists all.
TEST(RecordingAuditLog, LongTakeKeepsAFewBytesPerVideoFrame) {
    RecordingAuditLog log;
    log.append("Writing to folder: /m", "renderer", Flag::general);
    constexpr std::int64_t kFrames = 60 * 60 * 10, kFrameNs = 16'666'667, kBuffer = 1024;
    constexpr std::int64_t kStart = 7'000'000'000'000;  // host time of the first frame
    std::int64_t buffers = 0;
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const MediaTime at{kStart + i * kFrameNs, MediaTime::kNanosecondTimescale};
        if (i < 3) log.append("Warming up on frame", "video", Flag::general, at);
        else log.append("Wrote frame", "video", Flag::general, at, MediaTime{(i - 3) * 10, 600});
        // The microphone's buffers of 1024 frames at 48 kHz that end before the next frame.
        for (; (buffers + 1) * kBuffer * 1'000'000'000 / 48'000 <= (i + 1) * kFrameNs; ++buffers)
            log.append("Wrote frame", "audio", Flag::general, MediaTime{kStart / 1000 * 48 + buffers * kBuffer, 48'000},
                       MediaTime{buffers * kBuffer, 48'000});
    }
    EXPECT_LT(log.storedBytes(), static_cast<std::size_t>(kFrames) * 12) << buffers << " sound buffers";

    log.setDumpAllVideoFrames(true);
    const auto text = log.report("/m/Long.txt", {});
    const auto count = [&](const std::string& needle) {
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\n  abs: "), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(count(" - Warming up on frame"), 3u);
    EXPECT_NE(text.find("\n  abs: 7000.033, retimed:n/a - Warming up on frame\n  abs: 7000.050, retimed:0.000 - Wrote frame\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n  abs: 7599.983, retimed:599.933 - Wrote frame\naudio had " + std::to_string(buffers) +
                        " non important events\nrenderer had 1 non important events\nvideo had " +
                        std::to_string(kFrames) + " non important events"),
              std::string::npos)
        << text.substr(text.size() - 300);
}

// The frame times come back exactly as appended: in ascending time (equal times in the order
// they came), with each input's own timescale, a missing retimed time apart from an invalid
// one, and large jumps either way.
TEST(RecordingAuditLog, FrameTimesKeepOrderScalesAndMissingTimes) {
    RecordingAuditLog log;
    log.append("Warm up on 'video' complete", "video", Flag::warmUpComplete, MediaTime{90, 30});
    struct Frame { const char* message; MediaTime at; std::optional<MediaTime> retimed; };
    const Frame frames[] = {
        {"Wrote frame", {90, 30}, MediaTime{0, 600}},
        {"Wrote frame", {91, 30}, MediaTime{20, 600}},
        {"Wrote frame", {3'033'333'333, 1'000'000'000}, MediaTime{1'000, 60'000}},  // a finer clock, just before
        {"Warming up on frame", {88, 30}, std::nullopt},                            // earlier, later in
        {"Wrote frame", {91, 30}, MediaTime::invalid()},                            // same time as the 2nd
        {"Wrote frame", {-2'000'000'000'000, 1'000'000'000}, MediaTime{-7, 1}},     // far back
        {"Wrote frame", {9'000'000'000'000'000, 1'000'000'000}, MediaTime{1, 3}},   // far ahead
        {"Frame later", {95, 30}, MediaTime{100, 600}},
    };
    for (const auto& f : frames) log.append(f.message, "video", Flag::general, f.at, f.retimed);
    log.setDumpAllVideoFrames(true);
    const auto text = log.report("/m/Times.txt", {});
    const auto from = text.find("Video Frame Times\n");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from),
              "Video Frame Times\n"
              "  abs: -2003.000, retimed:-7.000 - Wrote frame\n"
              "  abs: -0.067, retimed:n/a - Warming up on frame\n"
              "  abs: 0.000, retimed:0.000 - Wrote frame\n"
              "  abs: 0.033, retimed:0.017 - Wrote frame\n"
              "  abs: 0.033, retimed:0.033 - Wrote frame\n"
              "  abs: 0.033, retimed:0.000 - Wrote frame\n"
              "  abs: 0.167, retimed:0.167 - Frame later\n"
              "  abs: 8999997.000, retimed:0.333 - Wrote frame\n"
              "video had 8 non important events");
}

TEST(RecordingAuditLog, TextsOfNumbersVerdictsAndPaths) {
    EXPECT_EQ(describeRetimedTime(RetimedTimeVerdict::valid(s(2))), "Valid: 2.0");
    EXPECT_EQ(describeRetimedTime({RetimedTimeVerdict::Kind::invalidTime, std::nullopt}), "Invalid: 0.0");
    EXPECT_EQ(describeRetimedTime(RetimedTimeVerdict::none()), "No time specified");
    EXPECT_EQ(doubleText(60), "60.0");
    EXPECT_EQ(doubleText(0.1), "0.1");
    EXPECT_EQ(doubleText(18677.953125), "18677.953125");
    EXPECT_EQ(auditLogPathFor("/m/Take 1.mov"), "/m/Take 1.txt");
    EXPECT_EQ(auditLogPathFor("/m/Clip.mp4"), "/m/Clip.txt");
    EXPECT_EQ(auditLogPathFor("/m/Clip"), "/m/Clip.txt");
}

// The settings these parameters read, put back afterwards.
class AnalyticsTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        for (const auto* key : kKeys) saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
    }
    void TearDown() override {
        for (const auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
        ModelTest::TearDown();
    }
    static constexpr const char* kKeys[] = {"makeWidthMultipleOf", "makeWidthMultipleOfValue", "showCountdownTimer",
                                            "countdownTimerDuration", "usesQueueBasedVideoWriter"};
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
};

PresetLayer layerNamed(const std::string& name, const std::string& enabled) {
    InputSpecificationState state(LayerType::image());
    state.setParameter("enabled", enabled);
    return PresetLayer(QUuid::createUuid(), 0, name, true, InputSpecification(state), {});
}

TEST_F(AnalyticsTest, StartedEventKeysFollowModeCountdownAndTimers) {
    auto& d = qtr::UserDefaults::standard();
    d.set("makeWidthMultipleOf", true);
    d.set("makeWidthMultipleOfValue", 16);
    d.set("showCountdownTimer", true);
    d.set("countdownTimerDuration", 3.0);
    Preset preset("Demo");
    preset.renderSettings.videoSettings.setTargetFrameSize({1366, 768});
    preset.layers = {layerNamed("Screen", "true"), layerNamed("Cam", "TRUE")};
    preset.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::atTime;
    preset.renderSettings.timerSettings.end.type = TimerInstruction::TimeType::afterDuration;
    QTRPresetsState presets;
    presets.presets = {preset};
    presets.selectedPresetID = preset.id;
    presets.viewMode = PresetMode::simple;
    auto p = recordingStartedParameters(preset, presets, {preset.layers[0]});
    std::set<std::string> keys;
    for (const auto& [k, v] : p) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"preset_name", "preset_layers", "video_size", "video_codec", "container",
                                           "audio_count", "use_queue_writer", "multiple_of", "countdown_timer",
                                           "start_timer", "end_timer", "ui_mode", "simple_ui_stacked_enabled",
                                           "counter_timer_duration", "start_timer_type", "end_timer_type",
                                           "audio_sources"}));
    EXPECT_EQ(std::get<std::string>(p["video_size"]), "1360x768");
    EXPECT_EQ(std::get<std::string>(p["preset_layers"]), "Screen:enabled, Cam:disabled");
    EXPECT_EQ(std::get<std::int64_t>(p["multiple_of"]), 16);
    EXPECT_EQ(std::get<std::string>(p["start_timer_type"]), "At Time");
    EXPECT_EQ(std::get<std::string>(p["end_timer_type"]), "After Duration");
    EXPECT_EQ(std::get<std::int64_t>(p["audio_count"]), 1);
    EXPECT_EQ(std::get<std::string>(p["audio_sources"]), "Screen");

    // Advanced mode, no countdown, only an end: the conditional keys go.
    d.set("showCountdownTimer", false);
    d.set("makeWidthMultipleOf", false);
    presets.viewMode = PresetMode::advanced;
    preset.renderSettings.timerSettings.start.type = TimerInstruction::TimeType::notSet;
    auto q = recordingStartedParameters(preset, presets, {});
    EXPECT_EQ(std::get<std::string>(q["start_timer"]), "disabled");
    EXPECT_EQ(std::get<std::string>(q["end_timer"]), "enabled");
    EXPECT_EQ(std::get<std::string>(q["multiple_of"]), "disabled");
    EXPECT_EQ(std::get<std::string>(q["video_size"]), "1366x768");
    for (const auto* gone : {"start_timer_type", "counter_timer_duration", "simple_ui_stacked_enabled"})
        EXPECT_FALSE(q.contains(gone)) << gone;
    EXPECT_TRUE(q.contains("end_timer_type"));

    // Without a selection the preset's names are unknown; the end events carry three more.
    auto e = recordingEndedParameters(preset, std::nullopt, 2.5, std::string("broke"));
    EXPECT_EQ(std::get<std::string>(e["preset_name"]), "unknown");
    EXPECT_EQ(std::get<std::string>(e["preset_layers"]), "unknown");
    EXPECT_EQ(std::get<double>(e["duration"]), 2.5);
    EXPECT_TRUE(std::get<bool>(e["error"]));
    EXPECT_EQ(analyticsJSON({{"a", std::int64_t{1}}, {"b", true}, {"c", std::string("x")}}), R"({"a":1,"b":true,"c":"x"})");
}

}  // namespace
}  // namespace dovovo
