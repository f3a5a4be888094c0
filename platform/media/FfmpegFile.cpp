#include "platform/media/FfmpegFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qtr::platform::ffmpeg {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

FileSink::FileSink(int fd) : fd_(fd) {
    constexpr int kBufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    context_ = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, &FileSink::writePacket, &FileSink::seek);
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

int FileSink::writePacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<FileSink*>(opaque);
    if (self->fd_ < 0) return AVERROR(EBADF);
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : -errno;
}

}  // namespace qtr::platform::ffmpeg
