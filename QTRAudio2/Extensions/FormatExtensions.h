// Float formats for inputs, layout texts and small measurements of buffers.
//
//   auto f = float32NonInterleavedInputFormat(microphone, DefaultChannelOptionStandardLayouts);
//   log(readableDescription(*f.channelLayout()));
#pragma once

#include <cstdint>
#include <string>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/ChannelLayout.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"

namespace qtr {

// A stream description as 32-bit float, non-interleaved, with a layout (the option's
// default beyond stereo). Throws AudioErrors::errorCallingAudioMethod.
QTR_AUDIO2_EXPORT AVAudioFormat float32NonInterleavedInputFormat(const AudioStreamBasicDescription& desc, DefaultChannelOption defaultTo);
// The capture device's input format as such a format; throws noAudioDevice without an
// audio device behind it, noFormatDescOnDevice when it reports no format.
QTR_AUDIO2_EXPORT AVAudioFormat float32NonInterleavedInputFormat(const CaptureDevice& device, DefaultChannelOption option);
// The device's preferred float format on one side; throws cannotCreateFormat when the
// side has no stream, or the error of the format query.
QTR_AUDIO2_EXPORT AVAudioFormat float32NonInterleavedInputFormat(const AudioDevice& device, bool playback, DefaultChannelOption option);

// A new layout for `channels` channels made by the factory of that kind; throws.
QTR_AUDIO2_EXPORT AVAudioChannelLayoutPtr createUsingCustomLayout(std::uint32_t channels, DefaultChannelOption method);
// The layout's readable name ("Stereo", "3 discrete channels", ...).
QTR_AUDIO2_EXPORT std::string readableDescription(const AVAudioChannelLayout& layout);
// The platform description for a tagged layout; the channel names for one given by
// channel descriptions.
std::string description(const AVAudioChannelLayout& layout);

// Mean square of one channel's samples (the index clamped to the channels); 0 without
// float data.
QTR_AUDIO2_EXPORT float powerForChannel(const AVAudioPCMBuffer& buffer, long channel);

}  // namespace qtr
