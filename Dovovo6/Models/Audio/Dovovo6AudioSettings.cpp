#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"

#include <array>
#include <string_view>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {
class AudioModelResolver final : public OutputDeviceResolver {
public:
    std::optional<OutputDeviceRef> deviceForUID(const std::string& uid) const override {
        auto device = qtr::AudioDevice::deviceForCoreAudioUID(uid);
        if (!device) return std::nullopt;
        return OutputDeviceRef{device->deviceUID(), device->description()};
    }
    std::optional<OutputDeviceRef> defaultOutputDevice() const override {
        auto device = qtr::AudioDevice::defaultOutputDevice();
        if (!device) return std::nullopt;
        return OutputDeviceRef{device->deviceUID(), device->description()};
    }
};

qtr::LoggerPtr audioLogger() { return qtr::Logging::loggerWithID("audio"); }
}  // namespace

std::shared_ptr<const OutputDeviceResolver> OutputDeviceResolver::audioDeviceModel() {
    static const std::shared_ptr<const OutputDeviceResolver> resolver = std::make_shared<AudioModelResolver>();
    return resolver;
}

void Dovovo6AudioSettings::setOutputDevice(const std::string& deviceUID) {
    setOutputDevice(deviceUID, *OutputDeviceResolver::audioDeviceModel());
}

void Dovovo6AudioSettings::setOutputDevice(const std::string& deviceUID, const OutputDeviceResolver& outputs) {
    selectedOutputID = deviceUID;
    if (deviceUID.empty()) {
        revertToDefaultOutput(outputs);
        return;
    }
    if (auto device = outputs.deviceForUID(deviceUID)) {
        QTR_LOG_VERBOSE(audioLogger(), "Updated output device to : {}", device->description);
        selectedOutput = device;
        return;
    }
    QTR_LOG_VERBOSE(audioLogger(), "Could not find a AVCaptureDevice with ID: {}", selectedOutputID);
    revertToDefaultOutput(outputs);
}

void Dovovo6AudioSettings::revertToDefaultOutput() { revertToDefaultOutput(*OutputDeviceResolver::audioDeviceModel()); }

void Dovovo6AudioSettings::revertToDefaultOutput(const OutputDeviceResolver& outputs) {
    QTR_LOG_INFO(audioLogger(), "Reverting to the default output device");
    selectedOutput = outputs.defaultOutputDevice();
    if (!selectedOutput)
        QTR_LOG_ERROR(audioLogger(), "Could not find a default output device, selected output set to nil");
}

std::string Dovovo6AudioSettings::description() const {
    return "Dovovo6AudioSettings: recordAudio: " + std::string(recordAudio ? "true" : "false") +
           ", selectedOutputID: " + selectedOutputID + ", sckitAudioEnabled: " + (sckitAudioEnabled ? "true" : "false") +
           ", sckitVolume: " + coding::numberText(sckitVolume) + ", sckitMonitoring: " + qtr::description(sckitMonitoring);
}

bool operator==(const Dovovo6AudioSettings& a, const Dovovo6AudioSettings& b) {
    return a.recordAudio == b.recordAudio && a.selectedOutputID == b.selectedOutputID &&
           a.sckitAudioEnabled == b.sckitAudioEnabled && a.sckitVolume == b.sckitVolume &&
           a.sckitMonitoring == b.sckitMonitoring;
}

void Dovovo6AudioSettings::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(recordAudio);
    hasher.combine(std::string_view(selectedOutputID));
    hasher.combine(sckitAudioEnabled);
    hasher.combine(sckitVolume);  // the hasher folds -0 into +0
    hasher.combine(static_cast<std::uint64_t>(sckitMonitoring));
}

namespace {
constexpr std::array<std::string_view, 6> kKeyTexts{"recordAudio", "selectedOutputID", "masterVolume",
                                                   "sckitAudioEnabled", "sckitVolume", "sckitMonitoring"};
}  // namespace

std::optional<Dovovo6AudioSettings::CodingKeys> Dovovo6AudioSettings::codingKey(std::string_view text) {
    for (std::size_t i = 0; i < kKeyTexts.size(); ++i)
        if (kKeyTexts[i] == text) return static_cast<CodingKeys>(i);
    return std::nullopt;
}

std::optional<Dovovo6AudioSettings::CodingKeys> Dovovo6AudioSettings::codingKey(int) { return std::nullopt; }

std::optional<int> Dovovo6AudioSettings::intValue(CodingKeys) { return std::nullopt; }

std::string_view Dovovo6AudioSettings::text(CodingKeys key) { return kKeyTexts.at(static_cast<std::size_t>(key)); }

const Dovovo6AudioSettings& Dovovo6AudioSettings::defaultSettings() {
    static const Dovovo6AudioSettings value{};
    return value;
}

Json Dovovo6AudioSettings::toJSON() const {
    Json object = Json::object();
    object["selectedOutputID"] = selectedOutputID;
    object["sckitVolume"] = coding::finite(sckitVolume, "sckitVolume");
    object["sckitMonitoring"] = static_cast<int>(sckitMonitoring);
    object["sckitAudioEnabled"] = sckitAudioEnabled;
    object["recordAudio"] = recordAudio;
    return object;
}

Dovovo6AudioSettings Dovovo6AudioSettings::fromJSON(const Json& value, const OutputDeviceResolver* outputs) {
    coding::requireObject(value, "Dovovo6AudioSettings");
    Dovovo6AudioSettings s;
    const std::string uid = coding::readString(value, "selectedOutputID");
    s.sckitVolume = coding::readFiniteNumber(value, "sckitVolume");
    const auto raw = coding::readInt64(value, "sckitMonitoring");
    auto monitoring = qtr::monitoringOptionsFromRawValue(raw);
    if (!monitoring)
        throw ModelDecodingError("sckitMonitoring", "dataCorrupted: cannot initialize MonitoringOptions from invalid Int value " +
                                                        std::to_string(raw));
    s.sckitMonitoring = *monitoring;
    s.sckitAudioEnabled = coding::readBool(value, "sckitAudioEnabled");
    s.recordAudio = coding::readBool(value, "recordAudio");
    s.setOutputDevice(uid, outputs ? *outputs : *OutputDeviceResolver::audioDeviceModel());
    return s;
}

}  // namespace dovovo
