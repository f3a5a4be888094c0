#include "Dovovo6/Recording/RecordingAuditLog.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Utils/ProcessInfo.h"

namespace dovovo {

namespace {
std::string f3(MediaTime t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", t.isValid() ? t.seconds() : 0.0);
    return text;
}
std::string r3(const RecordingAudioEntry& e) { return e.retimedTime ? f3(*e.retimedTime) : "n/a"; }
}  // namespace

std::string doubleText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";
    return text;
}

std::string describeRetimedTime(const RetimedTimeVerdict& verdict) {
    const double seconds = verdict.time ? verdict.time->seconds() : 0.0;
    switch (verdict.kind) {
        case RetimedTimeVerdict::Kind::validTime: return "Valid: " + doubleText(seconds);
        case RetimedTimeVerdict::Kind::invalidTime: return "Invalid: " + doubleText(seconds);
        case RetimedTimeVerdict::Kind::noTime: break;
    }
    return "No time specified";
}

std::string auditLogPathFor(const std::string& moviePath) {
    std::filesystem::path path(moviePath);
    path.replace_extension("txt");
    return path.string();
}

namespace {
constexpr std::size_t kChunkBytes = 64 * 1024;
// A frame's first byte: what follows it, and its message's number (the last value of the
// field says that the number follows on its own).
constexpr std::uint8_t kHasRetimed = 1, kAbsoluteScale = 2, kRetimedScale = 4;
constexpr unsigned kMessageShift = 3, kMessageInline = 31;

void putVarint(std::uint8_t*& out, std::uint64_t value) {
    for (; value >= 0x80; value >>= 7) *out++ = static_cast<std::uint8_t>(value | 0x80);
    *out++ = static_cast<std::uint8_t>(value);
}
// Signed values as small unsigned ones, so that small steps back stay short too.
void putSigned(std::uint8_t*& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    putVarint(out, (bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}
std::uint64_t getVarint(const std::uint8_t*& in) {
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = *in++;
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
}
std::int64_t getSigned(const std::uint8_t*& in) {
    const std::uint64_t bits = getVarint(in);
    return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
}
// The step from one value to the next, wrapping like the unsigned numbers it is stored as.
std::int64_t step(std::int64_t from, std::int64_t to) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from));
}
std::int64_t advance(std::int64_t from, std::int64_t by) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + static_cast<std::uint64_t>(by));
}
std::size_t heapBytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }
}  // namespace

void RecordingAuditLog::FrameTimes::append(const std::string& message, MediaTime absoluteTime,
                                           const std::optional<MediaTime>& retimedTime) {
    // The renderer's frame messages are a handful of fixed texts.
    std::size_t index = std::find(messages_.begin(), messages_.end(), message) - messages_.begin();
    if (index == messages_.size()) messages_.push_back(message);

    std::uint8_t record[64];
    std::uint8_t* out = record + 1;
    std::uint8_t head = 0;
    if (absoluteTime.timescale != lastAbsolute_.timescale) {
        head |= kAbsoluteScale;
        putSigned(out, absoluteTime.timescale);
    }
    putSigned(out, step(lastAbsolute_.value, absoluteTime.value));
    lastAbsolute_ = absoluteTime;
    if (retimedTime) {
        head |= kHasRetimed;
        if (retimedTime->timescale != lastRetimed_.timescale) {
            head |= kRetimedScale;
            putSigned(out, retimedTime->timescale);
        }
        putSigned(out, step(lastRetimed_.value, retimedTime->value));
        lastRetimed_ = *retimedTime;
    }
    head |= static_cast<std::uint8_t>(std::min<std::size_t>(index, kMessageInline) << kMessageShift);
    if (index >= kMessageInline) putVarint(out, index);
    record[0] = head;

    const auto size = static_cast<std::size_t>(out - record);
    if (chunks_.empty() || chunks_.back().size() + size > kChunkBytes) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkBytes);
    }
    chunks_.back().insert(chunks_.back().end(), record, out);
}

