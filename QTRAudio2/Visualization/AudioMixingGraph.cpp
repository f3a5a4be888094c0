#include "QTRAudio2/Visualization/AudioMixingGraph.h"

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"
#include "QTRAudio2/Visualization/GraphActor.h"

namespace qtr {

void GraphNode::addTo(std::optional<std::string> GraphNode::*attribute, const std::vector<std::string>& lines,
                      const std::string& separator) {
    auto& text = this->*attribute;
    for (const auto& line : lines) {
        if (text)
            *text += separator + line;
        else
            text = line;
    }
}

std::pair<std::vector<std::string>, bool> GraphNode::getPossibleErrorsFromAU(const AU_AbstractAU& source) {
    // Never fails: an unreadable error property becomes the "Last Error: " line.
    QTRError error;
    ca::OSStatus status = 0;
    try {
        if (source.auClassInstance())
            status = source.getLastRenderError(&error);
        else
            error = QTRError::errorWithMessage("the node has no audio unit");
    } catch (const std::exception& e) {
        error = QTRError::errorWithMessage(e.what());
    }
    if (!error.domain.empty()) return {{"Last Error: " + error.localizedDescription()}, true};
    if (status == 0) return {{"No Render Error"}, false};
    return {{"Last Render Error Code: " + std::to_string(status)}, true};
}

}  // namespace qtr

namespace qtr {

GraphNodePtr AudioMixingGraph::operator[](const std::string& identifier) const {
    auto it = nodeMap.find(identifier);
    return it == nodeMap.end() ? nullptr : it->second;
}

void AudioMixingGraph::setNode(const std::string& identifier, GraphNodePtr node) {
    if (node)
        nodeMap[identifier] = std::move(node);
    else
        nodeMap.erase(identifier);
}

void AudioMixingGraph::registerNode(const GraphNodePtr& node) {
    nodeMap[node->identifier] = node;
    graph.nodes.push_back(node);
}

namespace {
std::string endText(const AVAudioFormat& format, int bus) {
    std::string text = format.fullFormat(false, true) + " ";
    if (bus >= 0) text += "bus:" + std::to_string(bus);
    return text;
}
}  // namespace

void AudioMixingGraph::audioConnectNodes(const GraphNode& from, const std::optional<AVAudioFormat>& fromFormat,
                                         const GraphNode& to, const std::optional<AVAudioFormat>& toFormat, int style,
                                         int fromBus, int toBus) {
    GraphEdge edge;
    edge.from = from.identifier;
    edge.to = to.identifier;
    edge.style = style == kStyleDashed ? "dashed" : "solid";
    edge.weight = 2;
    if (fromFormat) {
        edge.tailLabel = endText(*fromFormat, fromBus);
    } else {
        edge.tailLabel = "(no source format!?)" + std::string(fromBus >= 0 ? " bus:" + std::to_string(fromBus) : "");
        edge.color = kWarningColor;
    }
    if (toFormat) {
        edge.headLabel = endText(*toFormat, toBus);
    } else {
        edge.headLabel = "(no output format!?)";
        edge.color = kWarningColor;
    }
    graph.edges.push_back(std::move(edge));
}

Task<std::vector<std::uint8_t>> AudioMixingGraph::render(std::function<Task<void>(AudioMixingGraph&)> builder,
                                                          std::string format,
                                                          std::function<void(const std::string&)> debugHandler) {
    graph = DiagramGraph{};
    nodeMap.clear();
    co_await builder(*this);
    const DiagramGraph copy = graph;
    co_await on(GraphActor::shared());
    std::vector<std::uint8_t> bytes;
    std::exception_ptr failure;
    try {
        bytes = renderGraph(copy, format);
    } catch (const GraphvizError&) {
        failure = std::current_exception();
    }
    if (failure) {
        if (debugHandler) debugHandler(dotText(graph));
        std::rethrow_exception(failure);
    }
    co_return bytes;
}

}  // namespace qtr
