// The top of the audio graph for its diagram: a mixer and the preview output that plays
// its monitor bus, with a joiner that names the mixer's last diagram node and the
// output's node so the edge between them can be drawn.
//
//   auto top = std::make_shared<AU_TopLevel>(mixer, previewOutput);
//   updater graphables: {top}
#pragma once

#include <memory>
#include <string>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"

namespace qtr {

class AU_AudioMixer;
class AVAE_AudioMixer;
class CoreAudioHALOutputNode;

class QTR_AUDIO2_EXPORT TopLevelJoining {
public:
    virtual ~TopLevelJoining() = default;
    virtual std::string lastNodeInMixerGraphID() const = 0;
    virtual std::string outputNodeID() const = 0;
};

struct QTR_AUDIO2_EXPORT AU_Joiner final : TopLevelJoining {
    AU_Joiner(std::string last, std::string output) : lastNode(std::move(last)), outputNode(std::move(output)) {}
    std::string lastNode, outputNode;
    std::string lastNodeInMixerGraphID() const override { return lastNode; }
    std::string outputNodeID() const override { return outputNode; }
};

// For the engine mixer: its engine's output node (the node the engine's drawing gives it)
// and the preview output.
struct QTR_AUDIO2_EXPORT AVAE_Joiner final : TopLevelJoining {
    AVAE_Joiner(std::string last, std::string output) : lastNode(std::move(last)), outputNode(std::move(output)) {}
    std::string lastNode, outputNode;
    std::string lastNodeInMixerGraphID() const override { return lastNode; }
    std::string outputNodeID() const override { return outputNode; }
};

// The Audio Unit mixer as a diagram contributor: its three matrix mixers, the inputs
// being torn down, every input's chain into the volume mixer, and the volume mixer's
// edges to the monitor and stream-output mixers. It has no node of its own.
class QTR_AUDIO2_EXPORT AU_AudioMixerGraph final : public Graphable, public GraphNodeIdentifiable {
public:
    explicit AU_AudioMixerGraph(std::shared_ptr<AU_AudioMixer> mixer) : mixer_(std::move(mixer)) {}
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string&) override { return addToGraph(amg); }
    std::string labelForGraphNode() const override { return "AU Mixer"; }
    std::string identifierForGraphNode() const override;

private:
    std::shared_ptr<AU_AudioMixer> mixer_;
};

class QTR_AUDIO2_EXPORT AU_TopLevel final : public Graphable {
public:
    AU_TopLevel(std::shared_ptr<AU_AudioMixer> mixer, std::shared_ptr<CoreAudioHALOutputNode> preview);
    // Over the engine mixer (its engine pulled by the preview output).
    AU_TopLevel(std::shared_ptr<AVAE_AudioMixer> mixer, std::shared_ptr<CoreAudioHALOutputNode> preview);

    // The Audio Unit mixer; null over the engine mixer.
    const std::shared_ptr<AU_AudioMixer>& mixer() const { return mixer_; }
    const std::shared_ptr<AVAE_AudioMixer>& engineMixer() const { return engineMixer_; }
    const std::shared_ptr<CoreAudioHALOutputNode>& preview() const { return preview_; }
    const TopLevelJoining& joiner() const { return *joiner_; }

    // The mixer, the preview output titled with its device's name, the silence, and the
    // edge from the mixer's last node to the output. Always returns nothing.
    GraphNodePtr addToGraph(AudioMixingGraph& amg) override;
    GraphNodePtr addToGraph(AudioMixingGraph& amg, const std::string&) override { return addToGraph(amg); }

private:
    std::shared_ptr<AU_AudioMixer> mixer_;
    std::shared_ptr<AVAE_AudioMixer> engineMixer_;
    std::shared_ptr<CoreAudioHALOutputNode> preview_;
    std::unique_ptr<TopLevelJoining> joiner_;
};

}  // namespace qtr
