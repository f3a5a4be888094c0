#include "QTRAudio2/Mixing/AudioUnit/AU_AudioConverter.h"

#include <cstdio>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/AudioErrors.h"

namespace qtr {

namespace {
// The format's short description with its layout; the detailed one for a description
// that makes no format.
std::string describeForGraph(const std::optional<AVAudioFormat>& kept, const ca::AudioStreamDescription& format) {
    if (kept) return kept->fullFormat(false, true);
    return QTRAudioUtils::describeFormat(&format);
}
}  // namespace

AVAudioFormat QTRAU_Renderable::producesAudioInFormat() const {
    throw AudioErrors(AudioErrors::doesNotImplementNativeAudioFormat);
}

AU_AudioConverter::AU_AudioConverter(const AVAudioFormat& fromFormat, const AVAudioFormat& toFormat,
                                     std::shared_ptr<QTRAU_Renderable> source)
    : AU_AudioConverterBase(fromFormat, toFormat), renderable_(std::move(source)) {}

AU_AudioConverter::AU_AudioConverter(const ca::AudioStreamDescription& fromFormat,
                                     const ca::AudioStreamDescription& toFormat, std::shared_ptr<QTRAU_Renderable> source)
    : AU_AudioConverterBase(fromFormat, toFormat), renderable_(std::move(source)) {}

ca::OSStatus AU_AudioConverter::renderCallback(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                               std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* ioData) {
    if (!renderable_) return AU_AudioConverterBase::renderCallback(flags, timeStamp, bus, frames, ioData);
    return renderable_->renderAudio(*renderable_, flags, timeStamp, bus, frames, ioData);
}

GraphNodePtr AU_AudioConverter::addToGraph(AudioMixingGraph& amg) { return addToGraph(amg, "Audio Converter"); }

GraphNodePtr AU_AudioConverter::addToGraph(AudioMixingGraph& amg, const std::string& label) {
    const ca::AudioStreamDescription none{};
    if (fromFormat() == none || toFormat() == none) return std::make_shared<GraphNode>("AU without from/to formats");

    auto node = std::make_shared<GraphNode>(uniqueID());
    node->label = label;
    std::vector<std::string> lines{
        "From: " + describeForGraph(fromAudioFormat(), fromFormat()),
        "To: " + describeForGraph(toAudioFormat(), toFormat()),
        "Render Count: " + std::to_string(stats().audioRenderCallCount.load()),
        "Last Render Error: " + std::to_string(stats().audioLastPostRenderError.load()),
    };
    try {
        const auto frames = bridgeErrorToThrown<std::uint32_t>(
            [this](QTRError* error) { return maximumFramesToRender(error); });
        lines.push_back("Max frames per slice: " + std::to_string(frames));
    } catch (const AudioErrors& e) {
        std::printf("Could not get max buffers; while building graph: %s\n", e.what());
    }
    node->addTo(&GraphNode::label, lines, "\n");

    const auto [errorLines, hasError] = GraphNode::getPossibleErrorsFromAU(*this);
    node->addTo(&GraphNode::label, errorLines, "\n");
    if (hasError) node->errorColor = AudioMixingGraph::kErrorColor;

    amg.nodeMap[node->identifier] = node;
    amg.graph.nodes.push_back(node);
    return node;
}

}  // namespace qtr
