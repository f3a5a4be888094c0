#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "QTRShared2CoreAudio/CAMatrixMixMap.h"

using namespace qtr;

namespace {

constexpr float kSide = 0.70710678f;
// What a side's gains are scaled by when a fold adds up to more than unity on it.
constexpr float k51Sum = 1 + 2 * kSide;
constexpr float k51Front = 1 / k51Sum, k51Side = kSide / k51Sum;
constexpr float kLRC = 1 + kSide;
constexpr float kHalfAndSide = 0.5f + kSide;

// A layout record of the given tag, or (tag 0) of the given labels.
struct Layout {
    struct Tag {
        std::uint32_t value;
    };
    explicit Layout(Tag tag) : bytes(sizeof(AudioChannelLayout), 0) { get()->mChannelLayoutTag = tag.value; }
    Layout(std::initializer_list<AudioChannelLabel> labels)
        : bytes(12 + 20 * std::max<std::size_t>(labels.size(), 1), 0) {
        get()->mNumberChannelDescriptions = static_cast<std::uint32_t>(labels.size());
        std::size_t i = 0;
        for (auto label : labels) get()->mChannelDescriptions[i++].mChannelLabel = label;
    }
    AudioChannelLayout* get() { return reinterpret_cast<AudioChannelLayout*>(bytes.data()); }
    std::vector<std::uint8_t> bytes;
};

std::vector<float> mapOf(Layout in, Layout out, OSStatus* status = nullptr) {
    std::uint32_t size = 0;
    OSStatus s = GetMatrixMixMapSize(in.get(), out.get(), size);
    std::vector<float> map(size / sizeof(float), -1.0f);
    if (s == 0) s = GetMatrixMixMap(in.get(), out.get(), size, map.data());
    if (status) *status = s;
    return s == 0 ? map : std::vector<float>{};
}

struct MixCase {
    const char* name;
    Layout in, out;
    std::vector<float> expected;  // rows per input channel
};

}  // namespace

TEST(CAMatrixMixMap, GainsFollowChannelLabels) {
    const std::initializer_list<AudioChannelLabel> surround51 = {kAudioChannelLabel_Left, kAudioChannelLabel_Right,
                                                       kAudioChannelLabel_Center, kAudioChannelLabel_LFEScreen,
                                                       kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround};
    const MixCase cases[] = {
        {"mono to stereo keeps its level on both sides", Layout(Layout::Tag{kAudioChannelLayoutTag_Mono}),
         Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), {1, 1}},
        {"stereo to mono halves each side", Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), Layout(Layout::Tag{kAudioChannelLayoutTag_Mono}),
         {0.5f, 0.5f}},
        {"stereo to stereo", Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), {1, 0, 0, 1}},
        {"headphones are left and right", Layout({kAudioChannelLabel_HeadphonesLeft, kAudioChannelLabel_HeadphonesRight}),
         Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), {1, 0, 0, 1}},
        {"5.1 folds down to stereo, LFE dropped, each side scaled to unity",
         Layout(surround51), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         {k51Front, 0, 0, k51Front, k51Side, k51Side, 0, 0, k51Side, 0, 0, k51Side}},
        {"quadraphonic tag into quadraphonic labels", Layout(Layout::Tag{kAudioChannelLayoutTag_Quadraphonic}),
         Layout({kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_LeftSurround,
                 kAudioChannelLabel_RightSurround}),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"L R C into mono", Layout(Layout::Tag{kAudioChannelLayoutTag_MPEG_3_0_A}), Layout(Layout::Tag{kAudioChannelLayoutTag_Mono}),
         {0.5f / kLRC, 0.5f / kLRC, kSide / kLRC}},
        {"mono into L R C reaches only the sides", Layout(Layout::Tag{kAudioChannelLayoutTag_Mono}),
         Layout(Layout::Tag{kAudioChannelLayoutTag_MPEG_3_0_A}), {1, 1, 0}},
        {"centre surround and side channels", Layout({kAudioChannelLabel_CenterSurround, 10, 11}),
         Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         {0.5f / kHalfAndSide, 0.5f / kHalfAndSide, kSide / kHalfAndSide, 0, 0, kSide / kHalfAndSide}},
        {"stereo into a centre-only output", Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), Layout({kAudioChannelLabel_Center}),
         {0.5f, 0.5f}},
    };
    for (const auto& c : cases) {
        OSStatus status = 1;
        auto map = mapOf(c.in, c.out, &status);
        ASSERT_EQ(status, 0) << c.name;
        ASSERT_EQ(map.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < map.size(); ++i) EXPECT_NEAR(map[i], c.expected[i], 1e-6) << c.name << " at " << i;
    }
}

