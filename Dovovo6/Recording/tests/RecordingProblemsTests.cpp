// What a recording tells the person when an input gave nothing or the movie file failed:
// the inputs named as the person knows them, and the texts.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <new>
#include <system_error>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Recording/RecordingMemory.h"
#include "Dovovo6/Recording/RecordingProblems.h"
#include "QTRVideo2/Writing/VideoWriterErrors.h"
#include "platform/media/HevcEncoder.h"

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

namespace failures {
using qtr::platform::WriterError;
struct Case {
    const char* name;
    WriterError error;
    bool shortageWithRoom, shortageWithLittleRoom;
};
const Case cases[] = {
    {"full disk", {-ENOSPC, "Could not write to the movie file /m/a.mov: No space left on device"}, false, false},
    {"size limit",
     {-EFBIG, "Could not write to the movie file /m/a.mov: the file reached the file size limit"},
     false,
     false},
    {"removed", {WriterError::kFileRemoved, "The movie file was removed while recording"}, false, false},
    {"cannot write", {-EIO, "Could not write to the movie file /m/a.mov: Input/output error"}, false, false},
    {"no memory", {-ENOMEM, "Out of memory for a video frame"}, true, true},
    {"no thread", {-EAGAIN, "Could not open the libx264 encoder: Resource temporarily unavailable"}, true, true},
    // AVERROR_EXTERNAL.
    {"no reason", {-0x20545845, "The encoder refused a frame: Generic error in an external library"}, false, true},
};
std::string told(const Case& c, bool shortage) {
    return shortage ? ranOutOfMemoryText() : movieFailureText(c.error.description);
}
std::exception_ptr atStart(const Case& c) {
    return std::make_exception_ptr(qtr::VideoWriterError(qtr::VideoWriterError::Kind::failedToAddVideo, c.error));
}
// In a process of its own: under a limit that leaves 256 MB free, 0 when every case is told
// as with little room, else which one is not.
int toldUnderALimit() {
    std::ifstream status("/proc/self/status");
    std::size_t inUse = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) inUse = std::stoull(line.substr(7)) * 1024;
    const rlimit limit{inUse + (std::size_t{256} << 20), inUse + (std::size_t{256} << 20)};
    if (inUse == 0 || setrlimit(RLIMIT_AS, &limit) != 0) return 90;
    if (qtr::platform::haveAddressSpace(kRoomBelowWhichStartsFailForMemory)) return 91;
    int code = 0;
    for (const auto& c : cases) {
        ++code;
        if (movieFailureText(c.error) != told(c, c.shortageWithLittleRoom)) return code;
        if (isShortageError(atStart(c)) != c.shortageWithLittleRoom) return 20 + code;
    }
    return 0;
}
}  // namespace failures

// A failure is told by its cause, however little address space is left: a file's own reason
// (no room, the size limit, the file removed) in its own words, a shortage only when the
// error says so (memory or a thread that could not be had) or when a library failed without
// a reason while less than 512 MB is free (the H.264 encoder that could not have its memory).
TEST(RecordingProblems, AFailureIsToldByItsCauseUnderAnyLimit) {
    using namespace failures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movieFailureText(c.error), told(c, c.shortageWithRoom));
        EXPECT_EQ(isShortageError(atStart(c)), c.shortageWithRoom);
        EXPECT_EQ(isShortageError(std::make_exception_ptr(qtr::platform::WriterException(c.error))),
                  c.shortageWithRoom);
    }
    EXPECT_TRUE(isShortageError(std::make_exception_ptr(std::bad_alloc())));
    EXPECT_TRUE(isShortageError(std::make_exception_ptr(std::system_error(EAGAIN, std::generic_category()))));
    EXPECT_FALSE(isShortageError(std::make_exception_ptr(std::runtime_error("canNotStartVideoWriter"))));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    EXPECT_EXIT(std::_Exit(toldUnderALimit()), ::testing::ExitedWithCode(0), "");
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
