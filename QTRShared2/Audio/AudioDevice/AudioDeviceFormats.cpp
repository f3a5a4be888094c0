// Sample rate, buffer sizes, safety offset, current time, stream formats and data sources.
#include <fmt/format.h>

#include <algorithm>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceClassState.h"
#include "QTRShared2CoreAudio/CAHALAudioStream.h"

namespace qtr {

namespace {
constexpr uint32_t kFallbackBufferFrames = 512;
}

double AudioDevice::nominalSampleRate() const {
    if (!coreAudioDevice_) return 0;
    try {
        return coreAudioDevice_->GetNominalSampleRate();
    } catch (const CAException&) {
        return 0;
    }
}

bool AudioDevice::setNominalSampleRate(double rate, QTRError* error) {
    if (!coreAudioDevice_) {
        if (error) *error = QTRError::make("QTR Audio", 0, "No device. Cannot set nominal sample rate");
        return false;
    }
    try {
        coreAudioDevice_->SetNominalSampleRate(rate);
        return true;
    } catch (const CAException& e) {
        auto message = fmt::format("Cannot set the nominal sample rate for {}, error: {}", deviceName(), e.GetError());
        if (error) *error = QTRError::make("QTR Audio", 0, message);
        QTR_LOG_ERROR(audiolog::standard(), "{}", message);
        return false;
    }
}

uint32_t AudioDevice::bufferSizeInFrames() const {
    if (!coreAudioDevice_) return 0;
    try {
        return coreAudioDevice_->GetIOBufferSize();
    } catch (const CAException&) {
        return 0;
    }
}

uint32_t AudioDevice::deviceMaxVariableBufferSizeInFrames() const {
    if (!coreAudioDevice_) return kFallbackBufferFrames;
    try {
        return coreAudioDevice_->GetMaximumVariableIOBufferSize();
    } catch (const CAException&) {
    }
    try {
        return coreAudioDevice_->GetIOBufferSize();
    } catch (const CAException&) {
        QTR_LOG_WARNING(audiolog::standard(), "Cannot get variable IO buffer size, nor IO buffer size. Returning default of 512");
        return kFallbackBufferFrames;
    }
}

uint32_t AudioDevice::safetyOffset() const {
    if (!isAlive() || !isRunning() || !coreAudioDevice_) return kFallbackBufferFrames;
    uint32_t input = 0;
    try {
        input = coreAudioDevice_->GetSafetyOffset(true);
    } catch (const CAException&) {
        QTR_LOG_WARNING(audiolog::debug(), "No safety offset for device {} - assuming 0", deviceName());
    }
    try {
        return std::max(input, coreAudioDevice_->GetSafetyOffset(false));
    } catch (const CAException&) {
        QTR_LOG_WARNING(audiolog::debug(), "No playback offset for device {} - assuming 0", deviceName());
        return input;
    }
}

uint32_t AudioDevice::inputDeliveryFrames() const {
    if (!coreAudioDevice_) return 0;
    try {
        return coreAudioDevice_->GetInputDeliveryFrames();
    } catch (const CAException&) {
        return 0;
    }
}

bool AudioDevice::currentTime(AudioTimeStamp* timestamp, QTRError* error) const {
    if (!timestamp) throw QTRException("Audio", "No timestamp provided");
    timestamp->flags = kAudioTimeStampSampleTimeValid | kAudioTimeStampRateScalarValid;
    try {
        auto hal = CAHALAudioObject::Hardware();
        if (auto status = hal->getCurrentTime(deviceID(), *timestamp)) throw CAException(status);
        return true;
    } catch (const CAException& e) {
        if (error) *error = QTRError::make("Audio", 0, fmt::format("Error {} while getting AudioDeviceCurrentTime", e.GetError()));
        return false;
    }
}

bool AudioDevice::doesDeviceHaveStreams(bool input) const {
    if (!coreAudioDevice_) return false;
    try {
        return coreAudioDevice_->GetNumberStreams(input) > 0;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to get the number of streams on device {}, error: {}", deviceName(),
                      e.GetError());
        return false;
    }
}

uint32_t AudioDevice::numberOfChannels(bool input) const {
    if (!coreAudioDevice_) return 0;
    try {
        return coreAudioDevice_->GetTotalNumberChannels(input);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Cannot get the numberOfChannels for {}, error: {}", deviceName(), e.GetError());
        return 0;
    }
}

uint32_t AudioDevice::numberOfChannelsForStream(bool input, uint32_t stream) const {
    if (!coreAudioDevice_) return 0;
    try {
        if (coreAudioDevice_->GetNumberStreams(input) == 0) return 0;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Unable to get the number of channels for section {} on device {}, error: {}",
                      input ? 1 : 0, deviceName(), e.GetError());
        return 0;
    }
    return _getAvailableVirtualFormat(stream, input).channelsPerFrame;
}

