#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioEngine.h"

#include <cstdio>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/Input/AVAudioEngine/AVAE_InputNodes.h"

namespace qtr {

void AVAudioEngine::enableManualRendering(const AVAudioFormat& format, std::uint32_t maximumFrameCount) {
    const ca::OSStatus status = enableManualRenderingMode(format.streamDescription(), maximumFrameCount);
    if (status != 0) throw AudioErrors::status(status);
}

AVAudioFormat AVAudioEngine::manualRenderingFormat() const {
    const auto asbd = platform::au::AudioEngine::manualRenderingFormat();
    if (auto f = AVAudioFormat::withStreamDescription(asbd)) return *f;
    return *AVAudioFormat::standardFormat(48000, 2);
}

void AVAudioEngine::startAndThrow() {
    const ca::OSStatus status = start();
    if (status != 0) throw AudioErrors::status(status);
}

void AVAudioEngine::connectAndThrow(AVAudioNode& source, AVAudioNode& destination, std::uint32_t sourceBus,
                                    std::uint32_t destinationBus, const std::optional<AVAudioFormat>& format) {
    std::optional<ca::AudioStreamDescription> asbd;
    if (format) asbd = format->streamDescription();
    const ca::OSStatus status = connect(source, destination, sourceBus, destinationBus, asbd);
    if (status != 0) throw AudioErrors::status(status);
}

std::optional<AVAudioFormat> outputFormatOf(const AVAudioNode& node, std::uint32_t bus) {
    auto f = node.outputFormat(bus);
    if (!f) return std::nullopt;
    return AVAudioFormat::withStreamDescription(*f);
}

std::optional<AVAudioFormat> inputFormatOf(const AVAudioNode& node, std::uint32_t bus) {
    auto f = node.inputFormat(bus);
    if (!f) return std::nullopt;
    return AVAudioFormat::withStreamDescription(*f);
}

std::vector<platform::au::ConnectionPoint> guardedConnectionListing(
    const AVAudioNode& node, const std::function<std::vector<platform::au::ConnectionPoint>()>& list) {
    try {
        return list();
    } catch (const std::exception& e) {
        std::printf("Could no get nodes for : %s\n", e.what());
    } catch (...) {
        std::printf("Could no get nodes for : an unknown exception, listing %s\n", node.description().c_str());
    }
    return {};
}

std::string identifierForGraphNode(const AVAudioNode& node) { return node.description(); }

std::string labelForGraphNode(const AVAudioNode& node) {
    if (auto* capture = dynamic_cast<const AVAE_AVCaptureDeviceInputNode*>(&node))
        return "AVF: " + capture->device().localizedName;
    if (auto* fed = dynamic_cast<const AVAE_ExternallyFedInputNode*>(&node))
        return "Ext: " + (fed->buffer() ? fed->buffer()->name() : fed->name());
    return node.className();
}

void addEngineNodesToGraph(AudioMixingGraph& amg, AVAudioEngine& engine, const std::optional<std::string>& clusterID) {
    for (AVAudioNode* node : engine.attachedNodes()) {
        const std::string id = identifierForGraphNode(*node);
        if (auto existing = amg[id]) {
            // Drawn already: the label is refreshed and the node stated again.
            existing->label = labelForGraphNode(*node);
            amg.addNode(existing);
            continue;
        }
        auto g = std::make_shared<GraphNode>(id);
        g->clusterID = clusterID;
        g->label = labelForGraphNode(*node);
        g->look = AudioMixingGraph::kEngineLook;
        amg.registerNode(g);
    }
}

namespace {

void describeOutputConnections(AudioMixingGraph& amg, AVAudioEngine& engine, AVAudioNode& node) {
    auto from = amg[identifierForGraphNode(node)];
    if (!from) {
        std::printf("No graph node exists for audio node: %s\n", node.description().c_str());
        return;
    }
    for (std::uint32_t bus = 0; bus < node.numberOfOutputs(); ++bus) {
        const auto points = guardedConnectionListing(node, [&] { return engine.outputConnectionPoints(node, bus); });
        if (points.empty()) return;
        const auto fromFormat = outputFormatOf(node, bus);
        for (const auto& point : points) {
            if (!point.node) {
                std::printf("Node %s has a connection: %s, but no target AVAudioNode\n", node.description().c_str(),
                            point.description().c_str());
                continue;
            }
            auto to = amg[identifierForGraphNode(*point.node)];
            if (!to) {
                std::printf("Node %s has a connection: %s, but no target node in the nodeMap\n",
                            node.description().c_str(), point.description().c_str());
                break;
            }
            // A bus without a format is still a connection: the edge says what is missing.
            amg.audioConnectNodes(*from, fromFormat, *to, inputFormatOf(*point.node, point.bus),
                                  AudioMixingGraph::kStyleSolid, static_cast<int>(bus), static_cast<int>(point.bus));
        }
    }
}

}  // namespace

GraphNodePtr addEngineToGraph(AudioMixingGraph& amg, AVAudioEngine& engine) {
    addEngineNodesToGraph(amg, engine, std::nullopt);
    for (AVAudioNode* node : engine.attachedNodes()) describeOutputConnections(amg, engine, *node);
    return amg[identifierForGraphNode(engine.mainMixerNode())];
}

}  // namespace qtr
