#include <gtest/gtest.h>

#include <string>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRAudio2/Visualization/AudioUnitDiagram.h"
#include "QTRAudio2/Visualization/GraphActor.h"
#include "QTRShared2/Runtime/Executor.h"

using namespace qtr;

namespace {

GraphNodePtr node(const std::string& id, const std::string& label) {
    auto n = std::make_shared<GraphNode>(id);
    n->label = label;
    return n;
}

std::vector<std::uint8_t> renderSync(AudioMixingGraph& amg, std::function<void(AudioMixingGraph&)> build,
                                     const std::string& format, std::string* debug = nullptr) {
    auto task = amg.render(
        [build](AudioMixingGraph& g) -> Task<void> {
            build(g);
            co_return;
        },
        format, debug ? std::function<void(const std::string&)>([debug](const std::string& t) { *debug = t; }) : nullptr);
    return syncWait(std::move(task));
}

bool isPNG(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G';
}

// The names and identifiers the diagram knows the matrix mixer and the preview output by.
TEST(AudioMixingGraph, UnitsNameThemselvesForTheDiagram) {
    AU_MatrixMixerBase mixer("Volume Mixer");
    EXPECT_EQ(mixer.labelForGraphNode(), "Volume Mixer");
    EXPECT_FALSE(mixer.identifierForGraphNode().empty());
    EXPECT_EQ(mixer.identifierForGraphNode(), mixer.uniqueID());
    auto output = CoreAudioHALOutputNode::make();
    const GraphNodeIdentifiable& identified = *output;
    EXPECT_EQ(identified.labelForGraphNode(), "HAL Output");
    EXPECT_EQ(identified.identifierForGraphNode(), output->uniqueID());
    EXPECT_NE(identified.identifierForGraphNode(), mixer.identifierForGraphNode());
}

TEST(AudioMixingGraph, IndexAndEdgeTexts) {
    AudioMixingGraph amg;
    EXPECT_EQ(amg["nothing"], nullptr);
    amg.setNode("nothing", nullptr);  // harmless
    auto a = node("a", "A");
    auto b = node("b", "B");
    amg.registerNode(a);
    amg.setNode("b", b);
    EXPECT_EQ(amg["a"], a);
    EXPECT_EQ(amg["b"], b);
    EXPECT_EQ(amg.graph.nodes.size(), 1u);  // the subscript never touches the graph

    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    const auto mono = *AVAudioFormat::standardFormat(44100, 1);
    amg.audioConnectNodes(*a, stereo, *b, mono, AudioMixingGraph::kStyleSolid, 0, 3);
    amg.audioConnectNodes(*a, stereo, *b, std::nullopt, AudioMixingGraph::kStyleDashed, -1, 0);
    ASSERT_EQ(amg.graph.edges.size(), 2u);
    const auto& e0 = amg.graph.edges[0];
    EXPECT_EQ(*e0.tailLabel, stereo.fullFormat(false, true) + " bus:0");
    EXPECT_EQ(*e0.headLabel, mono.fullFormat(false, true) + " bus:3");
    EXPECT_EQ(e0.weight, 2);
    EXPECT_FALSE(e0.color);
    const auto& e1 = amg.graph.edges[1];
    EXPECT_EQ(*e1.tailLabel, stereo.fullFormat(false, true) + " ");  // no bus below 0
    EXPECT_EQ(*e1.headLabel, "(no output format!?)");
    EXPECT_EQ(e1.color, std::optional<std::string>("orange"));
    EXPECT_NE(e0.style, e1.style);
}

TEST(AudioMixingGraph, RendersPNGAndQuotesEveryText) {
    AudioMixingGraph amg;
    const std::string nasty = "Out<a|b>{x}\"q\"\n; digraph x { evil }";
    auto png = renderSync(amg, [&](AudioMixingGraph& g) {
        g.registerNode(node(nasty, nasty));
        auto n = node("plain", "Plain");
        n->stateColor = "orange";
        g.registerNode(n);
        g.addEdge(GraphEdge{nasty, "plain", "solid", "tail \"x\"", std::nullopt, std::nullopt, 2});
    }, "png");
    EXPECT_TRUE(isPNG(png));
    // The DOT text names the node exactly once and keeps the text inside quotes.
    const auto dot = AudioMixingGraph::dotText(amg.graph);
    EXPECT_NE(dot.find("Out<a|b>{x}\\\"q\\\""), std::string::npos) << dot;
    EXPECT_EQ(dot.find("evil }\n"), std::string::npos) << dot;
    EXPECT_NE(dot.find("fillcolor=orange"), std::string::npos) << dot;
}

TEST(AudioMixingGraph, EveryRenderStartsEmptyAndFailuresHandOverTheDOT) {
    AudioMixingGraph amg;
    renderSync(amg, [](AudioMixingGraph& g) { g.registerNode(node("first", "First")); }, "png");
    renderSync(amg, [](AudioMixingGraph& g) { g.registerNode(node("second", "Second")); }, "png");
    ASSERT_EQ(amg.graph.nodes.size(), 1u);
    EXPECT_EQ(amg.graph.nodes[0]->identifier, "second");
    EXPECT_EQ(amg["first"], nullptr);

    std::string debug;
    EXPECT_THROW(renderSync(amg, [](AudioMixingGraph& g) { g.registerNode(node("x", "X")); }, "no-such-format", &debug),
                 GraphvizError);
    EXPECT_NE(debug.find("digraph"), std::string::npos);
    EXPECT_NE(debug.find("x"), std::string::npos);

    // An empty graph still renders.
    EXPECT_TRUE(isPNG(renderSync(amg, [](AudioMixingGraph&) {}, "png")));
}

TEST(AudioMixingGraph, GraphvizRunsOnlyOnTheGraphActor) {
    AudioMixingGraph amg;
    bool builderOnActor = true;
    auto task = amg.render(
        [&](AudioMixingGraph&) -> Task<void> {
            builderOnActor = GraphActor::shared().isCurrent();
            co_return;
        },
        "png");
    syncWait(std::move(task));
    EXPECT_FALSE(builderOnActor);  // the builder runs where render was awaited
    EXPECT_FALSE(GraphActor::shared().isCurrent());
}

TEST(RingBufferGraph, PointerDistanceColoursTheNode) {
    struct Case {
        std::int64_t distance;
        std::optional<std::string> colour;
    };
    const Case cases[] = {{2048, std::nullopt}, {2049, "orange"}, {4096, "orange"}, {4097, "red"}};
    for (const auto& c : cases) {
        RingBufferGraphFigures f;
        f.capacityInFrames = 4096;
        f.lastStoredFrameNumber = 10000 + c.distance;
        f.managedDequeueFrameNumber = 10000;
        f.dequeueLatency = 1024;
        GraphNode n("ring");
        const auto lines = ringBufferGraphLines(f, n);
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(n.stateColor, c.colour);
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[6], "DQ Latency: 1024");
        EXPECT_EQ(lines[7], "Ptr distance: " + std::to_string(c.distance));
    }
    RingBufferGraphFigures far;
    far.lastStoredFrameNumber = std::numeric_limits<std::int64_t>::max();
    far.managedDequeueFrameNumber = -10;
    GraphNode n("ring");
    EXPECT_EQ(ringBufferGraphLines(far, n)[7], "Ptr distance: " + std::to_string(std::numeric_limits<std::int64_t>::max()));
}

