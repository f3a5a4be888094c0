#include "QTRShared2/Runtime/DataFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qtr {

namespace {

std::string megabytes(std::uint64_t bytes) {
    const auto mib = bytes / (1024 * 1024);
    return mib * 1024 * 1024 == bytes ? std::to_string(mib) + " MiB" : std::to_string(bytes) + " bytes";
}

DataFileRead refused(std::string problem) {
    DataFileRead result;
    result.status = DataFileRead::Status::refused;
    result.problem = std::move(problem);
    return result;
}

std::string tooLarge(std::uint64_t maxBytes) { return "is larger than the " + megabytes(maxBytes) + " a data file may hold"; }

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

DataFileRead readDataFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
    // Looked at before it is opened: opening a device may have effects of its own.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return refused(tooLarge(maxBytes));

    // Without blocking: the path may have been replaced by a pipe since it was looked at.
    Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (::fstat(in.fd, &info) != 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return refused(tooLarge(maxBytes));

    DataFileRead result;
    result.status = DataFileRead::Status::read;
    // The size may change while the file is read; the bound holds for what is read.
    result.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == result.bytes.size()) {
            if (used > maxBytes) return refused(tooLarge(maxBytes));
            result.bytes.resize(std::min<std::uint64_t>(maxBytes + 1, used * 2 + 4096));
        }
        const auto n = ::read(in.fd, result.bytes.data() + used, result.bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes) return refused(tooLarge(maxBytes));
    result.bytes.resize(used);
    return result;
}

int jsonNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        switch (*p++) {
        case '"':
            // Skip the string (brackets inside it do not nest): its end is the next quote
            // not escaped, that is not after an odd run of backslashes.
            for (;;) {
                const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
                if (!quote) return deepest;
                const char* back = quote;
                while (back > p && back[-1] == '\\') --back;
                p = quote + 1;
                if ((quote - back) % 2 == 0) break;
            }
            break;
        case '[':
        case '{':
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) return deepest;
            }
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

void checkJSONNesting(std::string_view text, int maxDepth) {
    if (jsonNestingDepth(text, maxDepth) > maxDepth)
        throw DataFileDepthError("is nested deeper than " + std::to_string(maxDepth) + " levels");
}

}  // namespace qtr
