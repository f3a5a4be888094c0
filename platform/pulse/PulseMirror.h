// The backend's copy of one sink or source as last reported by the PulseAudio server, and
// the rules that turn the difference between two reports into property changes.
#pragma once

#include <pulse/pulseaudio.h>

#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/AudioHal.h"

namespace qtr::platform {

struct QTR_SHARED2_EXPORT MirroredPort {
    std::string name;
    std::string description;
};

struct QTR_SHARED2_EXPORT MirroredDevice {
    AudioObjectID id = 0;
    AudioObjectID streamID = 0;
    bool isInput = false;
    bool hidden = false;  // monitor sources
    uint32_t paIndex = PA_INVALID_INDEX;
    std::string name;
    std::string uid;  // a sink's "qtr.uid" property (names cannot hold ':'); else empty: the name is the UID
    std::string description;
    std::string manufacturer;
    uint32_t transport = kAudioDeviceTransportTypeUnknown;
    pa_sample_spec spec{};
    pa_channel_map map{};
    pa_cvolume volume{};
    bool mute = false;
    bool running = false;
    // A source of fixed latency (one that does not follow what its recorders ask for, such
    // as a network or generated source) hands over its sound in blocks of about this
    // length (us); 0 for one of dynamic latency and for sinks.
    uint64_t fixedLatencyUs = 0;
    std::vector<MirroredPort> ports;
    std::string activePort;
};

// The property changes one device report makes, in announcement order:
//   volume            'volm' (device's scope)
//   mute              'mute' (device's scope)
//   sample rate       'nsrt', 'asrt'
//   sample format, channel count or channel map
//                     'stm#', 'slay' (device's scope)
//   rate or layout    'diff' once, after the above: nodes that follow a device as a whole
//                     listen only for it, the running rate and the stream layout
//   active port       'ssrc' (device's scope)
//   running state     'goin'
// Unscoped changes are announced in the global scope, all on element 0.
std::vector<AudioObjectPropertyAddress> mirrorChanges(const MirroredDevice& before, const MirroredDevice& after);

}  // namespace qtr::platform
