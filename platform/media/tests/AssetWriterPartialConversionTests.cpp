// A movie whose frames say where they changed is the very movie of the same frames without
// that information: the writer's row-band conversion loses and leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/media/AssetWriter.h"
#include "platform/media/tests/FinishWritingSupport.h"

using namespace qtr::platform;

namespace {

constexpr int kW = 128, kH = 96;

// A still background with a 40x30 window moving 7 right and 5 down a frame.
SampleRect windowAt(int frame) { return {double(3 + frame * 7), double(1 + frame * 5), 40, 30}; }

PixelBufferRef picture(int frame) {
    auto p = PixelBuffer::create(kW, kH);
    const SampleRect w = windowAt(frame);
    for (int y = 0; y < kH; ++y) {
        std::uint8_t* row = p->data() + p->stride() * static_cast<std::size_t>(y);
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height;
            row[x * 4 + 0] = static_cast<std::uint8_t>(inside ? 200 - x : x * 2);
            row[x * 4 + 1] = static_cast<std::uint8_t>(inside ? 40 + y : y * 2);
            row[x * 4 + 2] = static_cast<std::uint8_t>(inside ? 250 : (x + y) % 256);
            row[x * 4 + 3] = 255;
        }
    }
    return p;
}

struct Written {
    std::vector<char> bytes;
    std::uint64_t convertedInPart = 0;
};

Written write(const std::filesystem::path& path, const std::string& codec, std::optional<int> keyFrameInterval,
              bool withAreas) {
    auto [writer, input] = qtr::platform::testing::startSmallMovie(path.string(), codec, kW, kH, keyFrameInterval);
    // Eight frames: no more than the input's queue holds, so none is refused as not ready.
    for (int f = 0; f < 8; ++f) {
        VideoSampleBuffer sample{picture(f), MediaTime::fromSeconds(100 + f / 30.0), MediaTime(1, 30)};
        sample.pictureNumber = 1000 + f;
        sample.changedSince = 999 + f;
        if (withAreas && f > 0) sample.changedRects = std::vector<SampleRect>{windowAt(f - 1), windowAt(f)};
        const AppendResult r = input->append(sample);
        EXPECT_EQ(r, AppendResult::appended) << appendResultDescription(r);
    }
    EXPECT_TRUE(qtr::platform::testing::finishWritingAndWait(*writer));
    EXPECT_EQ(writer->status(), AssetWriterStatus::completed);
    std::ifstream in(path, std::ios::binary);
    return {{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, input->framesConvertedInPart()};
}

}  // namespace

TEST(AssetWriterPartialConversion, AMovieOfChangedRowsEqualsTheMovieOfWholeFrames) {
    const auto dir = std::filesystem::temp_directory_path() / ("writer-partial-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each codec's whole conversions: the first frame and every key-frame interval's first
    // (5 asked; the HEVC encoder, asked none, names none and picks its own).
    const struct {
        std::string codec;
        std::optional<int> keyFrameInterval;
        std::uint64_t inPart;
    } codecs[] = {{"avc1", 5, 6}, {"jpeg", 5, 6}, {"hvc1", std::nullopt, 7}};
    for (const auto& [codec, interval, inPart] : codecs) {
        const auto whole = write(dir / (codec + "-whole.mov"), codec, interval, false);
        const auto partial = write(dir / (codec + "-partial.mov"), codec, interval, true);
        ASSERT_GT(whole.bytes.size(), 1000u) << codec;
        EXPECT_TRUE(whole.bytes == partial.bytes) << codec << ": the movies differ";
        EXPECT_EQ(whole.convertedInPart, 0u) << codec;
        EXPECT_EQ(partial.convertedInPart, inPart) << codec;
    }
    std::filesystem::remove_all(dir);
}