TEST(AudioUnitDiagram, MatrixMixerNodeCarriesItsTableAndNoError) {
    AU_MatrixMixerBase mixer("volume");
    QTRError error;
    const auto format = ca::AudioStreamDescription::float32(48000, 2);
    ASSERT_TRUE(mixer.initializeAU(&format, &error)) << error.localizedDescription();
    AudioMixingGraph amg;
    auto n = addMatrixMixerToGraph(amg, mixer);
    ASSERT_TRUE(n);
    EXPECT_EQ(amg[mixer.uniqueID()], n);
    EXPECT_EQ(n->label->rfind("volume,", 0), 0u);
    EXPECT_NE(n->label->find("Max frames per slice: "), std::string::npos);
    EXPECT_NE(n->label->find("No Render Error"), std::string::npos);
    EXPECT_FALSE(n->errorColor);
}

TEST(AudioUnitDiagram, StreamOutputNodeStartsWithItsErrorLines) {
    AU_GenericOutputBase output(ca::AudioStreamDescription::float32(48000, 2));
    output.stats().incrementAudioRenderCallCount();
    output.stats().setNumFramesRequested(512);
    output.stats().setNumCopiedBuffers(480);
    AudioMixingGraph amg;
    auto n = addGenericOutputToGraph(amg, output);
    EXPECT_EQ(amg["Stream Output"], n);
    EXPECT_EQ(*n->label,
              "No Render Error\nFormat: 2ch 48000Hz, float32, deinterleaved\nMax frames per slice: " +
                  std::to_string(output.maximumFramesToRender(nullptr)) +
                  "\nRenders #: 1\nRender: 480 / 512\nRender time: nil\nLast Render Silence?: No");
    EXPECT_FALSE(n->errorColor);
}

TEST(AudioUnitDiagram, PreviewBufferNodeShowsWhenItLastRendered) {
    auto buffer = AVAudioPCMBuffer::make(*AVAudioFormat::standardFormat(48000, 2), 1024);
    buffer->setFrameLength(512);
    struct Case {
        const char* name;
        std::int64_t ageNanoseconds;  // of the last success; negative: none
        const char* colour;
        bool timedOut;
    } cases[] = {{"never rendered", -1, "orange", false},
                 {"rendered just now", 0, "black", false},
                 {"rendered 3 s ago", 3'000'000'000, "red", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioStats stats;
        stats.incrementAudioRenderCallCount();
        stats.setNumFramesRequested(512);
        stats.setNumCopiedBuffers(256);
        if (c.ageNanoseconds >= 0)
            stats.audioCallLastSuccess = static_cast<std::uint64_t>(monotonicNanoseconds() - c.ageNanoseconds);
        AudioMixingGraph amg;
        auto n = createBufferGraphNode(amg, "Output Preview", *buffer, stats);
        EXPECT_EQ(n->identifier, "previewBuffer");
        EXPECT_EQ(n->stateColor, std::optional<std::string>(c.colour));
        EXPECT_EQ(n->look, std::optional<std::string>(AudioMixingGraph::kPreviewBufferLook));
        EXPECT_EQ(n->label->rfind("Output Preview\nSize: 512 / 1024\n\n# Renders: 1\nRender Time: ", 0), 0u) << *n->label;
        EXPECT_EQ(n->label->find("RENDER TIMED OUT") != std::string::npos, c.timedOut);
        EXPECT_NE(n->label->find("\nLast requested: 512\nLast copied: 256"), std::string::npos);
        // In the graph for the caller to connect, not in the index.
        EXPECT_EQ(amg.graph.nodes.size(), 1u);
        EXPECT_FALSE(amg["previewBuffer"]);
    }
}

}  // namespace
