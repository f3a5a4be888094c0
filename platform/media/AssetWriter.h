// A movie file writer over FFmpeg: one file, at most one video and one audio input, each
// with a bounded queue (its readiness for more media), its own encoder thread, and a
// shared muxer.
//
// Reliability: while recording, the file is written as a fragmented movie (a fragment
// about every second), so a process that is killed leaves a file that plays up to its
// last fragment. A write that fails (a full disk) ends the writing and cuts the file back
// to its last whole fragment, so every frame kept decodes. Finishing rewrites it as a
// regular movie beside it and replaces it in one rename; when that rewrite fails the
// fragmented file stays. The file is created exclusively: an existing file is never
// touched.
//
// Lifecycle: create (status unknown) -> add inputs -> startWriting (writing) ->
// startSession(t) -> appends -> finishWriting (completed or failed) or cancelWriting.
// Every call is thread-safe; appends only enqueue (conversion and encoding run on the
// input's own thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/media/MediaTime.h"
#include "platform/media/MovieFileType.h"
#include "platform/media/PlatformMediaExport.h"
#include "platform/media/SampleBuffer.h"

namespace qtr::platform {

struct QTR_PLATFORM_MEDIA_EXPORT WriterError {
    int code = 0;  // a negative FFmpeg/errno code, or one of the codes below
    std::string description;

    static constexpr int kFileExists = -17;        // -EEXIST
    static constexpr int kFileRemoved = -2;        // -ENOENT: the file went away while recording
    friend bool operator==(const WriterError&, const WriterError&) = default;

    // The error says that memory or a thread could not be had (ENOMEM, EAGAIN).
    bool isShortage() const;
    // A library failed without a reason of its own ("Generic error in an external library":
    // what the H.264 encoder answers when it cannot have what it needs).
    bool givesNoReason() const;
};

class QTR_PLATFORM_MEDIA_EXPORT WriterException : public std::runtime_error {
public:
    explicit WriterException(WriterError error) : std::runtime_error(error.description), error_(std::move(error)) {}
    const WriterError& error() const { return error_; }

private:
    WriterError error_;
};

enum class ColorPrimaries { bt709, smpteC, p3D65 };
enum class YCbCrMatrix { bt709, bt601 };
struct QTR_PLATFORM_MEDIA_EXPORT VideoColorTags {
    ColorPrimaries primaries = ColorPrimaries::bt709;
    YCbCrMatrix matrix = YCbCrMatrix::bt709;  // the transfer function is always BT.709
};

struct QTR_PLATFORM_MEDIA_EXPORT VideoOutputSettings {
    std::string codec;  // "hvc1", "avc1", "apco", "apcs", "apcn", "apch", "ap4h" or "jpeg"
    double width = 0;   // the written picture; made whole and even for the encoder
    double height = 0;
    VideoColorTags color;
    std::optional<std::int64_t> averageBitRate;  // bits per second
    std::optional<int> maxKeyFrameInterval;      // frames
    std::optional<double> quality;               // 0...1, Motion JPEG
    double expectedFrameRate = 30;               // a hint for rate control
    // The size of the buffers that will be appended; other sizes are fitted (aspect fit,
    // black bars) into the written picture.
    int sourceWidth = 0;
    int sourceHeight = 0;
    int encoderThreads = 4;
};

struct QTR_PLATFORM_MEDIA_EXPORT AudioOutputSettings {
    double sampleRate = 48000;  // AAC at this rate
    int channels = 2;
};

enum class AppendResult {
    appended,
    notReady,                  // the queue is full or the input is finished
    notWriting,                // the writer's status is not writing
    sessionNotStarted,         // no session yet
    beforeSessionStart,        // the presentation time lies before the session start
    timestampNotIncreasing,    // not later than the previous buffer of this input
    invalidBuffer,             // no pixels or samples, or an invalid time
    formatMismatch,            // pixel format, sample rate or channel count differ
};
QTR_PLATFORM_MEDIA_EXPORT std::string_view appendResultDescription(AppendResult result);

class AssetWriter;

class QTR_PLATFORM_MEDIA_EXPORT AssetWriterInput {
public:
    enum class MediaType { video, audio };

