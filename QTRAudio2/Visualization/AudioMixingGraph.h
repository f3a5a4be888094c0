// The audio-graph diagram: graph objects add nodes and edges about themselves to an
// AudioMixingGraph, which Graphviz then lays out (`dot`) and renders (PNG) on the
// GraphActor thread. The model here is plain data; it becomes a Graphviz graph only at
// render time, through cgraph, which quotes every name and text itself.
//
//   AudioMixingGraph amg;
//   auto png = co_await amg.render([&](AudioMixingGraph& g) -> Task<void> {
//       mixer.addToGraph(g);
//       co_return;
//   }, "png");
//
// One builder at a time: there is no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace qtr {

class AU_AbstractAU;
class AVAudioFormat;

struct QTR_AUDIO2_EXPORT GraphNode {
    explicit GraphNode(std::string identifier) : identifier(std::move(identifier)) {}

    std::string identifier;  // unique within a graph; also the node's name
    std::optional<std::string> label;       // lines joined with "\n"
    std::optional<std::string> errorColor;  // outline colour
    std::optional<std::string> stateColor;  // fill colour
    std::optional<std::string> alarmColor;  // text colour
    std::optional<std::string> look;        // shape
    std::optional<std::string> clusterID;

    // Appends `lines` to a text attribute: its current text (if any) followed by the
    // lines, all joined with `separator`.
    void addTo(std::optional<std::string> GraphNode::*attribute, const std::vector<std::string>& lines,
               const std::string& separator);
    // The error lines of a unit and whether it reports an error: "Last Error: " + the
    // error when its last render error cannot be read, "No Render Error" for status 0,
    // else "Last Render Error Code: " + the status.
    static std::pair<std::vector<std::string>, bool> getPossibleErrorsFromAU(const AU_AbstractAU& source);
};

using GraphNodePtr = std::shared_ptr<GraphNode>;

struct QTR_AUDIO2_EXPORT GraphEdge {
    std::string from, to;
    std::optional<std::string> style;      // a Graphviz line style
    std::optional<std::string> tailLabel;  // source-side text
    std::optional<std::string> headLabel;  // destination-side text
    std::optional<std::string> color;
    std::optional<int> weight;
};

struct QTR_AUDIO2_EXPORT DiagramGraph {
    std::vector<GraphNodePtr> nodes;  // in the order added; repeats merge, later attributes winning
    std::vector<GraphEdge> edges;
    // The largest drawing in inches ("width,height"); a larger graph is scaled down. The
    // views show the image scaled to fit anyway, and rendering cost grows with pixels.
    std::string maximumSizeInches = "12,8";
};

class QTR_AUDIO2_EXPORT GraphvizError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QTR_AUDIO2_EXPORT AudioMixingGraph {
public:
    static constexpr const char* kErrorColor = "red";
    static constexpr const char* kWarningColor = "orange";
    static constexpr const char* kNormalColor = "black";
    static constexpr const char* kEngineLook = "component";
    static constexpr const char* kPreviewBufferLook = "note";
    // Edge line styles callers pass to audioConnectNodes.
    static constexpr int kStyleSolid = 0;
    static constexpr int kStyleDashed = 1;

    explicit AudioMixingGraph(bool debugDump = false) : debugDump_(debugDump) {}

    std::map<std::string, GraphNodePtr> nodeMap;
    DiagramGraph graph;

    // The node registered under the identifier, or nullptr. Touches only `nodeMap`.
    GraphNodePtr operator[](const std::string& identifier) const;
    // Stores (or, with nullptr, removes) the index entry. Touches only `nodeMap`.
    void setNode(const std::string& identifier, GraphNodePtr node);
    // Indexes the node under its identifier and adds it to the graph.
    void registerNode(const GraphNodePtr& node);
    void addNode(const GraphNodePtr& node) { graph.nodes.push_back(node); }
    void addEdge(GraphEdge edge) { graph.edges.push_back(std::move(edge)); }

    // An edge between two audio nodes with the formats (and buses, when 0 or more) at its
    // ends; a missing destination format reads "(no output format!?)", a missing source
    // format "(no source format!?)" (with its bus), each on an orange edge.
    void audioConnectNodes(const GraphNode& from, const std::optional<AVAudioFormat>& fromFormat, const GraphNode& to,
                           const std::optional<AVAudioFormat>& toFormat, int style, int fromBus, int toBus);

    // Starts from an empty graph and index, awaits the builder, then lays the graph out
    // and renders it in `format` ("png", "svg", "dot", ...) on the GraphActor thread. A
    // Graphviz failure throws GraphvizError, after handing the DOT text of the graph to
    // the debug handler when one is given.
    Task<std::vector<std::uint8_t>> render(std::function<Task<void>(AudioMixingGraph&)> builder, std::string format,
                                           std::function<void(const std::string&)> debugHandler = {});

    // The graph as DOT text, written by Graphviz (blocks on the GraphActor thread when
    // called from elsewhere).
    static std::string dotText(const DiagramGraph& graph);
    // Lays out and renders a graph; on the GraphActor thread.
    static std::vector<std::uint8_t> renderGraph(const DiagramGraph& graph, const std::string& format);

private:
    bool debugDump_;
};

class QTR_AUDIO2_EXPORT Graphable {
public:
    virtual ~Graphable() = default;
    virtual GraphNodePtr addToGraph(AudioMixingGraph& amg) = 0;
    virtual GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) = 0;
};

class QTR_AUDIO2_EXPORT GraphNodeIdentifiable {
public:
    virtual ~GraphNodeIdentifiable() = default;
    virtual std::string labelForGraphNode() const = 0;
    virtual std::string identifierForGraphNode() const = 0;
};

// Something that adds lines (and perhaps a colour) to a node another object drew.
class QTR_AUDIO2_EXPORT GraphableNodeAddition {
public:
    virtual ~GraphableNodeAddition() = default;
    virtual std::vector<std::string> addToNode(GraphNode& node) = 0;
};

}  // namespace qtr
