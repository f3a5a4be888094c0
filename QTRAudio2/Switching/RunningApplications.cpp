#include "QTRAudio2/Switching/RunningApplications.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

std::string describe(const AnApplication& app) {
    return "App(pid: " + std::to_string(app.pid) + ", name: " + app.name + ", bundle: " + app.bundleID;
}

RunningApplications::RunningApplications(std::optional<double> listPeriodically, WorkspaceSource workspace,
                                         ProcessSource processes)
    : workspace_(std::move(workspace)), processes_(std::move(processes)) {
    if (!listPeriodically) return;
    // Whatever period is asked, the list is refreshed every second.
    timer_ = Timer::repeating(mainQueue(), std::chrono::seconds(1), [this] { updateRunningApplications(); });
    updateRunningApplications();
}

std::vector<std::int32_t> RunningApplications::getChildPIDsFor(std::int32_t pid) const {
    auto it = childPIDs_.find(pid);
    return it == childPIDs_.end() ? std::vector<std::int32_t>{} : it->second;
}

std::vector<std::int32_t> RunningApplications::processAndDescendants(std::int32_t pid) const {
    std::vector<std::int32_t> out{pid};
    std::set<std::int32_t> seen{pid};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (auto child : getChildPIDsFor(out[i]))
            if (seen.insert(child).second) out.push_back(child);
    return out;
}

void RunningApplications::extractChildrenForRunningProcesses() {
    std::map<std::int32_t, std::vector<std::int32_t>> children;
    if (lastProcessList_)
        for (const auto& p : *lastProcessList_)
            if (p.pid > 0) children[p.ppid].push_back(p.pid);
    childPIDs_ = std::move(children);
}

std::vector<AnApplication> RunningApplications::convertNSAppsToAnApplications(const std::vector<WorkspaceApplication>& apps,
                                                                              bool visibleOnly) const {
    std::vector<AnApplication> out;
    for (const auto& a : apps) {
        if (visibleOnly && !a.regular) continue;
        if (a.pid < 1) continue;
        out.push_back({a.bundleIdentifier, a.localizedName, a.pid, getChildPIDsFor(a.pid)});
    }
    return out;
}

std::vector<AnApplication> RunningApplications::convertBSDAppsToAnApplications(
    const std::vector<ProcessEntry>& processes) const {
    std::vector<AnApplication> out;
    for (const auto& p : processes) {
        if (p.pid <= 0) continue;
        out.push_back({p.bid.value_or(""), p.pname.value_or(""), p.pid, getChildPIDsFor(p.pid)});
    }
    return out;
}

namespace {

// Equal maps give equal hashes whatever order their entries are visited in; the order
// inside each child list counts.
std::int64_t hashOf(const std::map<std::int32_t, std::vector<std::int32_t>>& children) {
    std::uint64_t sum = 0;
    for (const auto& [parent, list] : children) {
        std::uint64_t h = 1469598103934665603ull ^ static_cast<std::uint32_t>(parent);
        for (auto c : list) h = (h ^ static_cast<std::uint32_t>(c)) * 1099511628211ull;
        sum += h * 0x9E3779B97F4A7C15ull;
    }
    return static_cast<std::int64_t>(sum);
}

}  // namespace

void RunningApplications::updateRunningApplications() {
    auto list = processes_ ? processes_() : std::vector<ProcessEntry>{};
    if (list.empty()) {
        lastProcessList_.reset();
        return;  // an unreadable table leaves the snapshot as it was
    }
    lastProcessList_ = std::move(list);
    extractChildrenForRunningProcesses();
    const std::int64_t hash = hashOf(childPIDs_);

    std::map<std::int32_t, AnApplication> byPid;
    std::map<std::string, std::vector<AnApplication>> byBundle, byName;
    for (auto& app : convertNSAppsToAnApplications(workspace_ ? workspace_() : std::vector<WorkspaceApplication>{}, true))
        byPid[app.pid] = app;
    for (auto& app : convertBSDAppsToAnApplications(*lastProcessList_)) {
        if (!app.bundleID.empty()) byBundle[app.bundleID].push_back(app);
        if (!app.name.empty()) byName[app.name].push_back(app);
    }
    if (hash != lastChildIDsHash_) {
        runningApplications_ = std::move(byPid);
        byBundleID_ = std::move(byBundle);
        byName_ = std::move(byName);
        std::vector<AnApplication> all;
        for (auto& [pid, app] : runningApplications_) all.push_back(app);
        stream_.send(all);
    }
    lastChildIDsHash_ = hash;
}

std::vector<std::shared_ptr<ApplicationAudioState>> RunningApplications::includingProcOrBundle(
    const std::shared_ptr<ApplicationAudioState>& appAudioState, const std::string& needle) const {
    std::vector<AnApplication> found;
    if (auto it = byBundleID_.find(needle); it != byBundleID_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    if (auto it = byName_.find(needle); it != byName_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    std::vector<std::shared_ptr<ApplicationAudioState>> out;
    for (const auto& app : found) {
        auto copy = appAudioState->duplicateOfSelf();
        copy->setBundleID(needle);
        copy->setPid(app.pid);
        out.push_back(copy);
    }
    out.push_back(appAudioState);
    return out;
}

}  // namespace qtr
