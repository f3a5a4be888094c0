#include <gtest/gtest.h>

#include "QTRAudio2/AudioSession/AudioRecordingState.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"

using namespace qtr;

namespace {

using RecordingState = qtr::testing::AudioDeviceFixture;

TEST_F(RecordingState, ReducerAndDevicesInvolved) {
    add("mic1", 1, 0);
    AudioRecordingState s;
    recordingStateReducer(AudioRecordingActions::selectMicrophone("mic1"), s);
    ASSERT_TRUE(s.selectedMicrophone());
    EXPECT_EQ(s.selectedMicrophone()->uniqueID, "mic1");
    recordingStateReducer(AudioRecordingActions::recordAppAudio(true), s);
    EXPECT_TRUE(s.recordAppAudio);
    auto devices = s.allDevicesInvolvedInAudio();
    ASSERT_EQ(devices.size(), 1u);  // no capture driver installed
    EXPECT_EQ(devices[0]->deviceUID(), "mic1");

    recordingStateReducer(AudioRecordingActions::selectMicrophone("not-connected"), s);
    EXPECT_EQ(s.selectedMicrophoneID(), std::optional<std::string>("not-connected"));
    EXPECT_FALSE(s.selectedMicrophone());
    recordingStateReducer(AudioRecordingActions::selectMicrophone(std::nullopt), s);
    EXPECT_FALSE(s.selectedMicrophoneID());

    const auto a = AudioRecordingActions::recordAppAudio(false);
    EXPECT_TRUE(a.isRecordAppAudio());
    EXPECT_FALSE(a.isSelectMicrophone());
    EXPECT_EQ(a.recordAppAudioPayload(), std::optional<bool>(false));
    EXPECT_FALSE(a.selectMicrophonePayload());
}

TEST_F(RecordingState, JSONAndEqualityByFields) {
    const auto onlyApp = AudioRecordingState::fromJSON(nlohmann::json::parse(R"({"appAudio": true})"));
    EXPECT_TRUE(onlyApp.recordAppAudio);
    EXPECT_FALSE(onlyApp.selectedMicrophoneID());
    add("mic1", 1, 0);
    AudioRecordingState s;
    s.setSelectedMicrophoneID("mic1");
    EXPECT_EQ(s.toJSON(), nlohmann::json::parse(R"({"selectedMicID": "mic1", "appAudio": false})"));
    EXPECT_EQ(AudioRecordingState::fromJSON(s.toJSON()), s);
    EXPECT_THROW(AudioRecordingState::fromJSON(nlohmann::json::parse(R"({"appAudio": "yes"})")), std::invalid_argument);
    EXPECT_THROW(AudioRecordingState::fromJSON(nlohmann::json::parse(R"({"selectedMicID": 3})")), std::invalid_argument);

    // The looked-up device takes no part; distinct choices are never equal.
    hal->removeDevice("mic1");
    AudioRecordingState gone;
    gone.setSelectedMicrophoneID("mic1");
    EXPECT_FALSE(gone.selectedMicrophone());
    EXPECT_EQ(gone, s);
    EXPECT_EQ(gone.hash(), s.hash());
    AudioRecordingState other = s;
    other.recordAppAudio = true;
    EXPECT_NE(other, s);
}

TEST(AudioRecordingUIState, OnePublisherPerNameAndTheSilentOne) {
    AudioRecordingUIState ui;
    auto a = ui.powerSubjectFor("mic");
    EXPECT_EQ(ui["mic"], a);
    EXPECT_EQ(ui[std::optional<std::string>()], ui.silent());
    EXPECT_EQ(a->value(), AudioLevel::minimum());
    std::vector<float> seen;
    auto sub = ui["mic"]->publisher().sink([&](const AudioLevel& l) { seen.push_back(l.level); });
    a->send(AudioLevel(0.5f));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], 0.5f);
}

}  // namespace
