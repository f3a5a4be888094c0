// The audio-graph diagram under construction: nodes that graph objects add about
// themselves, indexed by identifier. Drawing it is another component's business; this is
// only the model the contributors fill. One builder at a time: there is no lock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qtr {

class AU_AbstractAU;

struct GraphNode {
    explicit GraphNode(std::string identifier) : identifier(std::move(identifier)) {}

    std::string identifier;  // unique within a graph
    std::optional<std::string> label;  // lines joined with "\n"
    std::optional<std::string> errorColor;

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

struct DiagramGraph {
    std::vector<GraphNodePtr> nodes;  // in the order added; repeats allowed
};

class AudioMixingGraph {
public:
    static constexpr const char* kErrorColor = "red";

    std::map<std::string, GraphNodePtr> nodeMap;
    DiagramGraph graph;
};

class Graphable {
public:
    virtual ~Graphable() = default;
    virtual GraphNodePtr addToGraph(AudioMixingGraph& amg) = 0;
    virtual GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string& label) = 0;
};

class GraphNodeIdentifiable {
public:
    virtual ~GraphNodeIdentifiable() = default;
    virtual std::string labelForGraphNode() const = 0;
    virtual std::string identifierForGraphNode() const = 0;
};

}  // namespace qtr
