#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"

#include <fmt/format.h>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAE_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/Visualization/AudioUnitDiagram.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {

// The diagram node of an input's source: a contributor of its own (the generators among
// them) or a device input.
GraphNodePtr sourceNode(AudioMixingGraph& amg, const std::shared_ptr<QTRAU_Renderable>& source) {
    if (auto* graphable = dynamic_cast<Graphable*>(source.get())) return graphable->addToGraph(amg);
    if (auto* device = dynamic_cast<AU_DeviceInputBase*>(source.get())) {
        auto* ringed = dynamic_cast<QTRAU_RenderableWithCircularBuffer*>(source.get());
        return addDeviceInputToGraph(amg, *device, ringed ? ringed->circularBuffer() : nullptr);
    }
    return nullptr;
}

std::string full(const AVAudioFormat& format) { return format.fullFormat(true, true); }

}  // namespace

std::string AU_AudioMixerGraph::identifierForGraphNode() const { return mixer_->uniqueID(); }

GraphNodePtr AU_AudioMixerGraph::addToGraph(AudioMixingGraph& amg) {
    auto& mixer = *mixer_;
    if (!mixer.initialized()) return nullptr;
    auto monitor = addMatrixMixerToGraph(amg, mixer.monitorMixer());
    if (!monitor) {
        QTR_LOG_ERROR(Shared2::app(), "Cannot make node for previewMixer");
        return nullptr;
    }
    auto volume = addMatrixMixerToGraph(amg, mixer.volumeMixer());
    if (!volume) {
        QTR_LOG_ERROR(Shared2::app(), "Cannot make node for volumeMixer");
        return nullptr;
    }
    auto stream = addMatrixMixerToGraph(amg, mixer.streamOutputMixer());
    if (!stream) {
        QTR_LOG_ERROR(Shared2::app(), "Cannot make node for streamOutputMixer");
        return nullptr;
    }
    // The stream-output node is drawn again at the end with these lines (a copy: the
    // later statement of a node wins in the diagram).
    auto streamNode = std::make_shared<GraphNode>(*stream);
    if (mixer.useStreamOutputCircularBuffer() && mixer.streamOutputCircularBuffer())
        streamNode->addTo(&GraphNode::label,
                          ringBufferGraphLines(RingBufferGraphFigures::of(*mixer.streamOutputCircularBuffer()), *streamNode),
                          "\n");
    else
        streamNode->addTo(&GraphNode::label, {"Circular Buffer not in use"}, "\n");

    auto disconnecting = std::make_shared<GraphNode>("Disconnecting");
    disconnecting->label = "Disconnecting";
    for (const auto& t : mixer.providersToBeDestroyed())
        disconnecting->addTo(&GraphNode::label, {t->name + ": " + t->node->producesAudioInFormat().fullFormat(false, true)},
                             "\n");
    amg.registerNode(disconnecting);

    const auto outputFormat = mixer.outputFormat();
    for (const auto& name : mixer.getNamesOfBufferProviders()) {
        auto tracking = mixer.trackingFor(name);
        if (!tracking) continue;
        auto& node = *tracking->node;
        auto source = sourceNode(amg, node.source());
        if (!source) continue;
        auto converter = node.converter().addToGraph(amg, "Audio Converter");
        if (!converter) continue;
        auto sync = node.varispeedForSync().addToGraph(amg, "Varispeed Sync");
        if (!sync || !amg[sync->identifier]) continue;
        GraphNodePtr ringVarispeed;
        if (auto* ringed = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(&node))
            ringVarispeed = ringed->varispeedForCircularBuffer().addToGraph(amg, "Varispeed CB Control");

        GraphEdge a{source->identifier, converter->identifier};
        try {
            a.tailLabel = full(node.source()->producesAudioInFormat());
            if (auto from = node.converter().fromAudioFormat()) a.headLabel = full(*from);
        } catch (const std::exception&) {
            // A source that cannot tell its format: the edge has no texts.
        }
        if (ringVarispeed && amg[ringVarispeed->identifier]) {
            amg.addEdge(GraphEdge{converter->identifier, ringVarispeed->identifier});
            amg.addEdge(GraphEdge{ringVarispeed->identifier, sync->identifier});
        } else {
            amg.addEdge(GraphEdge{converter->identifier, sync->identifier});
        }
        GraphEdge c{sync->identifier, volume->identifier};
        if (auto to = node.converter().toAudioFormat()) c.tailLabel = full(*to);
        GraphEdge d{volume->identifier, monitor->identifier};
        if (outputFormat) d.tailLabel = full(*outputFormat);
        source->addTo(&GraphNode::label, {"Monitoring: " + description(tracking->monitoring())}, "\n");
        amg.addEdge(std::move(a));
        amg.addEdge(std::move(c));
        amg.addEdge(std::move(d));
        amg.addNode(source);
    }

    GraphEdge e{volume->identifier, streamNode->identifier};
    if (outputFormat) e.headLabel = full(*outputFormat);
    auto& stats = mixer.streamOutputBufferPublisherStats();
    streamNode->addTo(&GraphNode::label,
                      {fmt::format("Render Call Count/Published: {}", stats.audioRenderCallCount.load()),
                       fmt::format("Last sample count: {}", stats.audioCallCopied.load())},
                      "\n");
    amg.addNode(streamNode);
    amg.addEdge(std::move(e));
    return nullptr;
}

