// The movie writer when memory runs out: under a limit of the address space that leaves it a
// little more room each time, from none to what a movie of 1080p with sound needs, it makes
// its file, opens its encoders and writes, or fails with an error, but never crashes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/media/AssetWriter.h"
#include "platform/media/tests/FinishWritingSupport.h"

using namespace qtr::platform;

namespace {

std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

// In a process of its own: a 1080p movie with sound written under `room` bytes more than
// it has. 0 when it wrote or failed with an error; a crash ends the process by its signal.
[[noreturn]] void writeUnderALimit(const std::string& path, std::size_t room) {
    const std::size_t limit = addressSpaceInUse() + room;
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(90);
    std::shared_ptr<AssetWriter> writer;
    try {
        writer = AssetWriter::create(path, MovieFileType::mpeg4);
    } catch (const WriterException&) {
        std::_Exit(0);
    } catch (const std::bad_alloc&) {
        std::_Exit(0);
    }
    VideoOutputSettings video;
    video.codec = "avc1";
    video.width = video.sourceWidth = 1920;
    video.height = video.sourceHeight = 1080;
    video.expectedFrameRate = 60;
    auto picture = AssetWriterInput::makeVideo(video);
    auto sound = AssetWriterInput::makeAudio({});
    if (!picture || !sound) std::_Exit(0);
    writer->add(picture);
    writer->add(sound);
    if (writer->error() || !writer->startWriting()) std::_Exit(0);
    writer->startSession(MediaTime::zero());
    auto pixels = PixelBuffer::create(1920, 1080);
    if (!pixels) std::_Exit(0);
    for (int i = 0; i < 4 && writer->status() == AssetWriterStatus::writing; ++i) {
        picture->append(VideoSampleBuffer{pixels, MediaTime{i, 60}, MediaTime{1, 60}});
        AudioSampleBuffer beep(2, 48000, 800, MediaTime{i * 800, 48000});
        sound->append(beep);
    }
    qtr::platform::testing::finishWritingAndWait(*writer);
    std::_Exit(0);
}

}  // namespace

TEST(AssetWriterMemory, AWriterThatMeetsTheLimitFailsWithoutCrashing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    const auto folder = std::filesystem::temp_directory_path() / ("asset-writer-memory-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Finely where the writer's first allocations are met, then in larger steps up to the
    // encoder's threads and pictures.
    std::vector<std::size_t> rooms;
    for (std::size_t kib = 0; kib < 4096; kib += 64) rooms.push_back(kib << 10);
    for (std::size_t mib = 4; mib < 200; mib += 3) rooms.push_back(mib << 20);
    int crashed = 0;
    for (const std::size_t room : rooms) {
        const auto path = (folder / ("m-" + std::to_string(room) + ".mp4")).string();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) writeUnderALimit(path, room);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ++crashed;
            ADD_FAILURE() << "with " << (room >> 10) << " KiB of room the writer ended by signal " << WTERMSIG(status);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 0) << (room >> 10) << " KiB";
        }
    }
    std::filesystem::remove_all(folder);
    EXPECT_EQ(crashed, 0);
}
