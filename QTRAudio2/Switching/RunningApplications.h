// What runs for the user: the applications with windows (the window manager's client list,
// one entry per owning process) and every process of the process table, with each
// process's direct children (an application's sound often comes from its helpers). A new
// snapshot is taken only when the process table changed, which the parent-to-children map
// tells: a process that starts or ends changes its parent's list.
//
//   RunningApplications apps(std::nullopt, windowOwners);   // no timer: the owner updates
//   apps.updateRunningApplications();
//   auto kids = apps.getChildPIDsFor(pid);
//
// One thread at a time (the owner's, or the main queue's with periodic listing).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRAudio2/Switching/ApplicationAudioState.h"
#include "QTRShared2/Audio/AudioDevice/BSDProcUtils.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

// "App(pid: 12, name: x, bundle: y" (as it has always read: no closing parenthesis).
QTR_AUDIO2_EXPORT std::string describe(const AnApplication& app);

// An application the window manager shows (a process that owns a window).
struct QTR_AUDIO2_EXPORT WorkspaceApplication {
    std::int32_t pid = 0;
    std::string localizedName;
    std::string bundleIdentifier;
    bool regular = true;  // shown as an application, not an agent
};

class QTR_AUDIO2_EXPORT RunningApplications {
public:
    using WorkspaceSource = std::function<std::vector<WorkspaceApplication>()>;
    using ProcessSource = std::function<std::vector<ProcessEntry>()>;

    // With a period, refreshes every second on the main queue (and once now).
    RunningApplications(std::optional<double> listPeriodically, WorkspaceSource workspace,
                        ProcessSource processes = &BSDProcUtils::getBSDProcessList);

    const std::map<std::int32_t, AnApplication>& runningApplications() const { return runningApplications_; }
    const std::map<std::string, std::vector<AnApplication>>& runningApplicationsByBundleID() const { return byBundleID_; }
    const std::map<std::string, std::vector<AnApplication>>& runningApplicationsByName() const { return byName_; }
    const std::map<std::int32_t, std::vector<std::int32_t>>& childPIDs() const { return childPIDs_; }
    rx::CurrentValueSubject<std::vector<AnApplication>>& runningAppsStream() { return stream_; }

    void updateRunningApplications();
    std::vector<std::int32_t> getChildPIDsFor(std::int32_t pid) const;
    // The process and every descendant, the process first.
    std::vector<std::int32_t> processAndDescendants(std::int32_t pid) const;
    // A copy of the state per process under `needle` (by bundle id, then by name), each
    // with that bundle id and pid, followed by the state itself.
    std::vector<std::shared_ptr<ApplicationAudioState>> includingProcOrBundle(
        const std::shared_ptr<ApplicationAudioState>& appAudioState, const std::string& needle) const;

    void extractChildrenForRunningProcesses();
    std::vector<AnApplication> convertNSAppsToAnApplications(const std::vector<WorkspaceApplication>& apps,
                                                             bool visibleOnly) const;
    std::vector<AnApplication> convertBSDAppsToAnApplications(const std::vector<ProcessEntry>& processes) const;
    std::int64_t lastChildIDsHash() const { return lastChildIDsHash_; }

private:
    WorkspaceSource workspace_;
    ProcessSource processes_;
    std::map<std::int32_t, AnApplication> runningApplications_;
    std::map<std::string, std::vector<AnApplication>> byBundleID_, byName_;
    std::map<std::int32_t, std::vector<std::int32_t>> childPIDs_;
    rx::CurrentValueSubject<std::vector<AnApplication>> stream_{std::vector<AnApplication>{}};
    std::optional<std::vector<ProcessEntry>> lastProcessList_;
    std::int64_t lastChildIDsHash_ = 0;
    Timer timer_;
};

}  // namespace qtr
