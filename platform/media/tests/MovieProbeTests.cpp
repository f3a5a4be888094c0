#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/media/MovieFirstFrame.h"
#include "platform/media/MovieProbe.h"

using qtr::platform::probeMovieTracks;

namespace {

class MovieProbe : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("movie-probe-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path make(const std::string& name, const std::string& inputs) {
        const auto file = dir / name;
        const std::string command = "ffmpeg -v error -y " + inputs + " -t 0.5 '" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return file;
    }
};

TEST_F(MovieProbe, CountsVideoAndAudioTracks) {
    struct Case {
        std::string name, inputs;
        int video, audio;
    };
    for (const auto& c : std::vector<Case>{
             {"both.mov", "-f lavfi -i testsrc2=s=64x48:r=10 -f lavfi -i sine=frequency=440", 1, 1},
             {"video.mp4", "-f lavfi -i testsrc2=s=64x48:r=10", 1, 0},
             {"sound.m4a", "-f lavfi -i sine=frequency=440", 0, 1}}) {
        std::string error;
        auto tracks = probeMovieTracks(make(c.name, c.inputs), error);
        ASSERT_TRUE(tracks) << c.name << ": " << error;
        EXPECT_EQ(tracks->videoTracks, c.video) << c.name;
        EXPECT_EQ(tracks->audioTracks, c.audio) << c.name;
        EXPECT_EQ(tracks->hasVideo(), c.video > 0) << c.name;
    }
}

TEST_F(MovieProbe, UnreadableFilesSayWhy) {
    std::ofstream(dir / "half.mov") << "not a movie at all";
    for (const auto& file : {dir / "missing.mov", dir / "half.mov"}) {
        std::string error;
        EXPECT_FALSE(probeMovieTracks(file, error)) << file;
        EXPECT_FALSE(error.empty()) << file;
    }
}

}  // namespace

namespace {

using qtr::platform::readMovieVideoTimes;

TEST_F(MovieProbe, VideoTimesAreTheSamplesPresentationTimesInOrder) {
    // One second at 10 frames a second: ten samples 0.1 s apart from 0.
    const auto movie = dir / "ten.mp4";
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=s=64x48:r=10 -t 1 -c:v libx264 -bf 0 '" + movie.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    auto times = readMovieVideoTimes(movie, error);
    ASSERT_TRUE(times) << error;
    EXPECT_TRUE(times->hasVideo);
    EXPECT_EQ(times->width, 64);
    EXPECT_EQ(times->height, 48);
    EXPECT_NEAR(times->durationSeconds, 1.0, 0.05);
    ASSERT_EQ(times->presentationTimes.size(), 10u);
    for (std::size_t i = 0; i < times->presentationTimes.size(); ++i)
        EXPECT_NEAR(times->presentationTimes[i].seconds(), 0.1 * static_cast<double>(i), 1e-3) << i;
}

TEST_F(MovieProbe, VideoTimesOfASoundFileAndOfNoMovie) {
    auto sound = make("sound.m4a", "-f lavfi -i sine=frequency=440");
    std::string error;
    auto times = readMovieVideoTimes(sound, error);
    ASSERT_TRUE(times) << error;
    EXPECT_FALSE(times->hasVideo);
    EXPECT_TRUE(times->presentationTimes.empty());
    std::ofstream(dir / "half.mov") << "not a movie at all";
    EXPECT_FALSE(readMovieVideoTimes(dir / "half.mov", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

// A FIFO is not opened (a reader would wait for a writer that never comes): both readers
// answer at once that it is no regular file.
TEST_F(MovieProbe, AFifoIsRefusedWithoutOpeningIt) {
    const auto fifo = dir / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string probeError, frameError;
    auto answered = std::async(std::launch::async, [&] {
        const bool probed = probeMovieTracks(fifo, probeError).has_value();
        const bool framed = qtr::platform::readFirstFrame(fifo, frameError).has_value();
        return probed || framed;
    });
    if (answered.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
        // Let the stuck reader go (a writer that comes and goes) before failing.
        while (answered.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        FAIL() << "a FIFO was opened and waited for";
    }
    EXPECT_FALSE(answered.get());
    EXPECT_EQ(probeError, "not a regular file");
    EXPECT_EQ(frameError, "not a regular file");
}
