#include "QTRAudio2/Visualization/AudioUnitDiagram.h"

#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"

namespace qtr {

GraphNodePtr addMatrixMixerToGraph(AudioMixingGraph& amg, const AU_MatrixMixerBase& mixer,
                                   const std::optional<std::string>& label) {
    auto node = std::make_shared<GraphNode>(mixer.uniqueID());
    node->label = label ? *label : mixer.name() + "," + mixer.describeMatrixLayout();
    QTRError error;
    const auto frames = mixer.maximumFramesToRender(&error);
    if (error.domain.empty())
        node->addTo(&GraphNode::label, {"Max frames per slice: " + std::to_string(frames)}, "\n");
    else
        std::printf("Could not get max buffers; while building graph: %s\n", error.localizedDescription().c_str());
    const auto [errorLines, hasError] = GraphNode::getPossibleErrorsFromAU(mixer);
    node->addTo(&GraphNode::label, errorLines, "\n");
    if (hasError) node->errorColor = AudioMixingGraph::kErrorColor;
    amg.registerNode(node);
    return node;
}

RingBufferGraphFigures RingBufferGraphFigures::of(const QTRCircularBuffer2& ring) {
    RingBufferGraphFigures f;
    f.framesInBufferMA = ring.numberOfFramesInBufferMA();
    f.capacityInFrames = ring.capacityInFrames();
    f.pointerDistanceMA = ring.pointerDistanceMA();
    f.fetchCount = ring.fetchCount();
    f.storeCount = ring.storeCount();
    f.failedFetches = ring.failedFetches();
    f.failedStores = ring.failedStores();
    f.resetsLagging = ring.numberOfAutomaticResetsLagging();
    f.resetsTooFast = ring.numberOfAutomaticResetsTooFast();
    f.resetsBadDequeueNum = ring.numberOfAutomaticResetsBadDequeueNum();
    f.lastStoredFrameNumber = ring.lastStoredFrameNumber();
    f.managedDequeueFrameNumber = ring.managedDequeueFrameNumber();
    f.dequeueLatency = ring.dequeueLatency();
    return f;
}

namespace {
std::string rate(const std::optional<double>& value) { return value ? fmt::format("{}", *value) : "n/a"; }

// a - b, saturated instead of overflowing.
std::int64_t distance(std::int64_t a, std::int64_t b) {
    std::int64_t d;
    if (__builtin_sub_overflow(a, b, &d))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return d;
}
}  // namespace

std::vector<std::string> ringBufferGraphLines(const RingBufferGraphFigures& f, GraphNode& node) {
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Queue Length: {}[ma] / {} [max], ptr dist: {}[ma]", f.framesInBufferMA,
                                f.capacityInFrames, f.pointerDistanceMA));
    lines.push_back(fmt::format("#Fetches: {}, {} p/s, ~{}Hz. Stores: {}, {} p/s, ~{}Hz", f.fetchCount,
                                rate(f.fetchesPerSecond), rate(f.fetchFramesPerSecond), f.storeCount,
                                rate(f.storesPerSecond), rate(f.storeFramesPerSecond)));
    lines.push_back(fmt::format("#Failed fetch: {}, store: {}", f.failedFetches, f.failedStores));
    lines.push_back(fmt::format("#Lag: {}, #TooFast: {}, #Bad: {}", f.resetsLagging, f.resetsTooFast,
                                f.resetsBadDequeueNum));
    lines.push_back(fmt::format("Ptr store: {}", f.lastStoredFrameNumber));
    lines.push_back(fmt::format("Ptr fetch: {}", f.managedDequeueFrameNumber));
    const std::int64_t d = distance(f.lastStoredFrameNumber, f.managedDequeueFrameNumber);
    const auto half = static_cast<std::int64_t>(static_cast<double>(f.capacityInFrames) * 0.5);
    if (d > f.capacityInFrames)
        node.stateColor = AudioMixingGraph::kErrorColor;
    else if (d > half)
        node.stateColor = AudioMixingGraph::kWarningColor;
    lines.push_back(fmt::format("DQ Latency: {}", f.dequeueLatency));
    lines.push_back(fmt::format("Ptr distance: {}", d));
    return lines;
}

}  // namespace qtr
