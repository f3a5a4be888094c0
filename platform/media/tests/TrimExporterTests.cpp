#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/media/TrimExporter.h"

using qtr::platform::TrimExporter;
using qtr::platform::TrimRequest;
using qtr::platform::TrimStatus;

namespace {

class TrimExport : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("trim-export-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string run(const std::string& command) {
        return std::system(command.c_str()) == 0 ? std::string() : "failed: " + command;
    }
    static double probe(const std::filesystem::path& movie, const std::string& what, const std::string& stream = "v:0") {
        const std::string command = "ffprobe -v error -select_streams " + stream + " -show_entries " + what +
                                    " -of default=nw=1:nk=1 '" + movie.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return -1;
        char text[64] = {};
        const bool read = std::fgets(text, sizeof text, pipe) != nullptr;
        ::pclose(pipe);
        if (!read) return -1;
        const std::string s(text);
        const auto slash = s.find('/');
        if (slash == std::string::npos) return std::atof(s.c_str());
        const double den = std::atof(s.c_str() + slash + 1);
        return den > 0 ? std::atof(s.c_str()) / den : -1;
    }
};

// A recording that was paused: 30 frames a second with one step shorter than a frame where
// the pause was cut out, and its sound a little longer than its picture (as a recording's
// is). Its whole length after the first second is trimmed: the range ends where the movie
// does, which is past its last picture.
TEST_F(TrimExport, aPausedRecordingTrimsToTheEndOfItsSound) {
    const auto source = dir / "paused.mp4";
    ASSERT_EQ(run("ffmpeg -v error -y -t 3 -f lavfi -i testsrc2=s=160x90:r=30 -t 3.05 -f lavfi -i "
                  "sine=frequency=440:sample_rate=48000 -vf \"setpts='if(gte(N,45),PTS-0.0075/TB,PTS)'\" "
                  "-fps_mode passthrough -video_track_timescale 90000 -c:v libx264 -bf 0 -c:a aac '" +
                  source.string() + "'"),
              "");
    const double sound = probe(source, "stream=duration", "a:0");
    ASSERT_GT(sound, 3.0);
    const auto out = dir / "trimmed.mp4";
    // The player's duration: the movie's, rounded up to the millisecond, a little past the
    // sound's end.
    TrimExporter exporter(TrimRequest{.source = source.string(), .destination = out.string(), .start = 1.0,
                                      .end = sound + 0.0009});
    EXPECT_EQ(exporter.run(), TrimStatus::completed) << exporter.error();
    ASSERT_TRUE(std::filesystem::exists(out));
    // Its picture after the first second: 60 frames less the one the pause shortened.
    EXPECT_NEAR(exporter.framesWritten(), 59, 1);
    EXPECT_NEAR(probe(out, "stream=avg_frame_rate"), 30, 1);
}

}  // namespace

namespace {

// Why a trim failed, told to the person in words they can act on: the shortage the system
// answered (a thread that found no room is EAGAIN, "Resource temporarily unavailable"), a
// full disk, a removed file, a refusal; FFmpeg's own text for what a person cannot act on.
// (FFmpeg's code for a system error is the negated errno.)
TEST(TrimErrorReason, SaysTheCauseInAPersonsWords) {
    const struct {
        int code;
        std::string said;
    } cases[] = {
        {-EAGAIN, "the system had no room to start it (too little memory is free, or too many programs are running)"},
        {-ENOMEM, "there is not enough memory free"},
        {-ENOSPC, "the disk is full"},
        {-ENOENT, "it is no longer there"},
        {-EACCES, "permission was refused"},
        {-ENOTCONN, "Transport endpoint is not connected"},
    };
    for (const auto& c : cases) EXPECT_EQ(qtr::platform::trimErrorReason(c.code), c.said) << c.code;
}

}  // namespace
