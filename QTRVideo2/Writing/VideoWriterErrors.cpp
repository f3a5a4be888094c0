#include "QTRVideo2/Writing/VideoWriterErrors.h"

namespace qtr {

VideoWriterError::VideoWriterError(Kind kind, std::optional<platform::WriterError> error, std::string path)
    : kind_(kind), error_(std::move(error)), path_(std::move(path)) {
    text_ = std::string(kindName(kind));
    if (error_) text_ += ": " + error_->description;
    if (!path_.empty()) text_ += ": " + path_;
}

std::string_view VideoWriterError::kindName(Kind kind) {
    switch (kind) {
        case Kind::failedToAddVideo: return "failedToAddVideo";
        case Kind::failedToAddAudio: return "failedToAddAudio";
        case Kind::couldNotStartWriting: return "couldNotStartWriting";
        case Kind::moviePathAlreadyExists: return "moviePathAlreadyExists";
        case Kind::noVideoInput: return "noVideoInput";
        case Kind::noMicrophoneInput: return "noMicrophoneInput";
        case Kind::noAppAudioInput: return "noAppAudioInput";
        case Kind::cannotAddVideo: return "cannotAddVideo";
        case Kind::cannotAddAudio: return "cannotAddAudio";
        case Kind::cannotCreateMixerAudioInput: return "cannotCreateMixerAudioInput";
        case Kind::noPixelBufferAdaptor: return "noPixelBufferAdaptor";
        case Kind::writerIsntReadyForInput: return "writerIsntReadyForInput";
        case Kind::sessionNotStarted: return "sessionNotStarted";
        case Kind::timestampBeforeSessionStart: return "timestampBeforeSessionStart";
        case Kind::timestampNotIncreasing: return "timestampNotIncreasing";
        case Kind::invalidSampleBuffer: return "invalidSampleBuffer";
        case Kind::sampleFormatMismatch: return "sampleFormatMismatch";
    }
    return "unknown";
}

}  // namespace qtr
