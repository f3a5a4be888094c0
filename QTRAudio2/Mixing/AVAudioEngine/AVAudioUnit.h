// A node that owns one of our audio units, with the bus arrays a node shows: per side a
// list of buses, each enabled or not and with an optional format. The matrix-mixer
// operations set such a node up as a mixer of one output bus and write its crosspoints.
//
//   AVAudioUnit mixer(std::make_unique<au::MatrixMixerUnit>());
//   mixer.matrixMixer_setup(*AVAudioFormat::standardFormat(48000, 2));
//   mixer.matrixMixer_ApplyVolumeLayout(monoLayout, 2);   // input channels from 2 on
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "platform/coreaudio/AudioEngine.h"
#include "platform/coreaudio/AudioUnitBase.h"

namespace qtr {

namespace au = platform::au;

struct QTR_AUDIO2_EXPORT AVAudioUnitBus {
    bool enabled = false;
    std::optional<AVAudioFormat> format;
};

// An engine node: attached to an audio engine, its input buses are fed by the nodes
// connected to them.
class QTR_AUDIO2_EXPORT AVAudioUnit : public au::UnitNode {
public:
    static constexpr std::uint32_t kMaximumFramesToRender = 2048;

    explicit AVAudioUnit(std::unique_ptr<au::AudioUnitBase> unit);
    virtual ~AVAudioUnit();

    au::AudioUnitBase* audioUnit() const { return unit_.get(); }
    const std::vector<AVAudioUnitBus>& inputBusses() const { return inputBusses_; }
    const std::vector<AVAudioUnitBus>& outputBusses() const { return outputBusses_; }
    // Sets one side's bus count on the unit and enables every bus of it.
    void setBusCount(bool input, std::size_t count);
    void setBusEnabled(bool input, std::size_t bus, bool enabled);
    // The unit's format of one bus.
    std::optional<AVAudioFormat> formatForBus(bool input, std::uint32_t bus) const;
    // Calls `work` with the unit; a non-zero status throws AudioErrors::osStatusError.
    void wrapAUAndThrow(const std::function<ca::OSStatus(au::AudioUnitBase*)>& work) const;

    // One input bus, one output bus in `outputFormat`, initialised, at most 2048 frames
    // per render call, input and output enabled.
    void matrixMixer_setup(const AVAudioFormat& outputFormat);
    void matrixMixer_Prop_SetInputBusCount(long numBusses);
    void matrixMixer_Prop_SetOutputBusCount(long numBusses);
    // Throws noBusses without output buses, busIsNotEnabled when bus 0 is disabled.
    void matrixMixer_Prop_SetOutputFormat(const AVAudioFormat& format);
    void matrixMixer_Param_EnableIO();
    // Writes the crosspoints of one input whose channels start at matrix input
    // `channelOffset`: (i + offset) x 65536 + j, each gain clamped to 0...1 (NaN 0).
    void matrixMixer_ApplyVolumeLayout(const AVAudioChannelLayoutPtr& inputLayout, std::uint32_t channelOffset);

private:
    std::unique_ptr<au::AudioUnitBase> unit_;
    std::vector<AVAudioUnitBus> inputBusses_, outputBusses_;
};

// A crosspoint gain as written: clamped to 0...1, NaN 0.
QTR_AUDIO2_EXPORT float clampedCrosspointVolume(float volume);

// A parameter group as text, one line each ending in a line feed: `indent` spaces, "Group: ",
// its identifier, ", " and its display name; then each child in order, a parameter as
// the indent and its description, a group as its own dump indented 2 more. Without a
// group: the indent and "End of group".
QTR_AUDIO2_EXPORT std::string dumpParameterGroup(const au::AUParameterGroup* group, int indent);
// The dump of the node's unit's parameter tree from indent 0.
QTR_AUDIO2_EXPORT std::string dumpAUParameterTree(const AVAudioUnit& node);

}  // namespace qtr
