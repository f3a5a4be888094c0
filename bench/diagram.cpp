// One rendering of the live audio-graph diagram of a mixer with 8 inputs: the mixer draws
// itself (three matrix mixers, 8 chains of source, converter and varispeed), Graphviz lays
// the graph out with `dot` and renders a PNG. Goal: 40 ms or less per rendering.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

using namespace qtr;

namespace {

class NamedSource final : public QTRAU_Renderable, public Graphable {
public:
    NamedSource(std::string id, double rate) : id_(std::move(id)), rate_(rate) {}
    AVAudioFormat producesAudioInFormat() const override { return *AVAudioFormat::standardFormat(rate_, 1); }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override { return addToGraph(amg, "Microphone " + id_); }
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) override {
        auto n = std::make_shared<GraphNode>(id_);
        n->label = label + "\nNative: 1ch " + std::to_string(static_cast<int>(rate_)) + "Hz";
        amg.registerNode(n);
        return n;
    }

private:
    std::string id_;
    double rate_;
};

void BM_DiagramOf8InputMixer(benchmark::State& state) {
    auto mixer = AU_AudioMixer::make();
    mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    const double rates[] = {48000, 44100, 32000, 22050, 96000, 16000, 88200, 24000};
    for (int i = 0; i < 8; ++i)
        mixer->setInputDevice("input-" + std::to_string(i), std::make_shared<NamedSource>("src" + std::to_string(i), rates[i]),
                              MonitoringOptions::outputAndMonitored);
    auto top = std::make_shared<AU_AudioMixerGraph>(mixer);
    AudioMixingGraph amg;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = syncWait(amg.render(
            [top, actor = &mixer->actor()](AudioMixingGraph& g) -> Task<void> {
                MixerActor::run(*actor, [&] { top->addToGraph(g); });
                co_return;
            },
            "png"));
        bytes = png.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["png_bytes"] = static_cast<double>(bytes);
    state.counters["nodes"] = static_cast<double>(amg.graph.nodes.size());
}
BENCHMARK(BM_DiagramOf8InputMixer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
