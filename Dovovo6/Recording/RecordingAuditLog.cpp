#include "Dovovo6/Recording/RecordingAuditLog.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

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

void RecordingAuditLog::append(RecordingAudioEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void RecordingAuditLog::append(std::string message, std::string name, RecordingAudioEntry::Flag flag,
                               MediaTime absoluteTime, std::optional<MediaTime> retimedTime) {
    append(RecordingAudioEntry{std::move(message), std::move(name), absoluteTime, retimedTime, flag});
}

void RecordingAuditLog::setDumpAllVideoFrames(bool on) {
    std::lock_guard lock(mutex_);
    dumpAllVideoFrames_ = on;
}

std::vector<RecordingAudioEntry> RecordingAuditLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<RecordingAudioEntry> RecordingAuditLog::byFlagLocked(RecordingAudioEntry::Flag flag, bool sorted) const {
    std::vector<RecordingAudioEntry> out;
    for (const auto& e : entries_)
        if (e.flag == flag) out.push_back(e);
    if (sorted)
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.absoluteTime < b.absoluteTime; });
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
std::vector<RecordingAudioEntry> RecordingAuditLog::generalEntries() const {
    std::lock_guard lock(mutex_);
    return byFlagLocked(RecordingAudioEntry::Flag::general, true);
}
std::vector<std::string> RecordingAuditLog::entryNames() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> names;
    for (const auto& e : entries_) names.insert(e.name);
    return {names.begin(), names.end()};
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
    std::lock_guard lock(mutex_);
    using Flag = RecordingAudioEntry::Flag;
    const MediaTime t0 = entries_.empty() ? MediaTime::zero(1000) : entries_.front().absoluteTime;
    auto d = [&](const RecordingAudioEntry& e) { return f3(e.absoluteTime - t0); };
    std::vector<std::string> lines;
    lines.push_back("Date: " + machine.date);
    lines.push_back("App Version: " + machine.appVersion);
    lines.push_back("OS Version: " + machine.osVersion + ", RAM: " + std::to_string(machine.ramMegabytes));
    lines.push_back("Machine: " + machine.brand + ", " + machine.arch);
    lines.push_back("Events for recording: " + reportPath);
    lines.push_back("First absolute time: " +
                    (entries_.empty() ? std::string("No first time recorded!") : f3(entries_.front().absoluteTime) + "s"));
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
    const auto general = byFlagLocked(Flag::general, true);
    if (dumpAllVideoFrames_) {
        lines.push_back("Video Frame Times");
        for (const auto& e : general)
            if (e.name == "video") lines.push_back("  abs: " + d(e) + ", retimed:" + r3(e) + " - " + e.message);
    }
    std::set<std::string> names;
    for (const auto& e : entries_) names.insert(e.name);
    for (const auto& name : names) {
        const auto count = std::count_if(general.begin(), general.end(), [&](const auto& e) { return e.name == name; });
        lines.push_back(name + " had " + std::to_string(count) + " non important events");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace dovovo
