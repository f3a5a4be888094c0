// The audio part of a preset's render settings: whether the recording carries audio, the
// chosen output device (by UID, resolved on the machine that reads the value, falling back
// to the default output), and the treatment of captured application sound. Persisted as
// {"selectedOutputID", "sckitVolume", "sckitMonitoring", "sckitAudioEnabled", "recordAudio"}.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "QTRVideo2/Writing/AudioFormat.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

// A resolved output device: its UID and its readable description.
struct DOVOVO6_EXPORT OutputDeviceRef {
    std::string uid;
    std::string description;
    friend bool operator==(const OutputDeviceRef&, const OutputDeviceRef&) = default;
};

// Where output devices are looked up: the audio device model where none is given; the
// application context gives the store its own, tests and tools a fixed list.
class DOVOVO6_EXPORT OutputDeviceResolver {
public:
    virtual ~OutputDeviceResolver() = default;
    virtual std::optional<OutputDeviceRef> deviceForUID(const std::string& uid) const = 0;
    virtual std::optional<OutputDeviceRef> defaultOutputDevice() const = 0;

    // The audio device model's outputs (one for the process; it holds no state of its own).
    static std::shared_ptr<const OutputDeviceResolver> audioDeviceModel();
};

struct DOVOVO6_EXPORT Dovovo6AudioSettings {
    // The stored keys, in this order. "masterVolume" is a key no field bears: it is neither
    // written nor read, yet found from its text like the others.
    enum class CodingKeys { recordAudio, selectedOutputID, masterVolume, sckitAudioEnabled, sckitVolume, sckitMonitoring };
    // The key of exactly this text (letter case matters); none otherwise.
    static std::optional<CodingKeys> codingKey(std::string_view text);
    // Keys have no number: always none.
    static std::optional<CodingKeys> codingKey(int value);
    static std::optional<int> intValue(CodingKeys key);
    static std::string_view text(CodingKeys key);

    // Records audio to the default output, application sound on at 100 %, output only. One
    // constant: reading it asks no device.
    static const Dovovo6AudioSettings& defaultSettings();

    bool recordAudio = true;
    std::string selectedOutputID;
    std::optional<OutputDeviceRef> selectedOutput;  // never persisted, never compared
    bool sckitAudioEnabled = true;
    double sckitVolume = 1.0;
    qtr::MonitoringOptions sckitMonitoring = qtr::MonitoringOptions::outputOnly;

    // What the movie writers receive: the shared two-channel 48 kHz standard format, the
    // same for every value.
    qtr::AudioFormat recordAudioFormat() const { return qtr::AudioFormat::twoChannel48kStandardFormat(); }

    double sckitVolumePercent() const { return sckitVolume * 100.0; }
    // Not clamped; a value that is not finite is not written (the file could not hold it).
    void setSCKitVolumePercent(double percent) {
        if (std::isfinite(percent)) sckitVolume = percent / 100.0;
    }

    // The device is looked up with `outputs` (the audio device model when not given).
    void setOutputDevice(const std::string& deviceUID);
    void setOutputDevice(const std::string& deviceUID, const OutputDeviceResolver& outputs);
    void revertToDefaultOutput();
    void revertToDefaultOutput(const OutputDeviceResolver& outputs);

    std::string description() const;

    friend DOVOVO6_EXPORT bool operator==(const Dovovo6AudioSettings& a, const Dovovo6AudioSettings& b);
    void hashInto(qtr::Hasher& hasher) const;

    Json toJSON() const;
    // All five members required; resolves the output device with `outputs` (none: the audio
    // device model). Throws ModelDecodingError.
    static Dovovo6AudioSettings fromJSON(const Json& value, const OutputDeviceResolver* outputs = nullptr);
};

}  // namespace dovovo
