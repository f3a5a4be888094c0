#include "platform/media/FfmpegFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qtr::platform::ffmpeg {

std::string fileTooLargeText() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto bytes = static_cast<unsigned long long>(limit.rlim_cur);
        const std::string size = bytes >= (1ull << 20) ? std::to_string(bytes >> 20) + " MB"
                                 : bytes >= (1ull << 10) ? std::to_string(bytes >> 10) + " KB"
                                                         : std::to_string(bytes) + " bytes";
        return "the file reached the file size limit of this session (" + size + ", ulimit -f)";
    }
    return "the file is as large as its file system allows (File too large)";
}

std::string errorText(int code) {
    // Said in the limit's own words: "File too large" reads like a fault of the file.
    if (code == AVERROR(EFBIG)) return fileTooLargeText();
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

MediaInput::MediaInput(std::chrono::steady_clock::duration bound) : bound_(bound) {}

MediaInput::~MediaInput() {
    if (context_) avformat_close_input(&context_);
}

int MediaInput::interrupt(void* opaque) {
    return std::chrono::steady_clock::now() >= static_cast<MediaInput*>(opaque)->deadline_ ? 1 : 0;
}

bool MediaInput::open(const std::filesystem::path& path, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return false;
    }
    deadline_ = std::chrono::steady_clock::now() + bound_;
    context_ = avformat_alloc_context();
    if (!context_) {
        error = errorText(AVERROR(ENOMEM));
        return false;
    }
    context_->interrupt_callback.callback = &MediaInput::interrupt;
    context_->interrupt_callback.opaque = this;
    // On failure FFmpeg frees the context itself and clears the pointer.
    if (const int rc = avformat_open_input(&context_, path.c_str(), nullptr, nullptr); rc < 0) {
        error = timedOut() ? "it did not open in time" : errorText(rc);
        return false;
    }
    return true;
}

FileSink::FileSink(int fd) : fd_(fd) {
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer)
        context_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &FileSink::writePacket, &FileSink::seek);
    if (!context_) av_free(buffer);  // without memory for it: context() is null, and the owner refuses to write
}

FileSink::~FileSink() {
    close();
    if (context_) {
        av_freep(&context_->buffer);
        avio_context_free(&context_);
    }
}

int FileSink::close() {
    int result = 0;
    if (context_ && fd_ >= 0) {
        avio_flush(context_);
        if (context_->error < 0) result = context_->error;
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && result == 0) result = AVERROR(errno);
        fd_ = -1;
    }
    return result;
}

std::int64_t FileSink::cutToWholeFragments() {
    if (fd_ < 0) return AVERROR(EBADF);
    // Whatever FFmpeg still holds belongs to the fragment that failed.
    discarding_ = true;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return AVERROR(errno);
    const auto end = wholeFragmentsEnd(readerOf(fd_), st.st_size);
    if (!end) return AVERROR_INVALIDDATA;
    if (*end < st.st_size && ::ftruncate(fd_, static_cast<off_t>(*end)) != 0) return AVERROR(errno);
    return *end;
}

namespace {
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

using ReadAt = std::function<std::int64_t(std::int64_t offset, void* into, std::size_t bytes)>;

// Calls `box` with each top-level box that lies whole within `size` bytes, in order (its
// type, where it ends and how long its payload is), up to the first that does not.
void forEachWholeBox(const ReadAt& read, std::int64_t size,
                     const std::function<void(const std::string& type, std::int64_t end, std::int64_t payload)>& box) {
    std::int64_t position = 0;
    while (position + 8 <= size) {
        std::uint8_t header[16];
        if (read(position, header, 8) != 8) return;
        std::uint64_t length = bigEndian32(header);
        const std::string type(reinterpret_cast<const char*>(header + 4), 4);
        std::int64_t headerLength = 8;
        if (length == 1) {  // a 64-bit length follows
            if (position + 16 > size || read(position + 8, header + 8, 8) != 8) return;
            length = (std::uint64_t(bigEndian32(header + 8)) << 32) | bigEndian32(header + 12);
            headerLength = 16;
        }
        // A length of 0 (up to the end of the file) is never that of a whole box here.
        if (length < static_cast<std::uint64_t>(headerLength) || length > static_cast<std::uint64_t>(size - position))
            return;
        const std::int64_t end = position + static_cast<std::int64_t>(length);
        box(type, end, static_cast<std::int64_t>(length) - headerLength);
        position = end;
    }
}
}  // namespace

std::function<std::int64_t(std::int64_t offset, void* into, std::size_t bytes)> readerOf(int fd) {
    return [fd](std::int64_t offset, void* into, std::size_t bytes) -> std::int64_t {
        for (;;) {
            const ssize_t n = ::pread(fd, into, bytes, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    };
}

std::optional<std::int64_t> wholeFragmentsEnd(const ReadAt& read, std::int64_t size) {
    std::optional<std::int64_t> whole;
    bool sawMovie = false;
    bool inFragment = false;  // a movie-fragment box waits for its media data
    forEachWholeBox(read, size, [&](const std::string& type, std::int64_t end, std::int64_t) {
        if (type == "moov") {
            sawMovie = true;
            whole = end;
        } else if (type == "moof") {
            inFragment = true;
        } else if (type == "mdat") {
            if (inFragment && sawMovie) whole = end;
            inFragment = false;
        } else if (!inFragment && sawMovie) {
            whole = end;  // a box between fragments (free space, an index)
        }
    });
    return whole;
}

bool holdsWholeMedia(const ReadAt& read, std::int64_t size) {
    bool sawMovie = false, sawMedia = false;
    forEachWholeBox(read, size, [&](const std::string& type, std::int64_t, std::int64_t payload) {
        if (type == "moov") sawMovie = true;
        else if (type == "mdat" && payload > 0) sawMedia = true;
    });
    return sawMovie && sawMedia;
}

int FileSink::writePacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FileSink*>(opaque);
    if (self->fd_ < 0) return AVERROR(EBADF);
    if (self->discarding_) return AVERROR(EIO);
    int done = 0;
    while (done < size) {
        std::int64_t allowed = size - done;
        if (self->failAfter_ >= 0) {
            allowed = std::min<std::int64_t>(allowed, self->failAfter_ - self->written_);
            if (allowed <= 0) return AVERROR(ENOSPC);
        }
        const ssize_t n = ::write(self->fd_, buffer + done, static_cast<std::size_t>(allowed));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
        self->written_ += n;
    }
    return size;
}

std::int64_t FileSink::seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<FileSink*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (fstat(self->fd_, &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    const off_t position = lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : position;
}

int createExclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : -errno;
}

}  // namespace qtr::platform::ffmpeg
