#include "QTRAudio2/Extensions/AudioErrors.h"

#include <fmt/format.h>

namespace qtr {

const char* AudioErrors::caseName(Case c) {
    static const char* const kNames[] = {
        "cannotCreateSingleChannelFormatFrom", "cannotCreateMixMap", "errorCallingAudioMethod",
        "mixerCannotRemoveNoDeviceWithThisName", "osStatusError", "couldNotConvertToOutputFormat", "noAudioUnit",
        "noAudioDevice", "cannotCreateBufferForInputs", "cannotFindPreviewDevice", "expectFloat32FormatOnly",
        "cannotCreateFormat", "cannotGetFormatForInput", "noOutputFormatSetup", "noOutputDevice",
        "noChannelsInOutputFormatSetup", "doesNotImplementNativeAudioFormat", "noFormatDescOnDevice",
        "cannotCreateFloat32NonInterleavedFromDeviceFormat", "noBusses", "busIndexOutOfRange", "busIsNotEnabled",
        "cannotAllocateForVolumes", "noLayoutInFormat", "cannotPerformOperationDuringReconnection",
    };
    return kNames[c];
}

std::string AudioErrors::textForm() const {
    const std::string name = caseName(case_);
    switch (case_) {
        case osStatusError:
        case couldNotConvertToOutputFormat: return fmt::format("{}({})", name, status_);
        case mixerCannotRemoveNoDeviceWithThisName: return fmt::format("{}(name: \"{}\")", name, name_);
        case cannotCreateSingleChannelFormatFrom: return fmt::format("{}({})", name, name_);
        case errorCallingAudioMethod:
        case cannotCreateMixMap:
            return fmt::format("{}({})", name, error_ ? error_->localizedDescription() : std::string("nil"));
        default: return name;
    }
}

bool bridgeThrownToErrorAndBool(QTRError* error, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QTRError::errorWithMessage(std::string("Failed to call func: ") + e.what());
        return false;
    }
}

QTRError errorForFailedMethod(const std::exception& failure) {
    return QTRError::errorWithMessage(std::string("Failed to call method: ") + failure.what());
}

bool bridgeThrownToStandardCompletionHandler(const std::function<void()>& work,
                                             const std::function<void(bool, std::optional<QTRError>)>& callIfThrows) {
    return bridgeThrownToStandardCompletionHandler<bool>(
               [&] {
                   work();
                   return true;
               },
               callIfThrows)
        .has_value();
}

}  // namespace qtr
