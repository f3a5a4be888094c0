// The audit log of one recording: what happened to every buffer (warm-up, written, skipped
// and why) and the recording's set-up, kept in memory while the recording runs and written
// beside the movie as a UTF-8 text report ("<movie name>.txt") when it ends.
//
// Threads: any thread appends; every operation takes the log's lock, so a report sees one
// consistent list.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Recording/VideoWritingWarmup.h"

namespace dovovo {

struct DOVOVO6_EXPORT RecordingAudioEntry {
    enum class Flag { general, important, heading, warmUpComplete };
    std::string message;
    std::string name;
    MediaTime absoluteTime = MediaTime::zero(1000);
    std::optional<MediaTime> retimedTime;
    Flag flag = Flag::general;
};

// The shortest decimal text that reads back as the same double, always with a fraction
// part ("60.0", "1.5", "0.1").
DOVOVO6_EXPORT std::string doubleText(double value);
// "Valid: 2.0", "Invalid: 0.0", "No time specified".
DOVOVO6_EXPORT std::string describeRetimedTime(const RetimedTimeVerdict& verdict);
// The report beside a movie: its extension replaced by "txt" (added when it has none).
DOVOVO6_EXPORT std::string auditLogPathFor(const std::string& moviePath);

class DOVOVO6_EXPORT RecordingAuditLog {
public:
    void append(RecordingAudioEntry entry);
    void append(std::string message, std::string name, RecordingAudioEntry::Flag flag,
                MediaTime absoluteTime = MediaTime::zero(1000), std::optional<MediaTime> retimedTime = std::nullopt);
    void setDumpAllVideoFrames(bool on);

    std::vector<RecordingAudioEntry> importantEntries() const;
    std::vector<RecordingAudioEntry> headingEntries() const;
    std::vector<RecordingAudioEntry> warmUpEntries() const;
    // The general entries named "video", by ascending absolute time: the report's frame times.
    std::vector<RecordingAudioEntry> videoFrameEntries() const;
    // How many general entries carry the name.
    std::uint64_t generalCount(const std::string& name) const;
    std::vector<std::string> entryNames() const;
    // The heap bytes the log holds for its entries: a long take's log stays small.
    std::size_t storedBytes() const;

    // The report text for the report file at `reportPath`.
    std::string report(const std::string& reportPath) const;
    // The same with the machine lines given (tests).
    struct Machine {
        std::string date, appVersion, osVersion, brand, arch;
        std::uint64_t ramMegabytes = 0;
        static Machine current();
    };
    std::string report(const std::string& reportPath, const Machine& machine) const;

private:
    // General entries come one per buffer, and the report needs of them only a count per
    // name and, for "video", the frame times: those are packed as differences from the
    // frame before (about nine bytes a frame), their messages kept once each.
    class FrameTimes {
    public:
        void append(const std::string& message, MediaTime absoluteTime, const std::optional<MediaTime>& retimedTime);
        std::vector<RecordingAudioEntry> entries() const;
        std::size_t storedBytes() const;

    private:
        // Chunks of a fixed size, so that a long take never copies its frames to grow.
        std::vector<std::vector<std::uint8_t>> chunks_;
        std::vector<std::string> messages_;
        MediaTime lastAbsolute_, lastRetimed_;
    };

    std::vector<RecordingAudioEntry> byFlagLocked(RecordingAudioEntry::Flag flag, bool sorted) const;
    mutable std::mutex mutex_;
    std::optional<MediaTime> firstTime_;
    std::vector<RecordingAudioEntry> notable_;            // every entry that is not general
    std::map<std::string, std::uint64_t> generalCounts_;  // every entry's name; its general ones
    FrameTimes videoFrames_;
    bool dumpAllVideoFrames_ = false;
};

}  // namespace dovovo
