// The canvas bounds against the real encoders: each codec's writer opens at the rule's
// smallest canvas, in each direction, and refuses a side one pixel smaller; at the quality
// and frame rate that give the smallest bit rate too, where the rate is the writer's.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "QTRVideo2/Writing/CanvasBounds.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"

using namespace qtr;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/canvas-bounds-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Codec {
    const char* what;
    VideoCodecType type;
    bool mp4;
};

std::vector<Codec> everyCodec() {
    return {{"H.264", VideoCodecType::h264(), true},          {"HEVC", VideoCodecType::hevc(), true},
            {"Motion JPEG", VideoCodecType::jpeg(), false},   {"ProRes 422 Proxy", VideoCodecType::proRes422Proxy(), false},
            {"ProRes 422", VideoCodecType::proRes422(), false}, {"ProRes 4444", VideoCodecType::proRes4444(), false}};
}

// Whether the writer of the recording (the actor form the recorder uses) opens the codec's
// encoder for a canvas of w x h.
bool opens(const TempDir& dir, const Codec& codec, double w, double h, double quality = 100, double rate = 30) {
    static int made = 0;
    VideoRenderSettings s("t", {w, h}, rate);
    s.setRecordingUseMp4(codec.mp4);
    s.setVideoCodec(codec.type);
    s.setQuality(quality);
    const std::string path = dir.file("m" + std::to_string(++made) + (codec.mp4 ? ".mp4" : ".mov"));
    try {
        MovieWriterCore core(path, s.finalCodecType(), AudioSettingsImpl(false), s, false, std::nullopt,
                             WriterForm::actor);
        return core.hasVideoInput();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

TEST(CanvasBounds, TheRulesEdgesAreWhereTheEncodersOpen) {
    TempDir dir;
    for (const auto& codec : everyCodec()) {
        SCOPED_TRACE(codec.what);
        const int smallest = canvasbounds::smallestSide(codec.type);
        const double n = smallest;
        // The smallest canvas, and one side one pixel shorter in each direction.
        EXPECT_TRUE(canvasbounds::isWritable(codec.type, {n, n}));
        EXPECT_TRUE(opens(dir, codec, n, n));
        EXPECT_TRUE(opens(dir, codec, n, 1080));
        EXPECT_TRUE(opens(dir, codec, 1920, n));
        EXPECT_FALSE(canvasbounds::isWritable(codec.type, {n - 1, 1080}));
        EXPECT_FALSE(canvasbounds::isWritable(codec.type, {1920, n - 1}));
        EXPECT_FALSE(opens(dir, codec, n - 1, 1080));
        EXPECT_FALSE(opens(dir, codec, 1920, n - 1));
        // An odd side the writer makes even, where the encoder wants even ones.
        EXPECT_TRUE(canvasbounds::isWritable(codec.type, {n + 1, n + 1}));
        EXPECT_TRUE(opens(dir, codec, n + 1, n + 1));
        // The smallest bit rate the settings give: the lowest quality at one frame a second.
        EXPECT_TRUE(opens(dir, codec, n, n, 0, 1));
    }
}

// The bad canvases people meet, for each codec: what the rule says is what the writer does.
TEST(CanvasBounds, SmallCanvasesAreRefusedExactlyWhereTheWriterCannotOpen) {
    TempDir dir;
    const std::vector<Size> sizes{{1, 1}, {17, 9}, {8, 8}, {15, 15}, {16, 16}, {2, 1080}};
    for (const auto& codec : everyCodec())
        for (const Size size : sizes) {
            SCOPED_TRACE(std::string(codec.what) + " at " + std::to_string(static_cast<int>(size.width)) + " x " +
                         std::to_string(static_cast<int>(size.height)));
            EXPECT_EQ(canvasbounds::isWritable(codec.type, size), opens(dir, codec, size.width, size.height));
        }
    EXPECT_FALSE(canvasbounds::isWritable(VideoCodecType::h264(), {1, 1}));
    EXPECT_TRUE(canvasbounds::isWritable(VideoCodecType::h264(), {8, 8}));
    EXPECT_FALSE(canvasbounds::isWritable(VideoCodecType::hevc(), {17, 9}));
    EXPECT_TRUE(canvasbounds::isWritable(VideoCodecType::proRes4444(), {17, 9}));
}
