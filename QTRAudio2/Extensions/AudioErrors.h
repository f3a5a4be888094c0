// The mixing graph's error vocabulary. The case's position is its code when it crosses
// into an error object (domain "QTRAudio2.AudioErrors").
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/QTRError.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AudioErrors : public std::exception {
public:
    enum Case : int {
        cannotCreateSingleChannelFormatFrom, cannotCreateMixMap, errorCallingAudioMethod,
        mixerCannotRemoveNoDeviceWithThisName, osStatusError, couldNotConvertToOutputFormat, noAudioUnit, noAudioDevice,
        cannotCreateBufferForInputs, cannotFindPreviewDevice, expectFloat32FormatOnly, cannotCreateFormat,
        cannotGetFormatForInput, noOutputFormatSetup, noOutputDevice, noChannelsInOutputFormatSetup,
        doesNotImplementNativeAudioFormat, noFormatDescOnDevice, cannotCreateFloat32NonInterleavedFromDeviceFormat,
        noBusses, busIndexOutOfRange, busIsNotEnabled, cannotAllocateForVolumes, noLayoutInFormat,
        cannotPerformOperationDuringReconnection,
    };
    static constexpr const char* kDomain = "QTRAudio2.AudioErrors";

    explicit AudioErrors(Case c) : case_(c), text_(textForm()) {}
    static AudioErrors status(std::int32_t s) { AudioErrors e(osStatusError); e.status_ = s; e.text_ = e.textForm(); return e; }
    static AudioErrors statusConversion(std::int32_t s) {
        AudioErrors e(couldNotConvertToOutputFormat); e.status_ = s; e.text_ = e.textForm(); return e;
    }
    static AudioErrors calling(std::optional<QTRError> error) {
        AudioErrors e(errorCallingAudioMethod); e.error_ = std::move(error); e.text_ = e.textForm(); return e;
    }
    static AudioErrors mixMap(std::optional<QTRError> error) {
        AudioErrors e(cannotCreateMixMap); e.error_ = std::move(error); e.text_ = e.textForm(); return e;
    }
    static AudioErrors noDeviceNamed(std::string name) {
        AudioErrors e(mixerCannotRemoveNoDeviceWithThisName); e.name_ = std::move(name); e.text_ = e.textForm(); return e;
    }
    static AudioErrors singleChannelFormatFrom(const AVAudioFormat& format) {
        AudioErrors e(cannotCreateSingleChannelFormatFrom); e.format_ = format; e.name_ = format.complexFormat();
        e.text_ = e.textForm(); return e;
    }

    Case errorCase() const { return case_; }
    std::int32_t osStatus() const { return status_; }
    const std::optional<QTRError>& underlyingError() const { return error_; }
    // The format a one-channel format could not be derived from.
    const std::optional<AVAudioFormat>& format() const { return format_; }
    // The case name, then the value in parentheses for a case that has one.
    std::string textForm() const;
    const char* what() const noexcept override { return text_.c_str(); }
    QTRError asError() const { return QTRError::make(kDomain, case_, text_); }
    static const char* caseName(Case c);

private:
    Case case_;
    std::int32_t status_ = 0;
    std::optional<QTRError> error_;
    std::optional<AVAudioFormat> format_;
    std::string name_;
    std::string text_;
};

// Calls `work` with an error slot; an error left there fails with errorCallingAudioMethod.
template <class T>
T bridgeErrorToThrown(const std::function<T(QTRError*)>& work) {
    QTRError error;
    T result = work(&error);
    if (!error.domain.empty()) throw AudioErrors::calling(error);
    return result;
}

// Runs a failing function; a failure becomes "Failed to call func: <text>" and false.
QTR_AUDIO2_EXPORT bool bridgeThrownToErrorAndBool(QTRError* error, const std::function<void()>& work);

// The error a completion handler hears when `work` fails: "Failed to call method: <text>".
QTR_AUDIO2_EXPORT QTRError errorForFailedMethod(const std::exception& failure);

// Runs a failing function and answers its value. On failure the handler hears false and
// the error, and nothing is answered; on success the handler is not called.
template <class T>
std::optional<T> bridgeThrownToStandardCompletionHandler(const std::function<T()>& work,
                                                         const std::function<void(bool, std::optional<QTRError>)>& callIfThrows) {
    try {
        return work();
    } catch (const std::exception& e) {
        if (callIfThrows) callIfThrows(false, errorForFailedMethod(e));
        return std::nullopt;
    }
}

// The same for work without a value: answers whether it ran without failing.
QTR_AUDIO2_EXPORT bool bridgeThrownToStandardCompletionHandler(const std::function<void()>& work,
                                             const std::function<void(bool, std::optional<QTRError>)>& callIfThrows);

// Calls `work` with an error slot, then exactly one handler: failure with the error when
// the slot holds one, else success with the result.
template <class T>
void bridgeErrorToHandlers(const std::function<T(QTRError*)>& work, const std::function<void(T)>& success,
                           const std::function<void(const QTRError&)>& failure) {
    QTRError error;
    T result = work(&error);
    if (!error.domain.empty()) {
        if (failure) failure(error);
    } else if (success) {
        success(std::move(result));
    }
}

}  // namespace qtr