std::vector<RecordingAudioEntry> RecordingAuditLog::FrameTimes::entries() const {
    std::vector<RecordingAudioEntry> out;
    MediaTime absolute, retimed;
    for (const auto& chunk : chunks_) {
        const std::uint8_t* in = chunk.data();
        while (in < chunk.data() + chunk.size()) {
            const std::uint8_t head = *in++;
            if (head & kAbsoluteScale) absolute.timescale = static_cast<std::int32_t>(getSigned(in));
            absolute.value = advance(absolute.value, getSigned(in));
            std::optional<MediaTime> retimedTime;
            if (head & kHasRetimed) {
                if (head & kRetimedScale) retimed.timescale = static_cast<std::int32_t>(getSigned(in));
                retimed.value = advance(retimed.value, getSigned(in));
                retimedTime = retimed;
            }
            std::size_t index = head >> kMessageShift;
            if (index == kMessageInline) index = getVarint(in);
            out.push_back({messages_[index], "video", absolute, retimedTime, RecordingAudioEntry::Flag::general});
        }
    }
    return out;
}

std::size_t RecordingAuditLog::FrameTimes::storedBytes() const {
    std::size_t bytes = chunks_.capacity() * sizeof(chunks_.front()) + messages_.capacity() * sizeof(std::string);
    for (const auto& chunk : chunks_) bytes += chunk.capacity();
    for (const auto& message : messages_) bytes += heapBytes(message);
    return bytes;
}

void RecordingAuditLog::append(RecordingAudioEntry entry) {
    std::lock_guard lock(mutex_);
    if (!firstTime_) firstTime_ = entry.absoluteTime;
    auto& count = generalCounts_[entry.name];
    if (entry.flag != RecordingAudioEntry::Flag::general) {
        notable_.push_back(std::move(entry));
        return;
    }
    ++count;
    if (entry.name == "video") videoFrames_.append(entry.message, entry.absoluteTime, entry.retimedTime);
}

void RecordingAuditLog::append(std::string message, std::string name, RecordingAudioEntry::Flag flag,
                               MediaTime absoluteTime, std::optional<MediaTime> retimedTime) {
    append(RecordingAudioEntry{std::move(message), std::move(name), absoluteTime, retimedTime, flag});
}

void RecordingAuditLog::setDumpAllVideoFrames(bool on) {
    std::lock_guard lock(mutex_);
    dumpAllVideoFrames_ = on;
}

namespace {
void sortByAbsoluteTime(std::vector<RecordingAudioEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.absoluteTime < b.absoluteTime; });
}
}  // namespace

std::vector<RecordingAudioEntry> RecordingAuditLog::byFlagLocked(RecordingAudioEntry::Flag flag, bool sorted) const {
    std::vector<RecordingAudioEntry> out;
    for (const auto& e : notable_)
        if (e.flag == flag) out.push_back(e);
    if (sorted) sortByAbsoluteTime(out);
    return out;
}

std::vector<RecordingAudioEntry> RecordingAuditLog::importantEntries() const {
    std::lock_guard lock(mutex_);
    return byFlagLocked(RecordingAudioEntry::Flag::important, true);
}
std::vector<RecordingAudioEntry> RecordingAuditLog::headingEntries() const {
    std::lock_guard lock(mutex_);
    return byFlagLocked(RecordingAudioEntry::Flag::heading, false);
}
std::vector<RecordingAudioEntry> RecordingAuditLog::warmUpEntries() const {
    std::lock_guard lock(mutex_);
    return byFlagLocked(RecordingAudioEntry::Flag::warmUpComplete, true);
}
std::vector<RecordingAudioEntry> RecordingAuditLog::videoFrameEntries() const {
    std::lock_guard lock(mutex_);
    auto out = videoFrames_.entries();
    sortByAbsoluteTime(out);
    return out;
}
std::uint64_t RecordingAuditLog::generalCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = generalCounts_.find(name);
    return it == generalCounts_.end() ? 0 : it->second;
}
std::vector<std::string> RecordingAuditLog::entryNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [name, count] : generalCounts_) names.push_back(name);
    return names;
}

