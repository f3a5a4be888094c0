// What the mixing graph asks of the device model beyond the model itself: a device's
// output format with a layout, and the output devices a user may pick for playback.
#pragma once

#include <optional>
#include <vector>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"

namespace qtr {

// The device's current output stream description with the device's preferred layout (or
// the option's default); nothing when the device has no output stream.
QTR_AUDIO2_EXPORT std::optional<AVAudioFormat> deviceOutputFormatWithDefaultLayout(const AudioDevice& device, DefaultChannelOption option,
                                                                 QTRError* error);

// The default-output proxy first when asked, then every output device that is not an
// application-audio capture device, in the system's order.
QTR_AUDIO2_EXPORT std::vector<AudioDevicePtr> nonCaptureAudioDevices(bool includeDefaultOutputProxy);

}  // namespace qtr
