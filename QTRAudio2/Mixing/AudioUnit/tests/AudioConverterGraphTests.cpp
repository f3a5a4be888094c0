#include <gtest/gtest.h>

#include <string>

#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

using namespace qtr;

namespace {
const auto kMono44 = ca::AudioStreamDescription::float32(44100, 1);
const auto kStereo48 = ca::AudioStreamDescription::float32(48000, 2);

bool hasLine(const GraphNode& node, const std::string& prefix) {
    const std::string label = "\n" + node.label.value_or("");
    return label.find("\n" + prefix) != std::string::npos;
}

TEST(AudioMixingGraph, AddToJoinsLinesAfterAnyText) {
    GraphNode node("n");
    node.addTo(&GraphNode::label, {"a", "b"}, "\n");
    EXPECT_EQ(node.label, "a\nb");
    GraphNode titled("t");
    titled.label = "t";
    titled.addTo(&GraphNode::label, {"a", "b"}, "\n");
    EXPECT_EQ(titled.label, "t\na\nb");
    titled.addTo(&GraphNode::label, {}, "\n");
    EXPECT_EQ(titled.label, "t\na\nb");
}

TEST(AU_AudioConverterGraph, NodeDescribesTheConverter) {
    AU_AudioConverter converter(kMono44, kStereo48, nullptr);
    AudioMixingGraph amg;
    auto node = converter.addToGraph(amg);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->identifier, converter.uniqueID());
    EXPECT_EQ(amg.nodeMap.at(converter.uniqueID()), node);
    ASSERT_EQ(amg.graph.nodes.size(), 1u);
    EXPECT_EQ(node->label->substr(0, node->label->find('\n')), "Audio Converter");
    EXPECT_TRUE(hasLine(*node, "From: 1ch 44100Hz\n"));
    EXPECT_TRUE(hasLine(*node, "To: 2ch 48000Hz\n"));
    EXPECT_TRUE(hasLine(*node, "Render Count: 0\n"));
    EXPECT_TRUE(hasLine(*node, "Last Render Error: 0\n"));
    EXPECT_TRUE(hasLine(*node, "Max frames per slice: 2048\n"));
    EXPECT_TRUE(hasLine(*node, "No Render Error"));
    EXPECT_FALSE(node->errorColor);

    auto labelled = converter.addToGraph(amg, "Input 1 converter");
    EXPECT_EQ(labelled->label->substr(0, labelled->label->find('\n')), "Input 1 converter");
    EXPECT_EQ(amg.graph.nodes.size(), 2u);
}

struct FailingSource : QTRAU_Renderable {
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return -10874;
    }
};

TEST(AU_AudioConverterGraph, RenderErrorIsShownAndRed) {
    AU_AudioConverter converter(kMono44, kStereo48, std::make_shared<FailingSource>());
    ca::AudioBufferListStorage out(kStereo48, 128);
    ca::AudioTimeStamp ts{};
    std::uint32_t flags = 0;
    converter.audioUnit()->render(&flags, &ts, 0, 128, out.list());
    AudioMixingGraph amg;
    auto node = converter.addToGraph(amg);
    EXPECT_TRUE(hasLine(*node, "Last Render Error Code: -10874"));
    EXPECT_TRUE(hasLine(*node, "Last Render Error: -10874\n"));
    EXPECT_EQ(node->errorColor, "red");
}

TEST(AU_AudioConverterGraph, UnreadableUnitLeavesMaxFramesOutAndIsRed) {
    AU_AudioConverter converter(kMono44, kStereo48, nullptr);
    converter.auClassInstance()->uninitialize();  // the unit no longer answers
    AudioMixingGraph amg;
    ::testing::internal::CaptureStdout();
    auto node = converter.addToGraph(amg);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(node);
    EXPECT_FALSE(hasLine(*node, "Max frames per slice: "));
    EXPECT_NE(out.find("Could not get max buffers; while building graph: errorCallingAudioMethod"), std::string::npos)
        << out;
    EXPECT_TRUE(hasLine(*node, "Last Error: "));
    EXPECT_EQ(node->errorColor, "red");
    EXPECT_EQ(amg.nodeMap.size(), 1u);
}

TEST(AU_AudioConverterGraph, MissingFormatsGiveAnUnregisteredNode) {
    AU_AudioConverter converter(kMono44, kStereo48, nullptr);
    QTRError error;
    // A failed reconfiguration keeps the formats it was given, here none.
    EXPECT_FALSE(converter.redoSetupBecauseDeviceHasChanged({}, {}, &error));
    AudioMixingGraph amg;
    auto node = converter.addToGraph(amg, "ignored");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->identifier, "AU without from/to formats");
    EXPECT_TRUE(amg.nodeMap.empty());
    EXPECT_TRUE(amg.graph.nodes.empty());
}
}  // namespace
