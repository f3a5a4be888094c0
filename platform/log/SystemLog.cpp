#include "platform/log/SystemLog.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "AppInfoGenerated.h"

namespace qtr::platform {

// Exported where it is defined (its tests call it).
QTR_PLATFORM_LOG_EXPORT int syslogPriority(LogType type) {
    switch (type) {
        case LogType::debug: return 7;
        case LogType::info: return 6;
        case LogType::defaultType: return 5;
        case LogType::error: return 3;
        case LogType::fault: return 2;
    }
    return 5;
}

namespace {

std::mutex gLogMutex;
std::shared_ptr<SystemLog>& installed() {
    static auto* log = new std::shared_ptr<SystemLog>;
    return *log;
}

std::shared_ptr<SystemLog> automaticLog() {
    std::error_code ec;
    if (std::filesystem::exists("/run/systemd/journal/socket", ec)) return std::make_shared<JournalSystemLog>();
    return std::make_shared<SyslogSocketLog>("/dev/log");
}

}  // namespace

std::shared_ptr<SystemLog> systemLog() {
    std::lock_guard lock(gLogMutex);
    auto& log = installed();
    if (!log) log = automaticLog();
    return log;
}

void setSystemLog(std::shared_ptr<SystemLog> log) {
    std::lock_guard lock(gLogMutex);
    installed() = std::move(log);
}

std::vector<std::string> journalFields(std::string_view subsystem, std::string_view category, LogType type,
                                       std::string_view line) {
    std::vector<std::string> fields;
    fields.reserve(4);
    fields.push_back(std::string("MESSAGE=").append(line));
    fields.push_back(fmt::format("PRIORITY={}", syslogPriority(type)));
    fields.push_back(std::string("SYSLOG_IDENTIFIER=").append(subsystem));
    fields.push_back(std::string("QTR_CATEGORY=").append(category));
    return fields;
}

JournalSystemLog::JournalSystemLog(Sender sender) : sender_(std::move(sender)) {
    if (!sender_) sender_ = [](const struct iovec* iov, int n) { return sd_journal_sendv(iov, n); };
}

void JournalSystemLog::write(std::string_view subsystem, std::string_view category, LogType type,
                             std::string_view line) {
    // sd_journal_sendv takes each field as bytes: no format, embedded newlines kept.
    const auto fields = journalFields(subsystem, category, type, line);
    struct iovec iov[4];
    for (std::size_t i = 0; i < fields.size(); ++i) {
        iov[i].iov_base = const_cast<char*>(fields[i].data());
        iov[i].iov_len = fields[i].size();
    }
    sender_(iov, static_cast<int>(fields.size()));
}

SyslogSocketLog::SyslogSocketLog(std::string socketPath) : path_(std::move(socketPath)) {}

SyslogSocketLog::~SyslogSocketLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::string SyslogSocketLog::composeDatagram(std::string_view subsystem, std::string_view category, LogType type,
                                             std::string_view line) {
    constexpr int kFacilityUser = 1;
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    char host[256] = "-";
    if (gethostname(host, sizeof host) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "-");
    host[sizeof host - 1] = '\0';
    // Structured-data values escape '"', '\' and ']'.
    std::string escaped;
    for (char c : category) {
        if (c == '"' || c == '\\' || c == ']') escaped += '\\';
        escaped += c;
    }
    std::string app(subsystem.substr(0, 48));
    for (char& c : app) {
        if (c <= 32 || c >= 127) c = '_';
    }
    if (app.empty()) app.assign(1, '-');
    std::string out = fmt::format("<{}>1 {}.{:06d}Z {} {} {} - [qtr@32473 category=\"{}\"] ",
                                  kFacilityUser * 8 + syslogPriority(type), stamp, static_cast<int>(micros), host, app,
                                  static_cast<long>(::getpid()), escaped);
    out.append(line);
    return out;
}

void SyslogSocketLog::write(std::string_view subsystem, std::string_view category, LogType type,
                            std::string_view line) {
    std::string datagram = composeDatagram(subsystem, category, type, line);
    constexpr std::size_t kMaxDatagram = 60 * 1024;
    if (datagram.size() > kMaxDatagram) datagram.resize(kMaxDatagram);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    std::lock_guard lock(mutex_);
    if (fd_ < 0) fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        ++failures_;
        return;
    }
    if (::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                 sizeof addr) < 0) {
        ++failures_;
    }
}

std::uint64_t SyslogSocketLog::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

void MemorySystemLog::write(std::string_view subsystem, std::string_view category, LogType type,
                            std::string_view line) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{std::string(subsystem), std::string(category), type, std::string(line)});
}

std::vector<MemorySystemLog::Entry> MemorySystemLog::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<MemorySystemLog::Entry> MemorySystemLog::entriesFor(std::string_view category) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    for (const auto& e : entries_) {
        if (e.category == category) out.push_back(e);
    }
    return out;
}

void MemorySystemLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

namespace {
std::mutex gNSLogMutex;
std::function<void(std::string_view)> gNSLogSink;
}  // namespace

void nsLog(std::string_view text) {
    std::lock_guard lock(gNSLogMutex);
    if (gNSLogSink) {
        gNSLogSink(text);
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::string line = fmt::format("{}.{:03d} {}[{}:{}] ", stamp, static_cast<int>(millis), QTR_APP_NAME,
                                         static_cast<long>(::getpid()), static_cast<long>(::syscall(SYS_gettid)));
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

void setNSLogSinkForTesting(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(gNSLogMutex);
    gNSLogSink = std::move(sink);
}

}  // namespace qtr::platform
