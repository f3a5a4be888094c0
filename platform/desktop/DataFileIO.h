// Reading and writing the data files the application keeps (presets, recording history,
// user defaults, the screen-cast tokens) without trusting what lies at their path, and
// without cutting one short: another program may have put a pipe, a device or a link to one
// there, or a file too large to hold; the disk may fill up under a write.
//
//   auto read = qtr::platform::readDataFile(path);      // never blocks, never reads past the bound
//   if (read.status == DataFileRead::Status::refused) keepAside(read.problem);
//   if (auto why = qtr::platform::writeDataFile(path, text)) report(*why);  // the old file kept whole
//
// The problems are phrased to follow "the file ... ": "is not a regular file". The JSON
// checks on what was read are QTRShared2/Runtime/DataFiles.h's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop/PlatformDesktopExport.h"

namespace qtr::platform {

// The largest data file read: well above the largest presets file seen in use (50 MB).
inline constexpr std::uint64_t kDataFileMaxBytes = 128ull * 1024 * 1024;

struct QTR_PLATFORM_DESKTOP_EXPORT DataFileRead {
    enum class Status { read, missing, refused };
    Status status = Status::missing;
    std::string bytes;    // the whole file when read
    std::string problem;  // why it was refused: "is not a regular file", ...
};

// The file's bytes when it is a regular file (a link to one is followed) of at most
// `maxBytes`; opened without blocking, so a pipe or a device is refused at once.
QTR_PLATFORM_DESKTOP_EXPORT DataFileRead readDataFile(const std::filesystem::path& file,
                                                      std::uint64_t maxBytes = kDataFileMaxBytes);

// How writeWholeFile puts a file in place.
struct QTR_PLATFORM_DESKTOP_EXPORT WholeFileWrite {
    // The new file's permissions; by default those of the regular file it replaces, else 0666
    // less the umask.
    std::optional<unsigned> mode;
    // The name is taken only while nothing is there: a file or a link that is (or appears
    // meanwhile) under it is left as it is, and the write fails with EEXIST.
    bool onlyWhenFree = false;
    // The bytes, and then the new name, are flushed to the disk before it is said done (some
    // file systems tell of a full disk only then); a file only ever read while the program
    // runs (a map for tests) is spared the wait.
    bool flush = true;
};

// Why a whole write failed: at which step, and the system's error.
struct QTR_PLATFORM_DESKTOP_EXPORT WholeFileProblem {
    enum class Step {
        create,  // no new file could be made beside the name (EEXIST: every name tried was taken)
        write,   // its bytes could not all be written (and flushed)
        place,   // it could not take the name (EEXIST with onlyWhenFree: the name is taken)
    };
    Step step = Step::write;
    int error = 0;
    // strerror's text: "No space left on device".
    std::string text() const;
};

// Puts `bytes` at `file` whole or not at all: they go to a new file of our own beside it
// (made afresh, never through a link), which takes the name only once every byte of it was
// written; on any failure that new file is gone again and whatever was at `file` is left
// byte for byte. The name is replaced as a name: a link at `file` is replaced, not written
// through (callers that keep a link, or refuse one, decide that before).
QTR_PLATFORM_DESKTOP_EXPORT std::optional<WholeFileProblem> writeWholeFile(const std::filesystem::path& file,
                                                                           std::string_view bytes,
                                                                           const WholeFileWrite& how = {});

// Replaces `file` with `bytes` whole or not at all (writeWholeFile, flushed to the disk): a
// full disk, a file-size limit or an I/O error leave the old file byte for byte, and no new
// file behind. `mode`: the new file's permissions; by default those of the file it replaces,
// else 0666 less the umask. A link at `file` to a regular file is written through, as
// readDataFile reads through it. Why it failed (strerror's text: "No space left on device"),
// or none.
QTR_PLATFORM_DESKTOP_EXPORT std::optional<std::string> writeDataFile(const std::filesystem::path& file, std::string_view bytes,
                                                                     std::optional<unsigned> mode = std::nullopt);

}  // namespace qtr::platform
