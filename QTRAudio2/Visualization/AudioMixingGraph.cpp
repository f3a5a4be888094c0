#include "QTRAudio2/Visualization/AudioMixingGraph.h"

#include "QTRAudio2/Mixing/Input/AudioUnit/Abstract/AU_AbstractAU.h"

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