std::size_t RecordingAuditLog::storedBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t bytes = notable_.capacity() * sizeof(RecordingAudioEntry) + videoFrames_.storedBytes();
    for (const auto& e : notable_) bytes += heapBytes(e.message) + heapBytes(e.name);
    // A map node: its value and about four pointers' worth of links and colour.
    for (const auto& [name, count] : generalCounts_)
        bytes += sizeof(std::pair<const std::string, std::uint64_t>) + 4 * sizeof(void*) + heapBytes(name);
    return bytes;
}

RecordingAuditLog::Machine RecordingAuditLog::Machine::current() {
    Machine m;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
    m.date = date;
    m.appVersion = qtr::Bundle::niceVersionString();
    utsname names{};
    if (::uname(&names) == 0) m.osVersion = std::string(names.sysname) + " " + names.release;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        m.ramMegabytes = (static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)) >> 20;
    m.brand = qtr::ProcessInfo::machineBrandString();
    m.arch = qtr::ProcessInfo::machineArchName();
    return m;
}

std::string RecordingAuditLog::report(const std::string& reportPath) const {
    return report(reportPath, Machine::current());
}

std::string RecordingAuditLog::report(const std::string& reportPath, const Machine& machine) const {
    using Flag = RecordingAudioEntry::Flag;
    std::lock_guard lock(mutex_);
    const MediaTime t0 = firstTime_.value_or(MediaTime::zero(1000));
    auto d = [&](const RecordingAudioEntry& e) { return f3(e.absoluteTime - t0); };
    std::vector<std::string> lines;
    lines.push_back("Date: " + machine.date);
    lines.push_back("App Version: " + machine.appVersion);
    lines.push_back("OS Version: " + machine.osVersion + ", RAM: " + std::to_string(machine.ramMegabytes));
    lines.push_back("Machine: " + machine.brand + ", " + machine.arch);
    lines.push_back("Events for recording: " + reportPath);
    lines.push_back("First absolute time: " + (firstTime_ ? f3(*firstTime_) + "s" : std::string("No first time recorded!")));
    lines.push_back("");
    auto info = [&](const RecordingAudioEntry& e) {
        return "  - " + e.name + " @ " + d(e) + " " + r3(e) + " - " + e.message;
    };
    const auto headings = byFlagLocked(Flag::heading, false);
    if (!headings.empty()) {
        lines.push_back("Info:");
        for (const auto& e : headings) lines.push_back(info(e));
    }
    const auto warmups = byFlagLocked(Flag::warmUpComplete, true);
    if (!warmups.empty()) {
        lines.push_back("Warmup:");
        for (const auto& e : warmups) lines.push_back(info(e));
    } else {
        lines.push_back("No warmup events (which is super weird/bad - cos how else do you start writing a movie?)");
    }
    lines.push_back("");
    const auto important = byFlagLocked(Flag::important, true);
    if (!important.empty()) {
        lines.push_back("Important events:");
        for (const auto& e : important) lines.push_back("  " + d(e) + " " + r3(e) + " " + e.name + " " + e.message);
    } else {
        lines.push_back("Nothing crazy happened in the recording");
    }
    lines.push_back("");
    if (dumpAllVideoFrames_) {
        lines.push_back("Video Frame Times");
        auto frames = videoFrames_.entries();
        sortByAbsoluteTime(frames);
        for (const auto& e : frames) lines.push_back("  abs: " + d(e) + ", retimed:" + r3(e) + " - " + e.message);
    }
    for (const auto& [name, count] : generalCounts_)
        lines.push_back(name + " had " + std::to_string(count) + " non important events");
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace dovovo
