// What a recording tells the person when an input gave nothing or the movie file failed:
// the inputs named as the person knows them, and the texts.
#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Recording/RecordingProblems.h"

namespace dovovo {
namespace {

PresetLayer layerOf(std::string name, InputSpecificationState state, bool sound = true) {
    state.setParameter("audioEnabled", sound ? "true" : "false");
    return PresetLayer(QUuid::createUuid(), 0, std::move(name), false, InputSpecification(std::move(state)), {});
}

TEST(RecordingProblems, TheSoundInputsAreNamedAsThePersonKnowsThem) {
    const FixedCaptureDeviceDirectory devices({{"alsa_input.usb", "USB Microphone", true, false, false},
                                               {"/dev/video0", "Camera", false, true, false},
                                               {"plain", "", true, false, false}});
    auto mic = device::makeDeviceState(*devices.deviceFor(std::string("alsa_input.usb")), devices);
    auto camera = device::makeDeviceState(*devices.deviceFor(std::string("/dev/video0")), devices);
    auto unnamed = device::makeDeviceState(*devices.deviceFor(std::string("plain")), devices);
    auto gone = mic;
    gone.setParameter("avDeviceID", "pw_mic.monitor");
    Preset preset("P");
    preset.layers = {layerOf("Audio Input", mic), layerOf("Camera", camera),
                     layerOf("Display 1", sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen)),
                     layerOf("Quiet display", sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), false),
                     layerOf("Muted mic", mic, false), layerOf("Second", mic), layerOf("Unnamed", unnamed),
                     layerOf("Gone", gone)};
    EXPECT_EQ(soundInputNames(preset, devices),
              (std::vector<std::string>{"USB Microphone", "Display 1", "plain", "pw_mic.monitor"}));
    EXPECT_EQ(microphoneNames(preset, devices), (std::vector<std::string>{"USB Microphone", "plain", "pw_mic.monitor"}));
    EXPECT_TRUE(microphoneNames(Preset("No layers"), devices).empty());
}

TEST(RecordingProblems, TextsSayWhatHappened) {
    EXPECT_EQ(noSoundText({"Mic"}),
              "Nothing came from \u201CMic\u201D during the recording, so the movie has its picture but no sound.");
    EXPECT_EQ(noSoundText({"A", "B", "C"}),
              "Nothing came from \u201C" "A\u201D, \u201C" "B\u201D or \u201C" "C\u201D during the recording, so the movie "
              "has its picture but no sound.");
    EXPECT_EQ(noSoundText({}),
              "Nothing came from the sound inputs during the recording, so the movie has its picture but no sound.");
    EXPECT_EQ(noSoundNote({"Mic"}), "No sound from \u201CMic\u201D");
    EXPECT_EQ(noSoundNote({"A", "B"}), "No sound from \u201C" "A\u201D or \u201C" "B\u201D");
    EXPECT_EQ(noSoundNote({}), "No sound was recorded");
    EXPECT_EQ(movieFailureText("Could not write to the movie file /m/a.mov: No space left on device"),
              "Could not write to the movie file /m/a.mov: No space left on device.");
    EXPECT_EQ(movieFailureText("Done."), "Done.");
    EXPECT_EQ(movieFailureText(""), "The movie file could not be written.");
    EXPECT_EQ(silentMicrophonesText({"Mic"}),
              "Nothing came from \u201CMic\u201D during the recording, so the movie\u2019s sound has none of it.");
}

// A microphone of the take gave nothing when both readings know it with the same count; one
// that came or went between them, or whose count went down (its ring made anew), is not
// said, nor one the take does not record (another preset's, whose count stays while it is
// not fed), however it was read.
TEST(RecordingProblems, AMicrophoneOfTheTakeGaveNothingWhenItsCountStayed) {
    const std::map<std::string, std::uint64_t> atStart{{"Heard", 100},  {"Silent", 0},      {"Stalled", 480},
                                                       {"Gone", 5},     {"Renewed", 9000}, {"Not recorded", 480}};
    const std::map<std::string, std::uint64_t> atEnd{{"Heard", 48100}, {"Silent", 0}, {"Stalled", 480},
                                                     {"Renewed", 200}, {"New", 0},    {"Not recorded", 480}};
    const std::vector<std::string> take{"Heard", "Silent", "Stalled", "Gone", "Renewed", "New"};
    EXPECT_EQ(microphonesThatGaveNothing(atStart, atEnd, take), (std::vector<std::string>{"Silent", "Stalled"}));
    EXPECT_TRUE(microphonesThatGaveNothing({}, atEnd, take).empty());
    EXPECT_TRUE(microphonesThatGaveNothing(atStart, atEnd, {}).empty());  // a take without microphones
}

}  // namespace
}  // namespace dovovo
