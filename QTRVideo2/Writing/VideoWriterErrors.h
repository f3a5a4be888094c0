// The errors both movie writer forms throw. Platform errors (the file exists, the folder
// is missing, an encoder failed) come as platform::WriterException, unchanged.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/AssetWriter.h"

namespace qtr {

class QTR_VIDEO2_EXPORT VideoWriterError : public std::exception {
public:
    enum class Kind {
        failedToAddVideo,
        failedToAddAudio,
        couldNotStartWriting,
        moviePathAlreadyExists,
        noVideoInput,
        noMicrophoneInput,
        noAppAudioInput,
        cannotAddVideo,
        cannotAddAudio,
        cannotCreateMixerAudioInput,
        noPixelBufferAdaptor,
        writerIsntReadyForInput,
        // A buffer the file cannot take; it is refused and the file stays intact.
        sessionNotStarted,
        timestampBeforeSessionStart,
        timestampNotIncreasing,
        invalidSampleBuffer,
        sampleFormatMismatch,
    };

    explicit VideoWriterError(Kind kind, std::optional<platform::WriterError> error = std::nullopt,
                              std::string path = {});

    Kind kind() const { return kind_; }
    // The asset writer's error for failedToAdd*, couldNotStartWriting (may be absent).
    const std::optional<platform::WriterError>& error() const { return error_; }
    // The path of moviePathAlreadyExists.
    const std::string& path() const { return path_; }
    const char* what() const noexcept override { return text_.c_str(); }

    static std::string_view kindName(Kind kind);

private:
    Kind kind_;
    std::optional<platform::WriterError> error_;
    std::string path_;
    std::string text_;
};

}  // namespace qtr