bool AudioDevice::audioStreamBasicDescription(bool forOutput, AudioStreamBasicDescription* asbd) const {
    if (!asbd || !debugProtectCallFromDeadDevice() || !coreAudioDevice_) return false;
    bool isInput = !forOutput;
    try {
        auto formats = coreAudioDevice_->GetCurrentVirtualFormats(isInput);
        if (formats.empty()) return false;
        uint32_t total = 0;
        for (auto& f : formats) total += f.channelsPerFrame;
        *asbd = formats.front();
        asbd->channelsPerFrame = total;
        return true;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not get stream format. err: {}", e.GetError());
        return false;
    }
}

bool AudioDevice::audioStreamBasicDescription(bool forOutput, uint32_t stream, AudioStreamBasicDescription* asbd) const {
    if (!asbd || !debugProtectCallFromDeadDevice() || !coreAudioDevice_) return false;
    bool isInput = !forOutput;
    try {
        if (coreAudioDevice_->GetNumberStreams(isInput) == 0) return false;
        _getAvailableVirtualFormat(stream, isInput, asbd);
        return true;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not get stream format. err: {}", e.GetError());
        return false;
    }
}

void AudioDevice::_getAvailableVirtualFormat(uint32_t stream, bool isInput, AudioStreamBasicDescription* asbd) const {
    if (!coreAudioDevice_) return;
    try {
        uint32_t n = coreAudioDevice_->GetNumberStreams(isInput);
        uint32_t k = n == 0 ? stream : std::min(stream, n - 1);
        // The stream's current format: reading available format number k would give an
        // arbitrary format (and channel count) for every stream after the first.
        CAHALAudioStream s(coreAudioDevice_->GetStreamByIndex(isInput, k));
        auto format = s.GetCurrentVirtualFormat();
        if (asbd) *asbd = format;
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(),
                      "Unable to get the _getAvailableVirtualFormat for stream {} on device {}, error: {}", stream,
                      deviceName(), e.GetError());
    }
}

AudioStreamBasicDescription AudioDevice::_getAvailableVirtualFormat(uint32_t stream, bool isInput) const {
    AudioStreamBasicDescription asbd;
    _getAvailableVirtualFormat(stream, isInput, &asbd);
    return asbd;
}

std::optional<std::string> AudioDevice::nameOfDataSource(bool input) const {
    if (isMarkedAsDead() || !coreAudioDevice_) return std::nullopt;
    auto scope = scopeForIsInput(input);
    try {
        if (!coreAudioDevice_->HasDataSourceControl(scope, 0)) return std::nullopt;
        try {
            uint32_t id = coreAudioDevice_->GetCurrentDataSourceID(scope, 0);
            if (id == 0) return std::nullopt;
            return coreAudioDevice_->CopyDataSourceNameForID(scope, 0, id);
        } catch (const CAException& e) {
            QTR_LOG_ERROR(audiolog::standard(), "Error getting name of the data source for input:{}, error: {}",
                          input ? 1 : 0, e.GetError());
            return std::nullopt;
        }
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not get name for datasource. Error during CA Access. Err: {}",
                      e.GetError());
        return std::nullopt;
    }
}

void AudioDevice::setDatasourceByName(const std::string& name, bool isInput) {
    if (isMarkedAsDead() || !coreAudioDevice_) return;
    auto scope = scopeForIsInput(isInput);
    uint32_t count = 0;
    try {
        if (!coreAudioDevice_->HasDataSourceControl(scope, 0) || !coreAudioDevice_->DataSourceControlIsSettable(scope, 0))
            return;
        count = coreAudioDevice_->GetNumberAvailableDataSources(scope, 0);
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Could not set name for datasource. Error during CA Access. Err: {}",
                      e.GetError());
        return;
    }
    try {
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t id = coreAudioDevice_->GetAvailableDataSourceByIndex(scope, 0, i);
            if (coreAudioDevice_->CopyDataSourceNameForID(scope, 0, id) == name) {
                coreAudioDevice_->SetCurrentDataSourceByID(scope, 0, id);
                return;
            }
        }
    } catch (const CAException& e) {
        QTR_LOG_ERROR(audiolog::standard(), "Error setting the data source name for {} and section {}, error: {}",
                      deviceName(), isInput ? 1 : 0, e.GetError());
    }
}

std::optional<std::string> AudioDevice::currentRecordingDatasource() const {
    if (isMarkedAsDead()) return std::nullopt;
    return nameOfDataSource(true);
}

void AudioDevice::setCurrentRecordingDatasource(const std::string& name) {
    if (!isMarkedAsDead()) setDatasourceByName(name, true);
}

std::optional<std::string> AudioDevice::currentPlaybackDatasource() const {
    if (isMarkedAsDead()) return std::nullopt;
    return nameOfDataSource(false);
}

void AudioDevice::setCurrentPlaybackDatasource(const std::string& name) {
    if (!isMarkedAsDead()) setDatasourceByName(name, false);
}

}  // namespace qtr
