#include "QTRAudio2/Visualization/AudioUnitDiagram.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_UnitNodes.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/Runtime/Executor.h"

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

namespace {
void addErrorLines(GraphNode& node, const AU_AbstractAU& unit) {
    const auto [errorLines, hasError] = GraphNode::getPossibleErrorsFromAU(unit);
    node.addTo(&GraphNode::label, errorLines, "\n");
    if (hasError) node.errorColor = AudioMixingGraph::kErrorColor;
}

// The render figures of an output: the count line given, then copied / requested, the
// last render time and the silence flag.
void addRenderLines(std::vector<std::string>& lines, const AudioStats& stats, std::string countLine) {
    lines.push_back(std::move(countLine));
    lines.push_back(fmt::format("Render: {} / {}", stats.audioCallCopied.load(), stats.numFramesRequested.load()));
    lines.push_back(renderTimeLine(stats));
    lines.push_back(std::string("Last Render Silence?: ") + (stats.audioLastCallWasKnownSilence.load() ? "Yes" : "No"));
}
}  // namespace

std::string renderTimeLine(const AudioStats& stats) {
    const auto host = stats.audioCallLastSuccess.load();
    if (host == 0) return "Render time: nil";
    // Host time is the monotonic clock: place it on the wall clock, then count from 2001.
    const auto nowHost = monotonicNanoseconds();
    const double wallNow = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double wall = wallNow - static_cast<double>(nowHost - static_cast<std::int64_t>(host)) / 1e9;
    return fmt::format("Render time: {}", wall - 978307200.0);
}

GraphNodePtr addDeviceInputToGraph(AudioMixingGraph& amg, AU_DeviceInputBase& input, const QTRCircularBuffer2* ring) {
    if (!input.hasBeenSetup()) return nullptr;
    const std::string id = (input.uniqueID().empty() ? std::string("<no unique ID!!!!>") : input.uniqueID()) + "-input";
    auto node = std::make_shared<GraphNode>(id);
    QTRError error;
    const auto format = input.normalizedDeviceFormat(&error);
    if (!format) {
        node->label = "Error:" + AudioErrors::calling(error).textForm();
    } else {
        const auto device = input.device();
        const std::string name = device && !device->deviceName().empty() ? device->deviceName() : "<no device name>";
        node->label = name + "\nNative:" + input.deviceNativeFormatString() + "\nOut:" + format->complexDescription();
    }
    addErrorLines(*node, input);
    QTRError sizeError, framesError;
    const auto bufferSize = input.bufferFrameSize(&sizeError);
    const auto frames = sizeError.domain.empty() ? input.maximumFramesToRender(&framesError) : 0;
    if (!sizeError.domain.empty() || !framesError.domain.empty()) {
        node->addTo(&GraphNode::label,
                    {"Error getting num frames: " +
                     (!sizeError.domain.empty() ? sizeError : framesError).localizedDescription()},
                    "\n");
    } else {
        node->addTo(&GraphNode::label,
                    {fmt::format("Max frames per render: {}, AU buffer size: {}. ", frames, bufferSize)}, "\n");
    }
    if (ring) node->addTo(&GraphNode::label, ringBufferGraphLines(RingBufferGraphFigures::of(*ring), *node), "\n");
    amg.registerNode(node);
    return node;
}

GraphNodePtr addVarispeedToGraph(AudioMixingGraph& amg, const AU_VarispeedBase& varispeed, const std::string& label) {
    const auto format = varispeed.format();
    if (!format) return std::make_shared<GraphNode>("AU without from/to formats");
    auto node = std::make_shared<GraphNode>(varispeed.uniqueID());
    node->label = label;
    node->addTo(&GraphNode::label, {"Format " + format->fullFormat(false, true), fmt::format("Rate: {}", varispeed.rate())},
                "\n");
    addErrorLines(*node, varispeed);
    amg.registerNode(node);
    return node;
}

