// Writes a time range of a movie file into a new file, reporting progress about twice a
// second. The whole trim happens in the constructor: when it returns the file is
// complete; when it throws, nothing was left at the destination.
//
//   qtr::VideoTrimmer trim("Recording.mov", 5.0, 90.0, "Recording_00_05-01_30.mov",
//                          [](double p) { bar->setValue(p); });   // progress on the main queue
//
// The output type follows the source's extension ("mov" in any case: QuickTime movie,
// else MPEG-4); the picture is re-encoded to HEVC (hvc1) so the cut is frame-exact, the
// sound to AAC cut to the sample (platform/media/TrimExporter.h).
//
// Threads: call from any thread but the main one (the constructor blocks until the
// export ends); progress calls run on the main queue, each on its own turn, and may
// arrive after the constructor has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT VideoTrimmer {
public:
    enum class ErrorKind {
        failed,               // the export started and failed (`cause` says why)
        cancelled,            // the export was stopped
        destURLAlreadyExists, // something is at the destination; it is left alone
        cannotExport,         // the source cannot be read or holds no video
        invalidRange,         // not finite, negative, or start >= end
    };
    class TrimError : public std::runtime_error {
    public:
        TrimError(ErrorKind kind, std::string url, std::string cause);
        ErrorKind kind() const { return kind_; }
        const std::string& url() const { return url_; }
        const std::string& cause() const { return cause_; }

    private:
        ErrorKind kind_;
        std::string url_, cause_;
    };
    enum class FileType { quickTimeMovie, mpeg4 };

    static FileType outputFileType(const std::string& sourcePath);
    static std::string errorKindName(ErrorKind kind);

    // Throws TrimError. An end past the movie's duration is taken as its end.
    VideoTrimmer(const std::string& sourcePath, double startTime, double endTime, const std::string& saveTo,
                 std::function<void(double)> progress);

    std::int64_t framesWritten() const { return frames_; }

private:
    std::int64_t frames_ = 0;
};

}  // namespace qtr
