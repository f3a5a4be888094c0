// The movie writer when memory runs out: under a limit of the address space that leaves it a
// little more room each time, from none to what a movie of 1080p with sound needs, it makes
// its file, opens its encoders and writes, or fails with an error, but never crashes and
// never hangs (the HEVC encoder waits for ever for a thread it could not start).
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/AssetWriter.h"
#include "platform/media/tests/FinishWritingSupport.h"

using namespace qtr::platform;

namespace {

constexpr int kFailed = 3;

std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// In a process of its own: a 1080p movie of `codec` with sound written under `room` bytes
// more than it has, on the recorder's number of encoder threads. 0 when it wrote the movie,
// kFailed when it failed with an error; a crash ends the process by its signal.
[[noreturn]] void writeUnderALimit(const std::string& path, const std::string& codec, std::size_t room) {
    const std::size_t limit = addressSpaceInUse() + room;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(90);
    std::shared_ptr<AssetWriter> writer;
    try {
        writer = AssetWriter::create(path, MovieFileType::mpeg4);
    } catch (const WriterException&) {
        std::_Exit(kFailed);
    } catch (const std::bad_alloc&) {
        std::_Exit(kFailed);
    }
    VideoOutputSettings video;
    video.codec = codec;
    video.width = video.sourceWidth = 1920;
    video.height = video.sourceHeight = 1080;
    video.expectedFrameRate = 60;
    auto picture = AssetWriterInput::makeVideo(video);
    auto sound = AssetWriterInput::makeAudio({});
    if (!picture || !sound) std::_Exit(kFailed);
    writer->add(picture);
    writer->add(sound);
    if (writer->error() || !writer->startWriting()) std::_Exit(kFailed);
    writer->startSession(MediaTime::zero());
    auto pixels = PixelBuffer::create(1920, 1080);
    if (!pixels) std::_Exit(kFailed);
    for (int i = 0; i < 4 && writer->status() == AssetWriterStatus::writing; ++i) {
        picture->append(VideoSampleBuffer{pixels, MediaTime{i, 60}, MediaTime{1, 60}});
        AudioSampleBuffer beep(2, 48000, 800, MediaTime{i * 800, 48000});
        sound->append(beep);
    }
    qtr::platform::testing::finishWritingAndWait(*writer);
    std::_Exit(writer->status() == AssetWriterStatus::completed ? 0 : kFailed);
}

// Waits for the child to end, at most `limit`; false (the child killed) when it did not.
bool endsWithin(pid_t child, std::chrono::milliseconds limit, int& status) {
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (watch >= 0) {
        pollfd ended{watch, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(limit.count()));
        ::close(watch);
        if (ready == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return false;
        }
    }
    return ::waitpid(child, &status, 0) == child;
}

struct Sweep {
    const char* codec;
    std::size_t finelyUpTo;  // bytes of room swept in steps of 64 KiB
    std::size_t upTo;        // then in steps of `step`
    std::size_t step;
};

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.codec; }

class AssetWriterMemory : public ::testing::TestWithParam<Sweep> {};

TEST_P(AssetWriterMemory, AWriterThatMeetsTheLimitFailsWithoutCrashingOrHanging) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    const Sweep sweep = GetParam();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("asset-writer-memory-" + std::string(sweep.codec) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Finely where the writer's first allocations are met, then in larger steps up to the
    // encoder's threads and pictures.
    std::vector<std::size_t> rooms;
    for (std::size_t room = 0; room < sweep.finelyUpTo; room += 64 << 10) rooms.push_back(room);
    for (std::size_t room = sweep.finelyUpTo; room < sweep.upTo; room += sweep.step) rooms.push_back(room);
    int crashed = 0, hung = 0, wrote = 0;
    for (const std::size_t room : rooms) {
        const auto path = (folder / ("m-" + std::to_string(room) + ".mp4")).string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) writeUnderALimit(path, sweep.codec, room);
        int status = 0;
        // A few frames take well under a second; half a minute only on a machine far too busy.
        if (!endsWithin(child, std::chrono::seconds(30), status)) {
            ++hung;
            ADD_FAILURE() << "with " << (room >> 10) << " KiB of room the " << sweep.codec << " writer hangs";
            if (hung == 3) break;  // enough to tell, without half a minute for each of the rest
        } else if (WIFSIGNALED(status)) {
            ++crashed;
            ADD_FAILURE() << "with " << (room >> 10) << " KiB of room the " << sweep.codec
                          << " writer ended by signal " << WTERMSIG(status);
        } else {
            EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kFailed)
                << (room >> 10) << " KiB: exit " << WEXITSTATUS(status);
            if (WEXITSTATUS(status) == 0) ++wrote;
        }
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(crashed, 0);
    EXPECT_EQ(hung, 0);
    // The sweep reaches the room a movie needs: the writer is tried, not only refused.
    EXPECT_GT(wrote, 0) << "no movie was written with up to " << (sweep.upTo >> 20) << " MB of room";
}

// H.264 up to its threads and pictures; HEVC past what its thread pool and frame threads
// take (their stacks and arenas, the pictures of the lookahead and of each frame thread).
INSTANTIATE_TEST_SUITE_P(Codecs, AssetWriterMemory,
                         ::testing::Values(Sweep{"avc1", 4 << 20, 500 << 20, 3 << 20},
                                           Sweep{"hvc1", 0, std::size_t{1000} << 20, 8 << 20}),
                         [](const auto& info) { return std::string(info.param.codec); });

}  // namespace
