// The audio engine as the mixing library uses it: our engine (platform/coreaudio) with
// formats as AVAudioFormat, the manual-rendering face the HAL output node pulls, and the
// engine's drawing in the audio-graph diagram: every attached node (labelled by kind) and
// every connection with its formats and buses.
//
//   auto engine = std::make_shared<AVAudioEngine>();
//   engine->enableManualRendering(*AVAudioFormat::standardFormat(48000, 2), 2048);
//   addEngineToGraph(amg, *engine);      // -> the main mixer's node
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "platform/coreaudio/AudioEngine.h"

namespace qtr {

using AVAudioNode = platform::au::EngineNode;
using AVAudioSourceNode = platform::au::SourceNode;

class QTR_AUDIO2_EXPORT AVAudioEngine final : public platform::au::AudioEngine, public ManualRenderingEngine {
public:
    // Throws AudioErrors::osStatusError when the engine refuses (running, bad format).
    void enableManualRendering(const AVAudioFormat& format, std::uint32_t maximumFrameCount);
    bool isInManualRenderingMode() const override { return platform::au::AudioEngine::isInManualRenderingMode(); }
    AVAudioFormat manualRenderingFormat() const override;
    ca::OSStatus renderManually(std::uint32_t frames, ca::AudioBufferList* list, ca::OSStatus* status) override {
        return static_cast<ca::OSStatus>(platform::au::AudioEngine::renderManually(frames, list, status));
    }
    // Throws AudioErrors::osStatusError.
    void startAndThrow();
    void connectAndThrow(AVAudioNode& source, AVAudioNode& destination, std::uint32_t sourceBus,
                         std::uint32_t destinationBus, const std::optional<AVAudioFormat>& format);
};

// A node's format as an AVAudioFormat (nothing when the bus has none).
QTR_AUDIO2_EXPORT std::optional<AVAudioFormat> outputFormatOf(const AVAudioNode& node, std::uint32_t bus);
QTR_AUDIO2_EXPORT std::optional<AVAudioFormat> inputFormatOf(const AVAudioNode& node, std::uint32_t bus);

// Diagram identity of an engine node: its description; its label by kind ("AVF: " + the
// capture device's name, "Ext: " + the ring's name, else the class name).
std::string identifierForGraphNode(const AVAudioNode& node);
std::string labelForGraphNode(const AVAudioNode& node);

// Where an output bus of a node leads, listed by `list`; a listing that throws is printed
// ("Could no get nodes for : " + the failure) and answers no connection.
QTR_AUDIO2_EXPORT std::vector<platform::au::ConnectionPoint> guardedConnectionListing(
    const AVAudioNode& node, const std::function<std::vector<platform::au::ConnectionPoint>()>& list);

// Adds (or refreshes) a node per attached node, then the connections leaving each node:
// one edge per connection point, bus by bus until a bus without connections, with the
// formats of both ends (a missing one is named on the edge, which turns orange).
// Returns the main mixer's node (nothing when the engine has none drawn).
QTR_AUDIO2_EXPORT GraphNodePtr addEngineToGraph(AudioMixingGraph& amg, AVAudioEngine& engine);
void addEngineNodesToGraph(AudioMixingGraph& amg, AVAudioEngine& engine, const std::optional<std::string>& clusterID);

}  // namespace qtr
