// Frame-exact trimming of a movie file with FFmpeg: the source frames with times in
// [start, end) are decoded and re-encoded into a new file (video HEVC through libx265,
// tagged hvc1; audio AAC cut to the sample), the first kept frame at time 0 and the
// sound shifted with it. A stream copy would cut only at keyframes.
//
//   platform::TrimExporter exporter({.source = "in.mov", .destination = "out.mov",
//                                    .start = 5, .end = 90, .quickTime = true});
//   std::thread t([&] { exporter.run(); });   // progress() from any thread meanwhile
//   t.join();
//   if (exporter.status() != platform::TrimStatus::completed) puts(exporter.error().c_str());
//
// The output is written under a temporary name beside the destination and renamed onto
// it only when complete (never over a file that appeared meanwhile); a failed or
// cancelled export leaves nothing behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_MEDIA_EXPORT TrimRequest {
    std::string source;
    std::string destination;
    double start = 0;  // seconds of the source
    double end = 0;    // seconds; past the duration means "to the end"
    bool quickTime = false;  // QuickTime movie, else MPEG-4
    // libx265 settings: speed preset and constant rate factor. "superfast" at CRF 18 trims
    // 1080p30 H.264 at well over real time on a desktop CPU (bench/trim); the low CRF
    // keeps the quality high at that speed.
    std::string x265Preset = "superfast";
    int x265Crf = 18;
};

enum class TrimStatus { waiting, exporting, completed, failed, cancelled, cannotExport };

struct QTR_PLATFORM_MEDIA_EXPORT MovieInfo {
    double duration = 0;  // seconds
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0, height = 0;
};

// Why a trim failed, in the words of the person who asked for it, for an FFmpeg or system
// error code (AVERROR(ENOMEM): "there is not enough memory free"); FFmpeg's text for the codes
// a person can do nothing about.
QTR_PLATFORM_MEDIA_EXPORT std::string trimErrorReason(int code);

// What a movie holds, or nothing with `error` set when it cannot be read.
QTR_PLATFORM_MEDIA_EXPORT std::optional<MovieInfo> probeMovie(const std::string& path, std::string* error);

class QTR_PLATFORM_MEDIA_EXPORT TrimExporter {
public:
    explicit TrimExporter(TrimRequest request);
    ~TrimExporter();
    TrimExporter(const TrimExporter&) = delete;
    TrimExporter& operator=(const TrimExporter&) = delete;

    // Runs the whole export on the calling thread; returns the final status. cannotExport:
    // the source cannot be read, has no video, or the range is not one of it.
    TrimStatus run();
    // Asks a running export to stop (it ends cancelled, leaving nothing). Any thread.
    void cancel() { cancelled_.store(true); }

    // 0...1, from any thread. error(): why it failed, to follow "The movie could not be
    // trimmed: " ("the movie's video cannot be read: there is not enough memory free").
    double progress() const { return progress_.load(); }
    TrimStatus status() const { return status_.load(); }
    std::string error() const;
    std::int64_t framesWritten() const { return frames_.load(); }

private:
    struct Run;
    TrimStatus finish(TrimStatus status, std::string error);

    TrimRequest request_;
    std::atomic<double> progress_{0};
    std::atomic<TrimStatus> status_{TrimStatus::waiting};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::int64_t> frames_{0};
    mutable std::mutex errorMutex_;
    std::string error_;
};

}  // namespace qtr::platform
