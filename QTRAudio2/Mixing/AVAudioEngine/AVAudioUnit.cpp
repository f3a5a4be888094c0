#include "QTRAudio2/Mixing/AVAudioEngine/AVAudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/Extensions/FormatExtensions.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

AVAudioUnit::AVAudioUnit(std::unique_ptr<au::AudioUnitBase> unit) : au::UnitNode(unit.get()), unit_(std::move(unit)) {
    inputBusses_.resize(unit_->elementCount(au::kScopeInput));
    outputBusses_.resize(unit_->elementCount(au::kScopeOutput));
}

AVAudioUnit::~AVAudioUnit() = default;

void AVAudioUnit::wrapAUAndThrow(const std::function<ca::OSStatus(au::AudioUnitBase*)>& work) const {
    const ca::OSStatus status = work(unit_.get());
    if (status != 0) throw AudioErrors::status(status);
}

void AVAudioUnit::setBusCount(bool input, std::size_t count) {
    wrapAUAndThrow([&](au::AudioUnitBase* u) {
        return u->setElementCount(input ? au::kScopeInput : au::kScopeOutput, static_cast<std::uint32_t>(count));
    });
    auto& busses = input ? inputBusses_ : outputBusses_;
    busses.resize(count);
    for (auto& b : busses) b.enabled = true;
}

void AVAudioUnit::setBusEnabled(bool input, std::size_t bus, bool enabled) {
    auto& busses = input ? inputBusses_ : outputBusses_;
    if (bus >= busses.size()) throw AudioErrors(AudioErrors::busIndexOutOfRange);
    busses[bus].enabled = enabled;
}

std::optional<AVAudioFormat> AVAudioUnit::formatForBus(bool input, std::uint32_t bus) const {
    ca::AudioStreamDescription desc{};
    if (unit_->streamFormat(input ? au::kScopeInput : au::kScopeOutput, bus, desc) != 0 || desc.channelsPerFrame == 0)
        return std::nullopt;
    const auto& busses = input ? inputBusses_ : outputBusses_;
    if (bus < busses.size() && busses[bus].format) return busses[bus].format;
    return AVAudioFormat::withStreamDescription(desc);
}

void AVAudioUnit::matrixMixer_Prop_SetInputBusCount(long n) { setBusCount(true, static_cast<std::size_t>(std::max(0L, n))); }
void AVAudioUnit::matrixMixer_Prop_SetOutputBusCount(long n) { setBusCount(false, static_cast<std::size_t>(std::max(0L, n))); }

void AVAudioUnit::matrixMixer_Prop_SetOutputFormat(const AVAudioFormat& format) {
    if (outputBusses_.empty()) throw AudioErrors(AudioErrors::noBusses);
    if (!outputBusses_[0].enabled) throw AudioErrors(AudioErrors::busIsNotEnabled);
    wrapAUAndThrow([&](au::AudioUnitBase* u) { return u->setStreamFormat(au::kScopeOutput, 0, format.streamDescription()); });
    outputBusses_[0].format = format;
}

void AVAudioUnit::matrixMixer_Param_EnableIO() {
    wrapAUAndThrow([](au::AudioUnitBase* u) { return u->setParameter(au::kMatrixMixerParamEnable, au::kScopeInput, 0, 1.0f); });
    wrapAUAndThrow([](au::AudioUnitBase* u) { return u->setParameter(au::kMatrixMixerParamEnable, au::kScopeOutput, 0, 1.0f); });
}

void AVAudioUnit::matrixMixer_setup(const AVAudioFormat& outputFormat) {
    QTR_LOG_DEBUG(Shared2::audio(), "Enabling matrix mixer input/output busses...");
    matrixMixer_Prop_SetInputBusCount(1);
    matrixMixer_Prop_SetOutputBusCount(1);
    QTR_LOG_DEBUG(Shared2::audio(), "Setting matrix mixer output format to {}...", outputFormat.complexFormat());
    matrixMixer_Prop_SetOutputFormat(outputFormat);
    // Our units take their slice size before they are initialised (they size their
    // buffers then).
    wrapAUAndThrow([](au::AudioUnitBase* u) { return u->setMaximumFramesPerSlice(kMaximumFramesToRender); });
    wrapAUAndThrow([](au::AudioUnitBase* u) { return u->initialize(); });
    QTR_LOG_DEBUG(Shared2::audio(), "Enabling matrix mixer IO...");
    matrixMixer_Param_EnableIO();
    QTR_LOG_DEBUG(Shared2::audio(), "Completed initial setup of matrix mixer");
}

void AVAudioUnit::matrixMixer_ApplyVolumeLayout(const AVAudioChannelLayoutPtr& inputLayout, std::uint32_t channelOffset) {
    auto outputFormat = formatForBus(false, 0);
    if (!outputFormat) throw AudioErrors(AudioErrors::cannotGetFormatForInput);
    AVAudioChannelLayoutPtr outputLayout = outputFormat->channelLayout();
    if (!outputLayout) outputLayout = createUsingCustomLayout(outputFormat->channelCount(), DefaultChannelOptionStandardLayouts);
    if (!inputLayout) throw AudioErrors(AudioErrors::noLayoutInFormat);
    QTR_LOG_DEBUG(Shared2::audio(), "Creating mix map from {} -> {}", readableDescription(*inputLayout),
                  readableDescription(*outputLayout));
    QTRError error;
    auto map = MatrixMixerMap::emptyMapFor(inputLayout, outputLayout, &error);
    if (!map) throw AudioErrors::calling(error);
    map->populateUsingCoreAudioOrUseDefaultDiscrete();
    for (std::uint32_t i = 0; i < map->inputChannels(); ++i) {
        for (std::uint32_t j = 0; j < map->outputChannels(); ++j) {
            const float gain = clampedCrosspointVolume(map->volumeFor(i, j));
            const std::uint32_t element = (i + channelOffset) * 65536u + j;
            wrapAUAndThrow([&](au::AudioUnitBase* u) {
                return u->setParameter(au::kMatrixMixerParamVolume, au::kScopeGlobal, element, gain);
            });
        }
    }
}

float clampedCrosspointVolume(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

std::string dumpParameterGroup(const au::AUParameterGroup* group, int indent) {
    const std::string prefix(static_cast<std::size_t>(std::max(indent, 0)), ' ');
    if (!group) return prefix + "End of group\n";
    std::string text = prefix + "Group: " + group->identifier + ", " + group->displayName + "\n";
    for (const auto& child : group->children) {
        if (const auto* sub = std::get_if<au::AUParameterGroupPtr>(&child))
            text += dumpParameterGroup(sub->get(), indent + 2);
        else
            text += prefix + std::get<au::AUParameter>(child).description() + "\n";
    }
    return text;
}

std::string dumpAUParameterTree(const AVAudioUnit& node) {
    const auto tree = node.audioUnit() ? node.audioUnit()->parameterTree() : nullptr;
    if (!tree) return "Unit has no parameters";
    return dumpParameterGroup(tree.get(), 0);
}

}  // namespace qtr
