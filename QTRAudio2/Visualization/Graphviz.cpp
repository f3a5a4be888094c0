// The only file that speaks to Graphviz. Every call runs on the GraphActor thread.
#include <graphviz/cgraph.h>
#include <graphviz/gvc.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>

#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRAudio2/Visualization/GraphActor.h"

namespace qtr {
namespace {

std::string& lastErrors() {
    static std::string text;
    return text;
}

// Graphviz's messages, kept on one line.
int collectError(char* message) {
    if (!message) return 0;
    auto& text = lastErrors();
    for (const char* p = message; *p; ++p) {
        const char c = (*p == '\n' || *p == '\r') ? ' ' : *p;
        if (c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += c;
    }
    return 0;
}

GVC_t* context() {
    static GVC_t* gvc = [] {
        agseterr(AGWARN);
        agseterrf(collectError);
        return gvContext();
    }();
    return gvc;
}

void setAttribute(void* object, int kind, const char* name, const std::optional<std::string>& value) {
    if (!value) return;
    // agsafeset declares the attribute with an empty default when it is new.
    agsafeset(object, const_cast<char*>(name), const_cast<char*>(value->c_str()), const_cast<char*>(""));
    (void)kind;
}

struct GraphHandle {
    Agraph_t* g = nullptr;
    ~GraphHandle() {
        if (g) agclose(g);
    }
};

void build(GraphHandle& handle, const DiagramGraph& model) {
    handle.g = agopen(const_cast<char*>("audio"), Agdirected, nullptr);
    if (!handle.g) throw GraphvizError("Graphviz could not make a graph: " + lastErrors());
    // Boxes hold the long multi-line labels of audio units more compactly than ellipses.
    agattr(handle.g, AGNODE, const_cast<char*>("shape"), const_cast<char*>("box"));
    if (!model.maximumSizeInches.empty())
        agattr(handle.g, AGRAPH, const_cast<char*>("size"), const_cast<char*>(model.maximumSizeInches.c_str()));
    for (const auto& node : model.nodes) {
        if (!node) continue;
        Agnode_t* n = agnode(handle.g, const_cast<char*>(node->identifier.c_str()), 1);
        setAttribute(n, AGNODE, "label", node->label);
        setAttribute(n, AGNODE, "color", node->errorColor);
        if (node->stateColor) {
            setAttribute(n, AGNODE, "style", std::string("filled"));
            setAttribute(n, AGNODE, "fillcolor", node->stateColor);
        }
        setAttribute(n, AGNODE, "fontcolor", node->alarmColor);
        setAttribute(n, AGNODE, "shape", node->look);
        setAttribute(n, AGNODE, "cluster", node->clusterID);
    }
    for (const auto& edge : model.edges) {
        Agnode_t* a = agnode(handle.g, const_cast<char*>(edge.from.c_str()), 1);
        Agnode_t* b = agnode(handle.g, const_cast<char*>(edge.to.c_str()), 1);
        Agedge_t* e = agedge(handle.g, a, b, nullptr, 1);
        setAttribute(e, AGEDGE, "style", edge.style);
        setAttribute(e, AGEDGE, "taillabel", edge.tailLabel);
        setAttribute(e, AGEDGE, "headlabel", edge.headLabel);
        setAttribute(e, AGEDGE, "color", edge.color);
        if (edge.weight) setAttribute(e, AGEDGE, "weight", std::to_string(*edge.weight));
    }
}

template <class F>
auto onGraphActor(F&& work) -> decltype(work()) {
    auto& actor = GraphActor::shared();
    if (actor.isCurrent()) return work();
    std::packaged_task<decltype(work())()> task(std::forward<F>(work));
    auto result = task.get_future();
    actor.post([&task] { task(); });
    return result.get();
}

}  // namespace

std::vector<std::uint8_t> AudioMixingGraph::renderGraph(const DiagramGraph& model, const std::string& format) {
    return onGraphActor([&] {
        lastErrors().clear();
        GVC_t* gvc = context();
        if (!gvc) throw GraphvizError("Graphviz could not start");
        GraphHandle handle;
        build(handle, model);
        if (gvLayout(gvc, handle.g, "dot") != 0) throw GraphvizError("Graphviz layout failed: " + lastErrors());
        char* data = nullptr;
        unsigned int length = 0;
        const int status = gvRenderData(gvc, handle.g, format.c_str(), &data, &length);
        std::vector<std::uint8_t> bytes;
        if (status == 0 && data) bytes.assign(data, data + length);
        if (data) gvFreeRenderData(data);
        gvFreeLayout(gvc, handle.g);
        if (status != 0 || bytes.empty())
            throw GraphvizError("Graphviz could not render \"" + format + "\": " +
                                (lastErrors().empty() ? std::string("no output") : lastErrors()));
        return bytes;
    });
}

std::string AudioMixingGraph::dotText(const DiagramGraph& model) {
    return onGraphActor([&] {
        lastErrors().clear();
        GVC_t* gvc = context();
        GraphHandle handle;
        build(handle, model);
        (void)gvc;
        // cgraph writes the graph as it was given (no layout) through a FILE stream.
        char* data = nullptr;
        std::size_t length = 0;
        std::string text;
        if (FILE* stream = open_memstream(&data, &length)) {
            agwrite(handle.g, stream);
            std::fclose(stream);
            if (data) text.assign(data, length);
        }
        std::free(data);
        return text;
    });
}

}  // namespace qtr
