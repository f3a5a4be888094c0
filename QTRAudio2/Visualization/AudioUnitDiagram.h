// What the units of the Audio Unit mixing graph draw into the diagram: matrix mixers and
// the statistics lines of a ring buffer. Each contribution registers its node (unless
// said otherwise) and returns it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

class AU_DeviceInputBase;
class AU_GenericOutputBase;
class AVAudioPCMBuffer;
class AU_MatrixMixerBase;
class AU_VarispeedBase;
class AVAudioFormat;
class CoreAudioHALOutputNode;
class QTRCircularBuffer2;
class SilenceGenerator;
class AudioStats;

// A matrix mixer titled `label` (default: its name, a comma and its crosspoint table),
// with its slice size and error lines.
QTR_AUDIO2_EXPORT GraphNodePtr addMatrixMixerToGraph(AudioMixingGraph& amg, const AU_MatrixMixerBase& mixer,
                                   const std::optional<std::string>& label = std::nullopt);

// A device input: nothing before it is set up; its device and formats (or the format
// query's error), error lines, slice sizes and, with a ring, the ring's lines.
GraphNodePtr addDeviceInputToGraph(AudioMixingGraph& amg, AU_DeviceInputBase& input,
                                   const QTRCircularBuffer2* ring = nullptr);
// A varispeed titled `label`, with its own format (without one, an unregistered node "AU
// without from/to formats"), its rate and its error lines.
GraphNodePtr addVarispeedToGraph(AudioMixingGraph& amg, const AU_VarispeedBase& varispeed, const std::string& label = "");
// The preview output's node titled `label` (default: its device's name).
GraphNodePtr addHALOutputToGraph(AudioMixingGraph& amg, CoreAudioHALOutputNode& output,
                                 const std::optional<std::string>& label = std::nullopt);
// The generic output that delivers a stream: node "Stream Output" (its label starts empty)
// with the error lines first, then its input format, slice size (or a printed line when
// that cannot be read), render counts, render time and silence flag.
QTR_AUDIO2_EXPORT GraphNodePtr addGenericOutputToGraph(AudioMixingGraph& amg, AU_GenericOutputBase& output);

// An output preview's buffer: node "previewBuffer" in the preview-buffer look, titled
// `title`, with the buffer's size as "Size: <frame length> / <frame capacity>", the render
// count, the last render time (orange "Render Time: NONE" without one; red with "RENDER
// TIMED OUT" when it is more than 2 s from now; black otherwise), the frames last requested
// and copied. Added to the graph but not registered: the caller connects it.
QTR_AUDIO2_EXPORT GraphNodePtr createBufferGraphNode(AudioMixingGraph& amg, const std::string& title, const AVAudioPCMBuffer& previewPCMBuffer,
                                   const AudioStats& stats);

// Post-render errors kept per node identifier, in the form the statistics keep them.
struct QTR_AUDIO2_EXPORT GraphableErrorInfo {
    std::optional<std::int64_t> audioLastPostRenderErrorSet;  // host time (ns)
    std::int32_t audioLastPostRenderError = 0;
    std::optional<std::string> audioLastPostRenderErrorString;
};
struct QTR_AUDIO2_EXPORT GraphableErrorsHolder {
    std::map<std::string, GraphableErrorInfo> map;
};

// The "silence" node.
GraphNodePtr addSilenceToGraph(AudioMixingGraph& amg, const SilenceGenerator& silence,
                               const std::string& label = "Silence");
// "Render time: " seconds since 1 January 2001 of a host time stamp (nanoseconds on the
// monotonic clock), or "nil" for none.
std::string renderTimeLine(const AudioStats& stats);

// The figures a ring buffer shows in the diagram.
struct QTR_AUDIO2_EXPORT RingBufferGraphFigures {
    std::int64_t framesInBufferMA = 0, capacityInFrames = 0, pointerDistanceMA = 0;
    std::uint64_t fetchCount = 0, storeCount = 0, failedFetches = 0, failedStores = 0;
    // Rates over the last second; absent when the ring keeps none.
    std::optional<double> fetchesPerSecond, fetchFramesPerSecond, storesPerSecond, storeFramesPerSecond;
    std::int64_t resetsLagging = 0, resetsTooFast = 0, resetsBadDequeueNum = 0;
    std::int64_t lastStoredFrameNumber = 0, managedDequeueFrameNumber = 0;
    std::uint64_t dequeueLatency = 0;

    static RingBufferGraphFigures of(const QTRCircularBuffer2& ring);
};

// The ring's statistics lines for a node another object drew; turns the node's fill
// orange when the pointer distance exceeds half the capacity and red above the capacity.
QTR_AUDIO2_EXPORT std::vector<std::string> ringBufferGraphLines(const RingBufferGraphFigures& figures, GraphNode& node);

class QTR_AUDIO2_EXPORT RingBufferGraphAddition final : public GraphableNodeAddition {
public:
    explicit RingBufferGraphAddition(const QTRCircularBuffer2& ring) : ring_(ring) {}
    std::vector<std::string> addToNode(GraphNode& node) override {
        return ringBufferGraphLines(RingBufferGraphFigures::of(ring_), node);
    }

private:
    const QTRCircularBuffer2& ring_;
};

}  // namespace qtr
