// Internal to the writer: FFmpeg output onto a file descriptor we opened ourselves (so
// creation can be exclusive), with an optional injected write failure for tests.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace qtr::platform::ffmpeg {

std::string errorText(int code);

class FileSink {
public:
    // Takes ownership of `fd`.
    explicit FileSink(int fd);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    AVIOContext* context() const { return context_; }
    int fd() const { return fd_; }
    void failWritesAfter(std::int64_t bytes) { failAfter_ = bytes; }
    // Flushes FFmpeg's buffer and closes the descriptor; returns 0 or a negative error.
    int close();

private:
    static int writePacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    int fd_;
    AVIOContext* context_ = nullptr;
    std::int64_t failAfter_ = -1;
    std::int64_t written_ = 0;
};

// Opens `path` for writing only when nothing exists there; returns the descriptor or a
// negative errno.
int createExclusive(const std::string& path);

}  // namespace qtr::platform::ffmpeg
