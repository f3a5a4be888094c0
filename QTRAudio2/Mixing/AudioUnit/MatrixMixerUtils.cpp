#include "QTRAudio2/Mixing/AudioUnit/MatrixMixerUtils.h"

#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "platform/coreaudio/MatrixMixerUnit.h"

namespace qtr {

namespace au = platform::au;

namespace {
au::MatrixMixerUnit* asMatrixMixer(au::AudioUnitBase* unit) { return dynamic_cast<au::MatrixMixerUnit*>(unit); }

ca::OSStatus missingMixerStatus(au::AudioUnitBase* unit) {
    return unit ? static_cast<ca::OSStatus>(au::kErrInvalidProperty) : static_cast<ca::OSStatus>(au::kErrInvalidUnit);
}
}  // namespace

ca::OSStatus MatrixMixerUtils::populateMatrixVolumes(au::AudioUnitBase* unit, void* dataPtr, std::uint32_t sizeInBytes) {
    auto* mixer = asMatrixMixer(unit);
    if (!mixer) return missingMixerStatus(unit);
    std::vector<float> levels;
    if (const auto status = mixer->matrixLevels(levels); status != 0) return status;
    const std::size_t bytes = levels.size() * sizeof(float);
    if (!dataPtr || sizeInBytes < bytes) return ca::kParamErr;
    std::memcpy(dataPtr, levels.data(), bytes);
    return ca::kNoErr;
}

std::uint32_t MatrixMixerUtils::numberOfChannels(au::AudioUnitBase* unit, au::AudioUnitScope scope,
                                                 au::AudioUnitElement element, QTRError* error) {
    ca::AudioStreamDescription format{};
    const ca::OSStatus status = unit ? unit->streamFormat(scope, element, format) : static_cast<ca::OSStatus>(au::kErrInvalidUnit);
    if (!QTRAudioUtils::setError(error, status,
                                 fmt::format("Could not get the number of channels, scope: {}, element: {}",
                                             static_cast<int>(scope), static_cast<int>(element))))
        return 0;
    return format.channelsPerFrame;
}

std::string MatrixMixerUtils::describeBuses(au::AudioUnitBase* unit, au::AudioUnitScope scope, au::AudioUnitElement element,
                                            const std::string& unitName) {
    if (!unit)
        return fmt::format("Error {} getting audio unit property kAudioUnitProperty_ElementCount",
                           static_cast<int>(au::kErrInvalidUnit));
    const std::uint32_t count = unit->elementCount(scope);
    std::string text = unitName.empty() ? std::string("\tElements:\n\t\t") : fmt::format("\t{} Elements:\n\t\t", unitName);
    // The channel count asked about is the given element's, the same on every line.
    std::optional<QTRError> channelError = QTRError{};
    numberOfChannels(unit, scope, element, &*channelError);
    if (channelError->domain.empty()) channelError.reset();
    for (std::uint32_t e = 0; e < count; ++e) {
        float enabled = 0;
        const auto status = unit->getParameter(au::kMatrixMixerParamEnable, scope, e, enabled);
        if (status != 0) return text + fmt::format("Error {} getting audio unit parameter kMatrixMixerParam_Enable", status);
        text += fmt::format("{}:{}", e, enabled != 0 ? "on" : "off");
        if (channelError) text += fmt::format(" Error getting channels: {}", channelError->localizedDescription());
        text += e + 1 < count ? "\n\t\t" : "\n";
    }
    return count == 0 ? text + "\n" : text;
}

std::string MatrixMixerUtils::describeMixerVolumes(au::AudioUnitBase* unit, bool shortForm, const std::string& unitName) {
    auto* mixer = asMatrixMixer(unit);
    if (!mixer)
        return fmt::format("Error {} getting audio unit property kAudioUnitProperty_MatrixDimensions", missingMixerStatus(unit));
    std::uint32_t ins = 0, outs = 0;
    std::vector<float> levels;
    if (const auto status = mixer->matrixLevels(levels, ins, outs); status != 0)
        return fmt::format("Error {} getting audio unit property kAudioUnitProperty_MatrixLevels", status);
    std::string text = shortForm ? fmt::format("In:{}, Out:{}\n", ins, outs)
                                 : fmt::format("\tInput Channels = {}, Output Channels = {}\nInput: {}\nOutput: {}\n", ins, outs,
                                               describeBuses(unit, au::kScopeInput, 0, unitName),
                                               describeBuses(unit, au::kScopeOutput, 0, unitName));
    const std::size_t stride = outs + 1;
    text += fmt::format("Global Volume: {:.3f}\n", levels.back());
    for (std::uint32_t i = 0; i < ins; ++i) {
        text += fmt::format("\t{:.3f}   ", levels[i * stride + outs]);
        for (std::uint32_t j = 0; j < outs; ++j) text += fmt::format("({:.3f}) ", levels[i * stride + j]);
        text += "\n";
    }
    text += "\t        ";
    for (std::uint32_t j = 0; j < outs; ++j) text += fmt::format(" {:.3f}  ", levels[ins * stride + j]);
    return text + "\n";
}

}  // namespace qtr
