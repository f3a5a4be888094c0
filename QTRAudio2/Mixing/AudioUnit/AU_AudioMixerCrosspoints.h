// The crosspoint map of one mixer input: which input channel feeds which output channel,
// from the input's layout (or a default for its channel count) and the output's layout
// (or a default for the mixer's output channel count).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

// Throws noOutputFormatSetup without a mixer output format, errorCallingAudioMethod
// (with the map's error) when no map can be made of the layouts. `outputChannelCount`
// is not consulted: a default output layout follows the mixer's output format.
QTR_AUDIO2_EXPORT std::unique_ptr<MatrixMixerMap> createCrosspointsFrom(const std::optional<AVAudioFormat>& mixerOutputFormat,
                                                      std::uint32_t inputChannelCount,
                                                      const AVAudioChannelLayoutPtr& inputLayout,
                                                      std::uint32_t outputChannelCount,
                                                      const AVAudioChannelLayoutPtr& outputLayout);

}  // namespace qtr
