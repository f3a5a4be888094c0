// The mixer's contribution to the audio-graph diagram and the graph top's edge.
#include <gtest/gtest.h>

#include <algorithm>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2CoreAudio/CAChannelLayoutTags.h"
#include "platform/pulse/NullIoBackend.h"

using namespace qtr;

namespace {

// A source that draws its own node.
class DrawnSource final : public QTRAU_Renderable, public Graphable {
public:
    explicit DrawnSource(std::string id, std::uint32_t channels = 1, bool stereoLayout = false)
        : id_(std::move(id)), channels_(channels), stereoLayout_(stereoLayout) {}
    AVAudioFormat producesAudioInFormat() const override {
        if (stereoLayout_)
            return *AVAudioFormat::standardFormat(44100, AVAudioChannelLayout::layoutWithLayoutTag(kAudioChannelLayoutTag_Stereo));
        return *AVAudioFormat::standardFormat(44100, channels_);
    }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, id_); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override {
        auto n = std::make_shared<GraphNode>(id_);
        n->label = label;
        amg.registerNode(n);
        return n;
    }

private:
    std::string id_;
    std::uint32_t channels_;
    bool stereoLayout_;
};

// A ring-fed source that draws its own node.
class DrawnRingSource final : public CircularBufferSource, public Graphable {
public:
    DrawnRingSource() : CircularBufferSource(*AVAudioFormat::standardFormat(48000, 2), 8192, 1024, 50, "ring") {}
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, "ring"); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override {
        auto n = std::make_shared<GraphNode>("src-ring");
        n->label = label;
        amg.registerNode(n);
        return n;
    }
};

// A source that does not draw itself.
class HiddenSource final : public QTRAU_Renderable {
public:
    AVAudioFormat producesAudioInFormat() const override { return *AVAudioFormat::standardFormat(48000, 2); }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
};

class MixerDiagram : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        backend->addDevice({"null-out", 0, {}, {}, false});
        platform::io::installIoBackend(backend);
        mixer = AU_AudioMixer::make();
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    }
    void TearDown() override {
        if (output) output->tearDown(nullptr);
        output.reset();
        mixer.reset();
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    std::size_t countEdges(const AudioMixingGraph& amg, const std::string& from, const std::string& to) {
        return static_cast<std::size_t>(std::count_if(amg.graph.edges.begin(), amg.graph.edges.end(),
                                                      [&](const GraphEdge& e) { return e.from == from && e.to == to; }));
    }
    std::size_t countLabels(const AudioMixingGraph& amg, const std::string& first) {
        std::size_t n = 0;
        for (const auto& [id, node] : amg.nodeMap)
            if (node->label && node->label->rfind(first, 0) == 0) ++n;
        return n;
    }

    std::shared_ptr<platform::io::NullBackend> backend;
    std::shared_ptr<AU_AudioMixer> mixer;
    std::shared_ptr<CoreAudioHALOutputNode> output;
};