    // Absent when the settings cannot be encoded (unknown codec, no size, bad format).
    static std::shared_ptr<AssetWriterInput> makeVideo(const VideoOutputSettings& settings);
    static std::shared_ptr<AssetWriterInput> makeAudio(const AudioOutputSettings& settings);

    MediaType mediaType() const { return type_; }
    const VideoOutputSettings& videoSettings() const { return video_; }
    const AudioOutputSettings& audioSettings() const { return audio_; }
    int outputWidth() const { return width_; }
    int outputHeight() const { return height_; }

    bool expectsMediaDataInRealTime() const { return realTime_; }
    void setExpectsMediaDataInRealTime(bool value) { realTime_ = value; }

    bool isReadyForMoreMediaData() const;
    AppendResult append(const VideoSampleBuffer& sample);
    AppendResult append(const AudioSampleBuffer& sample);
    void markAsFinished();
    // Pictures converted only where they said they changed (the rest kept from the picture
    // before); every other picture was converted whole.
    std::uint64_t framesConvertedInPart() const { return convertedInPart_.load(std::memory_order_relaxed); }

private:
    friend class AssetWriter;
    AssetWriterInput() = default;

    MediaType type_ = MediaType::video;
    VideoOutputSettings video_;
    AudioOutputSettings audio_;
    int width_ = 0;
    int height_ = 0;
    bool realTime_ = false;
    std::weak_ptr<AssetWriter> writer_;
    int trackIndex_ = -1;
    std::atomic<std::uint64_t> convertedInPart_{0};
};

class QTR_PLATFORM_MEDIA_EXPORT AssetWriter : public std::enable_shared_from_this<AssetWriter> {
public:
    // Creates the file exclusively (throws WriterException: the file exists, the folder is
    // missing or not writable). A writer that never writes removes its empty file.
    static std::shared_ptr<AssetWriter> create(const std::string& path, MovieFileType type);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::string& path() const;
    MovieFileType fileType() const;

    // The finished file puts its index first (for streaming and quick opening).
    void setShouldOptimizeForNetworkUse(bool value);
    // Fragments while recording are never longer than this or one second.
    void setMovieFragmentInterval(MediaTime interval);

    bool canAdd(const AssetWriterInput& input) const;
    // Opens the input's encoder; a failure shows as error() with the status unchanged.
    void add(const std::shared_ptr<AssetWriterInput>& input);

    // Writes the header and starts the encoder threads; false (with error()) on failure.
    bool startWriting();
    // Source time that becomes time zero of the movie.
    void startSession(MediaTime sourceTime);
    std::optional<MediaTime> sessionStart() const;

    AssetWriterStatus status() const;
    std::optional<WriterError> error() const;

    // Marks the inputs finished, drains them and finishes the file on a thread of its own;
    // `completion` runs there once the status is final. Does nothing but call the
    // completion unless the status is writing. Without a thread to finish on, the writer
    // fails (EAGAIN), the file stays as written so far and the completion runs at once.
    void finishWriting(std::function<void()> completion);
    // Stops at once; the file is left as written so far (fragmented, playable).
    void cancelWriting();

    // Whether the file as it is on the disk now holds media that plays: media data written
    // whole (a fragment's, or the finished movie's). What was appended but never reached the
    // file (an encoder that failed, a fragment cut back after a failed write) does not count.
    // None when the path no longer names the file this writer made or it cannot be read.
    std::optional<bool> holdsMedia() const;

    // Test seam: writes fail as on a full disk once this many bytes have been written.
    void setFailWritesAfterBytes(std::int64_t bytes);

    struct Impl;

private:
    friend class AssetWriterInput;
    AssetWriter();
    std::unique_ptr<Impl> impl_;
};

}  // namespace qtr::platform