TEST(CAMatrixMixMap, LayoutsWithoutPlaceableLabelsAreRefused) {
    const struct {
        const char* name;
        Layout in, out;
        OSStatus status;
    } cases[] = {
        {"discrete input", Layout({kAudioChannelLabel_Discrete_0, kAudioChannelLabel_Discrete_0 + 1}),
         Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), kAudioFormatUnknownFormatError},
        {"discrete-in-order tag", Layout(Layout::Tag{kAudioChannelLayoutTag_DiscreteInOrder | 3}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         kAudioFormatUnknownFormatError},
        {"unknown tag", Layout(Layout::Tag{kAudioChannelLayoutTag_Unknown | 2}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         kAudioFormatUnknownFormatError},
        {"generic discrete output", Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), Layout({kAudioChannelLabel_Discrete}),
         kAudioFormatUnknownFormatError},
        {"unused label", Layout({kAudioChannelLabel_Left, kAudioChannelLabel_Unused}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         kAudioFormatUnknownFormatError},
        {"tag we do not know", Layout(Layout::Tag{(199u << 16) | 2}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         kAudioFormatUnknownFormatError},
        {"no channels", Layout(std::initializer_list<AudioChannelLabel>{}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), ca::kParamErr},
        {"unknown tag of 0 channels", Layout(Layout::Tag{kAudioChannelLayoutTag_Unknown}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}),
         ca::kParamErr},
    };
    for (const auto& c : cases) {
        OSStatus status = 0;
        EXPECT_TRUE(mapOf(c.in, c.out, &status).empty()) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
    }
    std::uint32_t size = 0;
    Layout stereo(Layout::Tag{kAudioChannelLayoutTag_Stereo});
    EXPECT_EQ(GetMatrixMixMapSize(nullptr, stereo.get(), size), ca::kParamErr);
}

TEST(CAMatrixMixMap, BlockTooSmallIsRefusedUntouched) {
    Layout in(Layout::Tag{kAudioChannelLayoutTag_Stereo}), out(Layout::Tag{kAudioChannelLayoutTag_Stereo});
    std::uint32_t size = 0;
    ASSERT_EQ(GetMatrixMixMapSize(in.get(), out.get(), size), 0);
    EXPECT_EQ(size, 4 * sizeof(float));
    std::vector<float> block(4, -1.0f);
    EXPECT_EQ(GetMatrixMixMap(in.get(), out.get(), size - 1, block.data()), ca::kParamErr);
    EXPECT_EQ(block, std::vector<float>(4, -1.0f));
    EXPECT_EQ(GetMatrixMixMap(in.get(), out.get(), size, nullptr), ca::kParamErr);
}

// The same tone on every channel of a multi-channel microphone folded to stereo comes out at
// the level that tone has from a mono microphone (within 1 dB), and no output's gains add up
// to more than unity, so different full-scale tones on every channel never clip.
TEST(CAMatrixMixMap, FoldsToStereoKeepTheLevelOfAMonoSource) {
    using L = std::initializer_list<AudioChannelLabel>;
    const struct {
        const char* name;
        Layout in;
    } cases[] = {
        {"3.0", Layout(Layout::Tag{kAudioChannelLayoutTag_MPEG_3_0_A})},
        {"quadraphonic", Layout(Layout::Tag{kAudioChannelLayoutTag_Quadraphonic})},
        {"5.1", Layout(L{kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center,
                         kAudioChannelLabel_LFEScreen, kAudioChannelLabel_LeftSurround, kAudioChannelLabel_RightSurround})},
        {"7.1 with rear surrounds", Layout(L{kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center,
                                             kAudioChannelLabel_LFEScreen, kAudioChannelLabel_LeftSurround,
                                             kAudioChannelLabel_RightSurround, 33, 34})},
        {"7.1 with side channels", Layout(L{kAudioChannelLabel_Left, kAudioChannelLabel_Right, kAudioChannelLabel_Center,
                                            kAudioChannelLabel_LFEScreen, kAudioChannelLabel_LeftSurround,
                                            kAudioChannelLabel_RightSurround, 10, 11})},
    };
    const float monoLevel = mapOf(Layout(Layout::Tag{kAudioChannelLayoutTag_Mono}), Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}))[0];
    for (const auto& c : cases) {
        OSStatus status = 1;
        const auto map = mapOf(c.in, Layout(Layout::Tag{kAudioChannelLayoutTag_Stereo}), &status);
        ASSERT_EQ(status, 0) << c.name;
        ASSERT_EQ(map.size() % 2, 0u) << c.name;
        for (std::size_t side = 0; side < 2; ++side) {
            float sum = 0;
            for (std::size_t i = side; i < map.size(); i += 2) {
                EXPECT_GE(map[i], 0.0f) << c.name;
                sum += map[i];
            }
            EXPECT_LE(sum, 1.0f + 1e-6f) << c.name << ", side " << side;
            EXPECT_NEAR(20 * std::log10(sum / monoLevel), 0.0, 1.0) << c.name << ", side " << side;
        }
    }
}