TEST_F(MixerDiagram, EveryDrawnInputIsAChainIntoTheVolumeMixer) {
    mixer->setInputDevice("a", std::make_shared<DrawnSource>("src-a"), MonitoringOptions::monitoredOnly);
    mixer->setInputDevice("b", std::make_shared<DrawnSource>("src-b", 2), MonitoringOptions::outputOnly);
    mixer->setInputDevice("hidden", std::make_shared<HiddenSource>(), MonitoringOptions::outputAndMonitored);

    AudioMixingGraph amg;
    AU_AudioMixerGraph graph(mixer);
    EXPECT_EQ(graph.labelForGraphNode(), "AU Mixer");
    EXPECT_EQ(graph.identifierForGraphNode(), mixer->uniqueID());
    EXPECT_EQ(MixerActor::run(mixer->actor(), [&] { return graph.addToGraph(amg); }), nullptr);

    const auto volume = mixer->volumeMixer().uniqueID();
    const auto monitor = mixer->monitorMixer().uniqueID();
    const auto stream = mixer->streamOutputMixer().uniqueID();
    // silence, a and b: three chains; the hidden source draws none.
    EXPECT_EQ(countLabels(amg, "Varispeed Sync"), 3u);
    EXPECT_EQ(countLabels(amg, "Audio Converter"), 3u);
    EXPECT_EQ(countEdges(amg, volume, monitor), 3u);  // one parallel edge per drawn input
    EXPECT_EQ(countEdges(amg, volume, stream), 1u);
    for (const auto& e : amg.graph.edges) {
        if (e.from == volume && e.to == monitor) {
            EXPECT_EQ(e.tailLabel, mixer->outputFormat()->fullFormat(true, true));
        }
    }
    EXPECT_NE(amg["src-a"]->label->find("Monitoring: Monitored Only"), std::string::npos);
    EXPECT_NE(amg["src-b"]->label->find("Monitoring: Output Only"), std::string::npos);
    // The stream-output node as drawn last carries the ring and counter lines.
    GraphNodePtr lastStream;
    for (const auto& n : amg.graph.nodes)
        if (n->identifier == stream) lastStream = n;
    ASSERT_TRUE(lastStream);
    EXPECT_NE(lastStream->label->find("Circular Buffer not in use"), std::string::npos);
    EXPECT_NE(lastStream->label->find("Render Call Count/Published: "), std::string::npos);
    EXPECT_TRUE(amg["Disconnecting"]);

    // Removing an input lists it as being torn down.
    mixer->removeInputDevice("a", false);
    AudioMixingGraph again;
    MixerActor::run(mixer->actor(), [&] { graph.addToGraph(again); });
    EXPECT_NE(again["Disconnecting"]->label->find("a: "), std::string::npos);
    EXPECT_EQ(countLabels(again, "Varispeed Sync"), 2u);
}

TEST_F(MixerDiagram, UninitialisedMixerDrawsNothingAndTheTopFindsNoNode) {
    auto fresh = AU_AudioMixer::make();
    AudioMixingGraph amg;
    AU_TopLevel top(fresh, nullptr);
    EXPECT_EQ(top.joiner().lastNodeInMixerGraphID(), fresh->monitorMixer().uniqueID());
    MixerActor::run(fresh->actor(), [&] { top.addToGraph(amg); });
    EXPECT_TRUE(amg.graph.edges.empty());
    EXPECT_EQ(amg[fresh->monitorMixer().uniqueID()], nullptr);
}

TEST_F(MixerDiagram, TheTopJoinsTheMonitorMixerToThePreviewOutput) {
    output = CoreAudioHALOutputNode::make();
    QTRError error;
    ASSERT_TRUE(output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2),
                                          NullAudioDevice::make("null-out", 48000, 0, 2), nullptr, &error))
        << error.localizedDescription();
    AU_TopLevel top(mixer, output);
    EXPECT_EQ(top.joiner().lastNodeInMixerGraphID(), mixer->monitorMixer().uniqueID());
    EXPECT_EQ(top.joiner().outputNodeID(), output->uniqueID());

    AudioMixingGraph amg;
    MixerActor::run(mixer->actor(), [&] { top.addToGraph(amg); });
    ASSERT_EQ(countEdges(amg, mixer->monitorMixer().uniqueID(), output->uniqueID()), 1u);
    auto out = amg[output->uniqueID()];
    ASSERT_TRUE(out);
    EXPECT_EQ(out->label->rfind("null-out\n", 0), 0u);
    EXPECT_NE(out->label->find("Renders #: "), std::string::npos);
    EXPECT_TRUE(amg["silence"]);
    // Graphviz accepts the whole drawing.
    const auto png = AudioMixingGraph::renderGraph(amg.graph, "png");
    EXPECT_GT(png.size(), 100u);
}

TEST_F(MixerDiagram, AToneInputDrawsItsOwnNodeAndItsChain) {
    auto tone = std::make_shared<ToneGenerator>(22050.0f, 660.0f, false, 2);
    mixer->setInputDevice("t", tone, MonitoringOptions::outputAndMonitored);
    AudioMixingGraph amg;
    MixerActor::run(mixer->actor(), [&] { AU_AudioMixerGraph(mixer).addToGraph(amg); });

    auto node = amg["Tone: " + tone->id];
    ASSERT_TRUE(node);
    EXPECT_EQ(node->label->rfind("Tone Generator\nFreq: 660.0\n", 0), 0u) << *node->label;
    EXPECT_NE(node->label->find("\nMonitoring: Monitor & Output"), std::string::npos);
    // The tone and the silence: one chain each.
    EXPECT_EQ(countLabels(amg, "Varispeed Sync"), 2u);
    const auto& converter = mixer->trackingFor("t")->node->converter();
    EXPECT_EQ(countEdges(amg, node->identifier, converter.uniqueID()), 1u);
}