GraphNodePtr addHALOutputToGraph(AudioMixingGraph& amg, CoreAudioHALOutputNode& output,
                                 const std::optional<std::string>& label) {
    auto node = std::make_shared<GraphNode>(output.uniqueID());
    const auto device = output.currentOutputDevice();
    node->label = label ? *label : (device && !device->deviceName().empty() ? device->deviceName() : "<unknown>");
    std::vector<std::string> lines;
    const auto& format = output.renderFormat();
    lines.push_back("Format: " + (format ? format->complexDescription() : std::string("<none>")));
    QTRError sizeError, framesError;
    const auto bufferSize = output.bufferFrameSize(&sizeError);
    const auto frames = sizeError.domain.empty() ? output.maximumFramesToRender(&framesError) : 0;
    if (sizeError.domain.empty() && framesError.domain.empty()) {
        lines.push_back(fmt::format("Max frames per slice: {}, AU buffer size: {}", frames, bufferSize));
    } else {
        std::printf("Failed to get data for the graph: %s\n",
                    (!sizeError.domain.empty() ? sizeError : framesError).localizedDescription().c_str());
    }
    auto& stats = output.stats();
    addRenderLines(lines, stats, fmt::format("Renders #: {}, Silent #: {}", stats.audioRenderCallCount.load(),
                                             stats.audioCallNumberOfSilentFetches.load()));
    addErrorLines(*node, output);
    node->addTo(&GraphNode::label, lines, "\n");
    amg.registerNode(node);
    return node;
}

GraphNodePtr addGenericOutputToGraph(AudioMixingGraph& amg, AU_GenericOutputBase& output) {
    auto node = std::make_shared<GraphNode>("Stream Output");
    std::vector<std::string> lines;
    const auto format = AVAudioFormat::withStreamDescription(output.inputFormat());
    lines.push_back("Format: " + (format ? format->fullFormat(true, true) : std::string("<none>")));
    QTRError error;
    const auto frames = output.maximumFramesToRender(&error);
    if (error.domain.empty())
        lines.push_back(fmt::format("Max frames per slice: {}", frames));
    else
        std::printf("Failed to get data for the output graph: %s\n", error.localizedDescription().c_str());
    const auto& stats = output.stats();
    addRenderLines(lines, stats, fmt::format("Renders #: {}", stats.audioRenderCallCount.load()));
    addErrorLines(*node, output);
    node->addTo(&GraphNode::label, lines, "\n");
    amg.registerNode(node);
    return node;
}

GraphNodePtr createBufferGraphNode(AudioMixingGraph& amg, const std::string& title, const AVAudioPCMBuffer& previewPCMBuffer,
                                   const AudioStats& stats) {
    auto node = std::make_shared<GraphNode>("previewBuffer");
    std::vector<std::string> lines{title,
                                   fmt::format("Size: {} / {}\n", previewPCMBuffer.frameLength(), previewPCMBuffer.frameCapacity()),
                                   fmt::format("# Renders: {}", stats.audioRenderCallCount.load())};
    const auto last = stats.lastSuccessHostTime();
    if (!last) {
        lines.push_back("Render Time: NONE");
        node->stateColor = AudioMixingGraph::kWarningColor;
    } else {
        lines.push_back(renderTimeLine(stats).replace(0, std::string("Render time").size(), "Render Time"));
        const double age = static_cast<double>(monotonicNanoseconds() - *last) / 1e9;
        if (std::fabs(age) > 2.0) {
            lines.push_back("RENDER TIMED OUT");
            node->stateColor = AudioMixingGraph::kErrorColor;
        } else {
            node->stateColor = AudioMixingGraph::kNormalColor;
        }
    }
    lines.push_back(fmt::format("Last requested: {}", stats.numFramesRequested.load()));
    lines.push_back(fmt::format("Last copied: {}", stats.audioCallCopied.load()));
    node->addTo(&GraphNode::label, lines, "\n");
    node->look = AudioMixingGraph::kPreviewBufferLook;
    amg.graph.nodes.push_back(node);
    return node;
}

GraphNodePtr addSilenceToGraph(AudioMixingGraph& amg, const SilenceGenerator& silence, const std::string& label) {
    auto node = std::make_shared<GraphNode>("silence");
    node->label = label;
    const auto text = silence.format().complexDescription();
    node->addTo(&GraphNode::label, {"From: " + text, "To: " + text}, "\n");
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
