// The engine's drawing: edges for every connection of a bus (a bus without a format too),
// a connection listing that fails, and the parameter-tree dump of a node's unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioEngine.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioUnit.h"
#include "platform/coreaudio/ConverterUnit.h"
#include "platform/coreaudio/MatrixMixerUnit.h"
#include "platform/coreaudio/SplitterUnit.h"

using namespace qtr;
namespace au = qtr::platform::au;

namespace {

const GraphEdge* edgeBetween(const AudioMixingGraph& amg, const std::string& from, const std::string& to) {
    auto it = std::find_if(amg.graph.edges.begin(), amg.graph.edges.end(),
                           [&](const GraphEdge& e) { return e.from == from && e.to == to; });
    return it == amg.graph.edges.end() ? nullptr : &*it;
}

std::size_t edgesFrom(const AudioMixingGraph& amg, const std::string& from) {
    return static_cast<std::size_t>(std::count_if(amg.graph.edges.begin(), amg.graph.edges.end(),
                                                  [&](const GraphEdge& e) { return e.from == from; }));
}

// A hosted unit that cannot tell its output formats (as one whose format query fails).
class FormatlessUnitNode final : public au::UnitNode {
public:
    using UnitNode::UnitNode;
    std::optional<ca::AudioStreamDescription> outputFormat(std::uint32_t) const override { return std::nullopt; }
};

// A splitter hosted in the engine: two output buses.
template <class Node = au::UnitNode>
struct SplitterInEngine {
    au::SplitterUnit splitter;  // outlives the engine, which may still touch it going away
    AVAudioEngine engine;
    std::shared_ptr<Node> node = std::make_shared<Node>(&splitter, "Splitter");
    SplitterInEngine() { engine.attach(node); }
};

TEST(EngineDiagram, AConnectedBusWithoutAFormatIsStillAnEdgeThatSaysSo) {
    SplitterInEngine<FormatlessUnitNode> s;
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    ASSERT_EQ(s.engine.connect(*s.node, s.engine.mainMixerNode(), 0, 0, stereo.streamDescription()), 0);
    ASSERT_FALSE(outputFormatOf(*s.node, 0));

    AudioMixingGraph amg;
    EXPECT_TRUE(addEngineToGraph(amg, s.engine));
    const auto* edge = edgeBetween(amg, s.node->description(), s.engine.mainMixerNode().description());
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->tailLabel, "(no source format!?) bus:0");
    EXPECT_EQ(edge->headLabel, stereo.fullFormat(false, true) + " bus:0");
    EXPECT_EQ(edge->color, AudioMixingGraph::kWarningColor);
}

TEST(EngineDiagram, ABusWithoutConnectionsEndsTheNodesEdges) {
    // Bus 1 is connected, bus 0 is not: the node's buses are looked at from 0 and the
    // first one without connections ends them.
    SplitterInEngine<> s;
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    ASSERT_EQ(s.engine.connect(*s.node, s.engine.mainMixerNode(), 1, 0, stereo.streamDescription()), 0);
    AudioMixingGraph amg;
    addEngineToGraph(amg, s.engine);
    EXPECT_TRUE(amg[s.node->description()]);
    EXPECT_EQ(edgesFrom(amg, s.node->description()), 0u);
}

TEST(EngineDiagram, AListingThatFailsIsPrintedAndCountsAsNoConnection) {
    AVAudioEngine engine;
    auto& mixer = engine.mainMixerNode();
    ::testing::internal::CaptureStdout();
    const auto none = guardedConnectionListing(mixer, []() -> std::vector<au::ConnectionPoint> {
        throw std::runtime_error("listing failed");
    });
    const auto printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(printed, "Could no get nodes for : listing failed\n");

    const auto some = guardedConnectionListing(
        mixer, [&] { return std::vector<au::ConnectionPoint>{{&engine.outputNode(), 0}}; });
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].node, &engine.outputNode());
}

TEST(EngineDiagram, ParameterGroupDump) {
    EXPECT_EQ(dumpParameterGroup(nullptr, 4), "    End of group\n");
    EXPECT_EQ(dumpParameterGroup(nullptr, -3), "End of group\n");

    au::AUParameter rate{"rate", "Rate", 0, au::kScopeGlobal, 0, 0.25f, 4, 1.5f};
    auto inner = std::make_shared<au::AUParameterGroup>(au::AUParameterGroup{"inner", "Inner", {rate}});
    auto emptyGroup = std::make_shared<au::AUParameterGroup>(au::AUParameterGroup{"empty", "Empty", {}});
    au::AUParameterGroup outer{"outer", "Outer", {rate, inner, emptyGroup}};
    const std::string line = "<AUParameter: 'rate' \"Rate\", id 0, scope 0, element 0, range 0.25...4, value 1.5>";
    EXPECT_EQ(dumpParameterGroup(&outer, 2), "  Group: outer, Outer\n"
                                             "  " + line + "\n"
                                             "    Group: inner, Inner\n"
                                             "    " + line + "\n"
                                             "    Group: empty, Empty\n");
}

TEST(EngineDiagram, UnitParameterTreesDumpWithTheirValues) {
    AVAudioUnit mixer(std::make_unique<au::MatrixMixerUnit>());
    mixer.matrixMixer_setup(*AVAudioFormat::standardFormat(48000, 2));
    ASSERT_EQ(mixer.audioUnit()->setParameter(au::kMatrixMixerParamVolume, au::kScopeOutput, 1, 0.25f), 0);
    const auto dump = dumpAUParameterTree(mixer);
    EXPECT_EQ(dump.rfind("Group: matrixMixer, Matrix Mixer\n<AUParameter: 'masterVolume' \"Master Volume\"", 0), 0u)
        << dump;
    for (const char* line : {"  Group: input, Input\n", "  Group: output, Output\n",
                             "  <AUParameter: 'outputEnable0' \"Output 0 Enable\", id 1, scope 2, element 0, range 0...1, value 1>\n",
                             "  <AUParameter: 'outputVolume1' \"Output Channel 1 Volume\", id 0, scope 2, element 1, range 0...1, "
                             "value 0.25>\n"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << " in\n" << dump;

    AVAudioUnit vari(std::make_unique<au::VarispeedUnit>());
    ASSERT_EQ(vari.audioUnit()->setParameter(au::kVarispeedParamPlaybackRate, au::kScopeGlobal, 0, 1.5f), 0);
    EXPECT_EQ(dumpAUParameterTree(vari), "Group: varispeed, Varispeed\n"
                                         "<AUParameter: 'playbackRate' \"Playback Rate\", id 0, scope 0, element 0, "
                                         "range 0.25...4, value 1.5>\n");

    // A unit without parameters says so, not "End of group" as an empty dump would.
    AVAudioUnit splitter(std::make_unique<au::SplitterUnit>());
    EXPECT_EQ(dumpAUParameterTree(splitter), "Unit has no parameters");
}

}  // namespace