TEST_F(MixerDiagram, AVarispeedNodeShowsTheVarispeedsOwnFormat) {
    mixer->setInputDevice("a", std::make_shared<DrawnSource>("src-a"), MonitoringOptions::outputAndMonitored);
    auto& sync = mixer->trackingFor("a")->node->varispeedForSync();
    // The chain was made in one channel; its varispeed now runs in two.
    const auto stereo = ca::AudioStreamDescription::float32(48000, 2);
    ASSERT_TRUE(MixerActor::run(mixer->actor(),
                                [&] { return sync.redoSetupBecauseDeviceHasChanged(stereo, stereo, nullptr); }));
    AudioMixingGraph amg;
    MixerActor::run(mixer->actor(), [&] { AU_AudioMixerGraph(mixer).addToGraph(amg); });
    auto node = amg[sync.uniqueID()];
    ASSERT_TRUE(node);
    EXPECT_EQ(*node->label, "Varispeed Sync\nFormat 2ch 48000Hz\nRate: 1\nNo Render Error");
}

TEST_F(MixerDiagram, ARingInputPassesThroughItsRingVarispeed) {
    mixer->setInputDevice("r", std::make_shared<DrawnRingSource>(), MonitoringOptions::outputAndMonitored);
    auto tracking = mixer->trackingFor("r");
    auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(tracking->node.get());
    ASSERT_NE(node, nullptr);
    AudioMixingGraph amg;
    MixerActor::run(mixer->actor(), [&] { AU_AudioMixerGraph(mixer).addToGraph(amg); });
    const auto converter = node->converter().uniqueID();
    const auto ring = node->varispeedForCircularBuffer().uniqueID();
    const auto sync = node->varispeedForSync().uniqueID();
    ASSERT_TRUE(amg[ring]);
    EXPECT_EQ(amg[ring]->label->rfind("Varispeed CB Control\nFormat 2ch 48000Hz\nRate: ", 0), 0u);
    EXPECT_EQ(countEdges(amg, converter, ring), 1u);
    EXPECT_EQ(countEdges(amg, ring, sync), 1u);
    EXPECT_EQ(countEdges(amg, converter, sync), 0u);
    EXPECT_EQ(countEdges(amg, sync, mixer->volumeMixer().uniqueID()), 1u);
}

TEST_F(MixerDiagram, TheConvertersEdgesCarryTheLayoutsOfItsFormats) {
    mixer->setInputDevice("s", std::make_shared<DrawnSource>("src-s", 2, true), MonitoringOptions::outputAndMonitored);
    auto& converter = mixer->trackingFor("s")->node->converter();
    const auto& sync = mixer->trackingFor("s")->node->varispeedForSync();
    AudioMixingGraph amg;
    MixerActor::run(mixer->actor(), [&] { AU_AudioMixerGraph(mixer).addToGraph(amg); });
    const std::string layout = ", [Stereo (L R)]";
    const GraphEdge* fromSource = nullptr;
    const GraphEdge* toVolume = nullptr;
    for (const auto& e : amg.graph.edges) {
        if (e.from == "src-s" && e.to == converter.uniqueID()) fromSource = &e;
        if (e.from == sync.uniqueID() && e.to == mixer->volumeMixer().uniqueID()) toVolume = &e;
    }
    ASSERT_TRUE(fromSource && toVolume);
    EXPECT_EQ(fromSource->tailLabel, "2ch 44100Hz, float32, deinterleaved" + layout);
    EXPECT_EQ(fromSource->headLabel, "2ch 44100Hz, float32, deinterleaved" + layout);
    EXPECT_EQ(toVolume->tailLabel, "2ch 48000Hz, float32, deinterleaved" + layout);
    EXPECT_NE(amg[converter.uniqueID()]->label->find("From: 2ch 44100Hz" + layout + "\nTo: 2ch 48000Hz" + layout),
              std::string::npos)
        << *amg[converter.uniqueID()]->label;
}

}  // namespace
