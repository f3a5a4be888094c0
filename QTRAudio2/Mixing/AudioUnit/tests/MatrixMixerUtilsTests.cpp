#include <gtest/gtest.h>

#include <array>
#include <string>

#include "QTRAudio2/Mixing/AudioUnit/MatrixMixerUtils.h"
#include "QTRAudio2/Mixing/AudioUnit/tests/MatrixMixerFixture.h"
#include "platform/coreaudio/SplitterUnit.h"

using namespace qtr;

namespace {
namespace au = platform::au;

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// Two mono inputs into stereo, with one crosspoint and the master volume set so the
// table has values that cannot be mistaken for defaults.
class MatrixMixerUtilsTest : public ::testing::Test, protected qtr::testing::MixerFixture {
protected:
    au::AudioUnitBase* unit = nullptr;
    void SetUp() override {
        ASSERT_TRUE(make(2)) << error.localizedDescription();
        node.setVolume(1, 0, 0.25f);
        node.mixer()->setMasterVolume(0.5f);
        unit = node.audioUnit();
    }
};
}  // namespace

TEST_F(MatrixMixerUtilsTest, PopulateMatrixVolumesCopiesTheWholeTableOrRefuses) {
    constexpr float kSentinel = -7.0f;
    au::SplitterUnit notAMixer;
    struct Case {
        const char* what;
        au::AudioUnitBase* unit;
        bool withMemory;
        std::uint32_t bytes;
        ca::OSStatus expected;
    };
    const Case cases[] = {
        {"no unit", nullptr, true, 9 * 4, au::kErrInvalidUnit},
        {"not a matrix mixer", &notAMixer, true, 9 * 4, au::kErrInvalidProperty},
        {"no memory", unit, false, 9 * 4, ca::kParamErr},
        {"one value short", unit, true, 8 * 4, ca::kParamErr},
        {"exact size", unit, true, 9 * 4, ca::kNoErr},
        {"room to spare", unit, true, 10 * 4, ca::kNoErr},
    };
    for (const auto& c : cases) {
        std::array<float, 10> memory;
        memory.fill(kSentinel);
        EXPECT_EQ(MatrixMixerUtils::populateMatrixVolumes(c.unit, c.withMemory ? memory.data() : nullptr, c.bytes), c.expected)
            << c.what;
        if (c.expected != ca::kNoErr) {
            for (float v : memory) EXPECT_EQ(v, kSentinel) << c.what << ": a refused call wrote into the memory";
            continue;
        }
        // Rows: input 0 (crosspoints, input volume), input 1, then output volumes and master.
        const std::array<float, 9> expected = {0, 0, 1, 0.25f, 0, 1, 1, 1, 0.5f};
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(memory[i], expected[i]) << c.what << " at " << i;
        EXPECT_EQ(memory[9], kSentinel) << c.what << ": wrote past the table";
    }
}

TEST_F(MatrixMixerUtilsTest, NumberOfChannelsOfAnElementOrZeroWithTheError) {
    QTRError error;
    EXPECT_EQ(MatrixMixerUtils::numberOfChannels(unit, au::kScopeInput, 1, &error), 1u);
    EXPECT_EQ(MatrixMixerUtils::numberOfChannels(unit, au::kScopeOutput, 0, &error), 2u);
    EXPECT_TRUE(error.domain.empty());
    EXPECT_EQ(MatrixMixerUtils::numberOfChannels(unit, au::kScopeInput, 5, &error), 0u);
    EXPECT_EQ(error.localizedDescription().rfind("Could not get the number of channels, scope: 1, element: 5: code: ", 0), 0u)
        << error.localizedDescription();
    EXPECT_EQ(MatrixMixerUtils::numberOfChannels(nullptr, au::kScopeInput, 0, nullptr), 0u);
}

TEST_F(MatrixMixerUtilsTest, VolumeTextsMatchTheMixersOwnWithAPlainBusHeader) {
    EXPECT_EQ(MatrixMixerUtils::dumpMethodFromOldCode(unit, true),
              "In:2, Out:2\n"
              "Global Volume: 0.500\n"
              "\t1.000   (0.000) (0.000) \n"
              "\t1.000   (0.250) (0.000) \n"
              "\t         1.000   1.000  \n");
    EXPECT_EQ(MatrixMixerUtils::dumpMethodFromOldCode(unit, true), node.mixer()->describeMixerVolumes(true));

    const std::string plain = MatrixMixerUtils::dumpMethodFromOldCode(unit, false);
    const std::string named = node.mixer()->describeMixerVolumes(false);
    EXPECT_EQ(plain.rfind("\tInput Channels = 2, Output Channels = 2\nInput: \tElements:\n\t\t0:on\n\t\t1:on\n", 0), 0u) << plain;
    EXPECT_EQ(named.find("\tElements:"), std::string::npos) << named;
    EXPECT_EQ(replaceAll(named, "\tAUMatrixMixer Elements:", "\tElements:"), plain);
}

TEST_F(MatrixMixerUtilsTest, DescribeBusesListsEveryElementAndStopsAtTheFirstFailure) {
    ASSERT_EQ(unit->setParameter(au::kMatrixMixerParamEnable, au::kScopeInput, 1, 0.0f), 0);
    EXPECT_EQ(MatrixMixerUtils::describeBuses(unit, au::kScopeInput, 0), "\tElements:\n\t\t0:on\n\t\t1:off\n");
    EXPECT_EQ(node.mixer()->describeBuses(au::kScopeInput, 0), "\tAUMatrixMixer Elements:\n\t\t0:on\n\t\t1:off\n");

    // The channel query is of the element asked about; its failure shows on every line.
    const std::string badElement = MatrixMixerUtils::describeBuses(unit, au::kScopeInput, 7);
    EXPECT_NE(badElement.find("0:on Error getting channels: Could not get the number of channels, scope: 1, element: 7"),
              std::string::npos) << badElement;
    EXPECT_NE(badElement.find("1:off Error getting channels: "), std::string::npos) << badElement;

    EXPECT_EQ(MatrixMixerUtils::describeBuses(nullptr, au::kScopeInput, 0),
              "Error -10849 getting audio unit property kAudioUnitProperty_ElementCount");
    // The splitter has elements but no enable parameter.
    au::SplitterUnit notAMixer;
    EXPECT_EQ(MatrixMixerUtils::describeBuses(&notAMixer, au::kScopeInput, 0).rfind(
                  "\tElements:\n\t\tError ", 0), 0u);
    EXPECT_NE(MatrixMixerUtils::describeBuses(&notAMixer, au::kScopeInput, 0).find(
                  "getting audio unit parameter kMatrixMixerParam_Enable"), std::string::npos);
    EXPECT_EQ(MatrixMixerUtils::dumpMethodFromOldCode(&notAMixer, true),
              "Error -10879 getting audio unit property kAudioUnitProperty_MatrixDimensions");
}
