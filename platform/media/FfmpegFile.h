// Internal to the writer: FFmpeg output onto a file descriptor we opened ourselves (so
// creation can be exclusive), with an optional injected write failure for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/media/PlatformMediaExport.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qtr::platform::ffmpeg {

// FFmpeg's text of an error code; a write refused for the file's size (EFBIG) names the
// session's file size limit (ulimit -f) when one is set, else the file system's.
QTR_PLATFORM_MEDIA_EXPORT std::string errorText(int code);
QTR_PLATFORM_MEDIA_EXPORT std::string fileTooLargeText();

class QTR_PLATFORM_MEDIA_EXPORT FileSink {
public:
    // Takes ownership of `fd`.
    explicit FileSink(int fd);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Null when there was no memory for it.
    AVIOContext* context() const { return context_; }
    int fd() const { return fd_; }
    void failWritesAfter(std::int64_t bytes) { failAfter_ = bytes; }
    // Flushes FFmpeg's buffer and closes the descriptor; returns 0 or a negative error.
    int close();
    // After a failed write: cuts the file back to its last whole fragment (see
    // wholeFragmentsEnd) and writes nothing more, so what is kept plays to its last frame.
    // Returns the length kept, or a negative error (the file is then left as it is).
    std::int64_t cutToWholeFragments();

private:
    static int writePacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    int fd_;
    AVIOContext* context_ = nullptr;
    std::int64_t failAfter_ = -1;
    std::int64_t written_ = 0;
    bool discarding_ = false;
};

// Where the last whole fragment of a fragmented movie ends: the top-level boxes are walked
// from the start, and the file is whole up to the end of its movie header or of the
// last fragment (a movie-fragment box and the media-data box after it) that lies
// complete within `size` bytes. `read` reads at an offset (pread's contract). Absent when
// not even the movie header is whole.
std::optional<std::int64_t> wholeFragmentsEnd(
    const std::function<std::int64_t(std::int64_t offset, void* into, std::size_t bytes)>& read, std::int64_t size);

// Reads `fd` at an offset (pread's contract, EINTR retried), for the two above.
std::function<std::int64_t(std::int64_t offset, void* into, std::size_t bytes)> readerOf(int fd);

// Whether a movie of `size` bytes holds media that plays: its movie header whole and a
// media-data box (a fragment's, or a finished movie's) whole and not empty. A header alone,
// or a fragment cut short, holds none.
bool holdsWholeMedia(const std::function<std::int64_t(std::int64_t offset, void* into, std::size_t bytes)>& read,
                     std::int64_t size);

// A movie opened for reading that gives up once `bound` has passed (every blocking read of
// FFmpeg asks it), and only when the path names a regular file: a FIFO, a device or a socket
// would hold the reading thread until someone else acts.
class QTR_PLATFORM_MEDIA_EXPORT MediaInput {
public:
    explicit MediaInput(std::chrono::steady_clock::duration bound = std::chrono::seconds(10));
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // False with `error` set when the path is no regular file or does not open in time.
    bool open(const std::filesystem::path& path, std::string& error);
    AVFormatContext* get() const { return context_; }
    AVFormatContext* operator->() const { return context_; }
    // Whether the bound ended a read (reads then fail with AVERROR_EXIT).
    bool timedOut() const { return std::chrono::steady_clock::now() >= deadline_; }

private:
    static int interrupt(void* opaque);
    std::chrono::steady_clock::duration bound_;
    std::chrono::steady_clock::time_point deadline_;
    AVFormatContext* context_ = nullptr;
};

// Opens `path` for writing (and reading back) only when nothing exists there; returns the descriptor or a
// negative errno.
int createExclusive(const std::string& path);

}  // namespace qtr::platform::ffmpeg