AU_TopLevel::AU_TopLevel(std::shared_ptr<AU_AudioMixer> mixer, std::shared_ptr<CoreAudioHALOutputNode> preview)
    : mixer_(std::move(mixer)), preview_(std::move(preview)) {
    joiner_ = std::make_unique<AU_Joiner>(mixer_->monitorMixer().uniqueID(), preview_ ? preview_->uniqueID() : "");
}

AU_TopLevel::AU_TopLevel(std::shared_ptr<AVAE_AudioMixer> mixer, std::shared_ptr<CoreAudioHALOutputNode> preview)
    : engineMixer_(std::move(mixer)), preview_(std::move(preview)) {
    joiner_ = std::make_unique<AVAE_Joiner>(engineMixer_->audioEngine()->outputNode().description(),
                                            preview_ ? preview_->uniqueID() : "");
}

GraphNodePtr AU_TopLevel::addToGraph(AudioMixingGraph& amg) {
    if (engineMixer_) engineMixer_->addToGraph(amg);
    else AU_AudioMixerGraph(mixer_).addToGraph(amg);
    if (preview_) {
        const auto device = preview_->currentOutputDevice();
        addHALOutputToGraph(amg, *preview_,
                            device && !device->deviceName().empty() ? device->deviceName() : std::string("<unknown>"));
    }
    if (auto silence = mixer_ ? mixer_->trackingFor("silence") : nullptr) {
        if (auto* s = dynamic_cast<SilenceGenerator*>(silence->node->source().get())) addSilenceToGraph(amg, *s, "Silence");
    }
    auto last = amg[joiner_->lastNodeInMixerGraphID()];
    if (!last) {
        QTR_LOG_ERROR(Shared2::app(),
                      "Graphing Error: Cannot find the engine output node (mixer? last node in the mixer chain?) in the "
                      "graphviz graph, with ID: {}; so we cannot graph the connection from mixer -> output node",
                      mixer_ ? mixer_->uniqueID() : engineMixer_->uuid());
        return nullptr;
    }
    auto output = amg[joiner_->outputNodeID()];
    if (!output) {
        QTR_LOG_ERROR(Shared2::app(),
                      "Graphing Error: No hal output  node in the graph. So we cannot make the edge connection from mixer "
                      "-> output node.");
        return nullptr;
    }
    GraphEdge edge{last->identifier, output->identifier};
    const auto format = mixer_ ? mixer_->outputFormat() : engineMixer_->outputFormat();
    edge.tailLabel = format ? format->fullFormat(false, true) : std::string("<no format>");
    amg.addEdge(std::move(edge));
    return nullptr;
}

}  // namespace qtr
