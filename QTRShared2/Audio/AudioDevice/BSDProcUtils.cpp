#include "QTRShared2/Audio/AudioDevice/BSDProcUtils.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/desktop/DesktopEntry.h"
#include "platform/permissions/ProcessTable.h"
#include "platform/clock/HostClock.h"

namespace qtr {

namespace {

constexpr int64_t kFreshForNanoseconds = 30'000'000'000;  // 30 000 ms
constexpr size_t kMaximumCacheEntries = 4096;
constexpr size_t kLinuxNameLength = 15;

struct State {
    std::mutex mutex;
    std::filesystem::path procRoot = "/proc", cpuinfo = "/proc/cpuinfo", dmi = "/sys/class/dmi/id";
    std::function<int64_t()> clock;
    std::map<std::string, BSD_BundleInformation> found;
    std::map<std::string, int64_t> missing;  // name -> when it was found missing
    int pathLookups = 0;
};

State& state() {
    static State s;
    return s;
}

int64_t now(State& s) {
    if (s.clock) return s.clock();
    return monotonicNanoseconds();
}

// A plain desktop-file id: letters, digits, '.', '_' and '-', not starting with '.'.
bool isPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 255 || name.front() == '.' || name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) return false;
    }
    return true;
}

}  // namespace

nlohmann::json ProcessEntry::dictionary() const {
    nlohmann::json j{{kProcessPIDKey, pid}, {kProcessParentPIDKey, ppid}};
    if (pname) j[kProcessName] = *pname;
    if (bid) j[kProcessBundleID] = *bid;
    return j;
}

void testing::setProcessListRoots(std::filesystem::path procRoot, std::filesystem::path cpuinfo,
                                  std::filesystem::path dmiFolder) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.procRoot = std::move(procRoot);
    s.cpuinfo = std::move(cpuinfo);
    s.dmi = std::move(dmiFolder);
}

void testing::setProcessListClock(std::function<int64_t()> clock) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(clock);
}

void testing::clearProcessListCaches() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.found.clear();
    s.missing.clear();
    s.pathLookups = 0;
}

int testing::processListPathLookups() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.pathLookups;
}

std::vector<ProcessEntry> BSDProcUtils::getBSDProcessList() {
    std::filesystem::path root;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        root = s.procRoot;
    }
    std::vector<ProcessEntry> list;
    auto table = platform::readProcessTable(root);
    if (!table) return list;
    for (auto& record : *table) {
        ProcessEntry e;
        e.pid = record.pid;
        e.ppid = record.ppid;
        if (!record.name.empty()) {
            e.pname = record.name;
            e.bid = bundleIdentifierForApplicationName(record.name);
        }
        list.push_back(std::move(e));
    }
    return list;
}

bool BSDProcUtils::_getEntryFromCache(const std::string& name, BSD_BundleInformation* target) {
    if (!target) return false;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.found.find(name);
    if (it == s.found.end()) return false;
    *target = it->second;
    return now(s) - it->second.time <= kFreshForNanoseconds;
}

std::optional<std::filesystem::path> BSDProcUtils::pathToNamedApp(const std::string& identifier) {
    if (!isPlainIdentifier(identifier)) return std::nullopt;
    return platform::ApplicationDirectory::findApplication(identifier);
}

std::optional<std::string> BSDProcUtils::bundleIdentifierForApplicationName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const int64_t t = now(s);
    // A name known to have no application is never asked again.
    if (s.missing.count(*name) != 0) return std::nullopt;
    if (auto hit = s.found.find(*name); hit != s.found.end() && t - hit->second.time <= kFreshForNanoseconds)
        return hit->second.bundleID;
    ++s.pathLookups;
    auto path = pathToNamedApp(*name);
    if (s.found.size() + s.missing.size() >= kMaximumCacheEntries) {
        s.found.clear();
        s.missing.clear();
    }
    if (!path) {
        s.missing[*name] = t;
        s.found.erase(*name);
        return std::nullopt;
    }
    auto id = platform::ApplicationDirectory::desktopFileID(*path).value_or(*name);
    s.found[*name] = BSD_BundleInformation{id, t};
    return id;
}

std::string BSDProcUtils::machineBrandString() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return platform::processorBrand(s.cpuinfo);
}

std::string BSDProcUtils::serialNumber() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return platform::hardwareSerialNumber(s.dmi).value_or("None");
}

int getAllPIDsForProcessName(const char* name, int32_t* pids, size_t capacity, size_t* count, int* error) {
    if (!name || !pids || capacity == 0 || !count) return -2;
    std::memset(pids, 0, capacity * sizeof(int32_t));
    *count = 0;
    if (error) *error = 0;
    std::filesystem::path root;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        root = s.procRoot;
    }
    std::optional<std::vector<platform::ProcessRecord>> table;
    try {
        table = platform::readProcessTable(root);
    } catch (const std::bad_alloc&) {
        if (error) *error = ENOMEM;
        return -4;
    }
    if (!table) {
        if (error) *error = errno ? errno : ENOENT;
        return -3;
    }
    const std::string wanted = std::string(name).substr(0, kLinuxNameLength);
    for (auto& record : *table) {
        if (record.pid <= 0 || record.name.substr(0, kLinuxNameLength) != wanted) continue;
        if (*count == capacity) return -5;
        pids[(*count)++] = record.pid;
    }
    return *count > 0 ? 0 : -1;
}

}  // namespace qtr
