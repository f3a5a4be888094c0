// The varispeed and the splitter of the mixing graph: the formats they answer are the
// units' own (layout included) and follow a reconfiguration; what they feed a mixer bus
// from; the varispeed's diagram node.
#include <gtest/gtest.h>

#include "QTRAudio2/Mixing/Input/AudioUnit/AU_Splitter.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_Varispeed.h"
#include "QTRShared2CoreAudio/CAChannelLayoutTags.h"

using namespace qtr;
namespace au = qtr::platform::au;

namespace {

AVAudioFormat stereoWithLayout() {
    return *AVAudioFormat::standardFormat(48000, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
}

ca::AudioStreamDescription unitFormat(au::AudioUnitBase* unit, au::AudioUnitScope scope, au::AudioUnitElement element) {
    ca::AudioStreamDescription f{};
    EXPECT_EQ(unit->streamFormat(scope, element, f), 0);
    return f;
}

TEST(AU_Varispeed, EveryFormatIsTheUnitsOwnAndFollowsAReconfiguration) {
    const auto stereo = stereoWithLayout();
    AU_Varispeed vari(stereo);
    EXPECT_EQ(vari.audioUnit(), vari.varispeedAudioUnit());
    EXPECT_EQ(vari.outputBusNumber(), 0u);
    for (const auto& f : {vari.inputFormat(), vari.outputFormat(), vari.nativeAudioFormat(), vari.producesAudioInFormat()}) {
        EXPECT_EQ(f, stereo);
        ASSERT_TRUE(f.channelLayout());
    }
    EXPECT_EQ(unitFormat(vari.audioUnit(), au::kScopeInput, 0), stereo.streamDescription());
    EXPECT_EQ(unitFormat(vari.audioUnit(), au::kScopeOutput, 0), stereo.streamDescription());

    const auto mono = *AVAudioFormat::standardFormat(48000, 1);
    QTRError error;
    ASSERT_TRUE(vari.redoSetupBecauseDeviceHasChanged(mono, mono, &error)) << error.localizedDescription();
    for (const auto& f : {vari.inputFormat(), vari.outputFormat(), vari.nativeAudioFormat(), vari.producesAudioInFormat()})
        EXPECT_EQ(f, mono);
    EXPECT_EQ(unitFormat(vari.audioUnit(), au::kScopeOutput, 0).channelsPerFrame, 1u);
    EXPECT_TRUE(vari.audioUnit()->isInitialized());
}

TEST(AU_Varispeed, ItsDiagramNodeCarriesItsFormatRateAndErrors) {
    const auto stereo = stereoWithLayout();
    AU_Varispeed vari(stereo);
    vari.setRate(1.5f);
    AudioMixingGraph amg;
    auto node = vari.addToGraph(amg, "Varispeed Sync");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->identifier, vari.uniqueID());
    EXPECT_EQ(amg[vari.uniqueID()], node);
    EXPECT_EQ(*node->label, "Varispeed Sync\nFormat " + stereo.fullFormat(false, true) + "\nRate: 1.5\nNo Render Error");
    EXPECT_NE(node->label->find("[Stereo"), std::string::npos) << *node->label;  // the layout is the unit's own
    // Without a title the first line is empty.
    AudioMixingGraph untitled;
    EXPECT_EQ(vari.addToGraph(untitled)->label->rfind("\nFormat ", 0), 0u);
}

TEST(AU_Splitter, FeedsFromBusZeroWithOneFormatOnEverySide) {
    const auto stereo = stereoWithLayout();
    AU_Splitter splitter(stereo);
    EXPECT_EQ(splitter.audioUnit(), splitter.splitterAudioUnit());
    EXPECT_EQ(splitter.outputBusNumber(), 0u);
    EXPECT_EQ(splitter.nativeAudioFormat(), stereo);
    EXPECT_EQ(splitter.producesAudioInFormat(), stereo);
    auto* unit = splitter.audioUnit();
    ASSERT_EQ(unit->elementCount(au::kScopeOutput), 2u);
    EXPECT_EQ(unitFormat(unit, au::kScopeInput, 0), stereo.streamDescription());
    EXPECT_EQ(unitFormat(unit, au::kScopeOutput, 0), stereo.streamDescription());
    EXPECT_EQ(unitFormat(unit, au::kScopeOutput, 1), stereo.streamDescription());

    const auto mono = *AVAudioFormat::standardFormat(44100, 1);
    ASSERT_TRUE(splitter.redoSetupBecauseDeviceHasChanged(mono, mono, nullptr));
    EXPECT_EQ(splitter.producesAudioInFormat(), mono);
    EXPECT_EQ(unitFormat(unit, au::kScopeOutput, 1), mono.streamDescription());
}

}  // namespace
