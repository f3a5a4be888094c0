#include "Dovovo6/FrameSources/RunningApplicationsMonitor.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "platform/screencapture/ScreenContent.h"

namespace dovovo {

namespace {
qtr::LoggerPtr processes() { return qtr::Logging::loggerWithID("processes"); }
}  // namespace

RunningApplicationsMonitor::Lister RunningApplicationsMonitor::windowOwnersLister() {
    return [] {
        std::vector<std::string> ids;
        try {
            for (const auto& app : qtr::platform::currentShareableContent().applications) ids.push_back(app.applicationID);
        } catch (const std::exception& e) {
            QTR_LOG_DEBUG(processes(), "Cannot list the running applications: {}", e.what());
        }
        return ids;
    };
}

RunningApplicationsMonitor::RunningApplicationsMonitor(double intervalInSeconds, Lister lister)
    : interval_(intervalInSeconds), lister_(std::move(lister)) {}

RunningApplicationsMonitor::~RunningApplicationsMonitor() {
    if (timer_) timer_->stop();
    timer_.reset();
}

void RunningApplicationsMonitor::startMonitor() {
    if (timer_) return;
    QTR_LOG_INFO(processes(), "Start monitoring for process changes...");
    timer_ = std::make_unique<qtr::QTRTimer2>([this] { check(); }, static_cast<float>(interval_), false, &queue_);
    timer_->start();
}

void RunningApplicationsMonitor::setIDsToMonitor(std::set<std::string> ids) {
    std::lock_guard lock(mutex_);
    if (ids == ids_) return;
    QTR_LOG_INFO(processes(), "Set of app ids to listen to is now: {}", fmt::format("{}", fmt::join(ids, ", ")));
    ids_ = std::move(ids);
}

std::set<std::string> RunningApplicationsMonitor::idsToMonitor() const {
    std::lock_guard lock(mutex_);
    return ids_;
}

void RunningApplicationsMonitor::check() {
    QTR_LOG_DEBUG(processes(), "Checking running processes...");
    const auto running = lister_();
    const auto watched = idsToMonitor();
    RunningAppChange change;
    for (const auto& id : running)
        if (watched.count(id) && std::find(change.appIDs.begin(), change.appIDs.end(), id) == change.appIDs.end())
            change.appIDs.push_back(id);
    std::sort(change.appIDs.begin(), change.appIDs.end());
    appsHaveChanged_.send(change);
}

}  // namespace dovovo
