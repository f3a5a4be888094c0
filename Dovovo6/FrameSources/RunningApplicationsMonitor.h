// Which of the applications the current preset's layers ask for are running: every 3 s the
// running applications are listed (those with windows on the X server) and the watched
// identifiers among them are published, sorted, on every check (subscribers drop repeats).
// The application context makes one and starts it; its store's middleware sets the watched
// identifiers and its renderers' layer synchronisers listen.
//
//   auto monitor = std::make_shared<RunningApplicationsMonitor>();
//   monitor->startMonitor();
//   monitor->setIDsToMonitor({"org.example.Editor"});
//   auto sub = monitor->appsHaveChanged().sink([](const RunningAppChange& c) { ... });
//
// Threads: checks run on the monitor's own serial queue (a check that takes longer than
// the interval delays the next one, they never pile up); the watched set is guarded by a
// lock and may be set from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {
class QTRTimer2;
}

namespace dovovo {

struct DOVOVO6_EXPORT RunningAppChange {
    std::vector<std::string> appIDs;  // sorted
    friend bool operator==(const RunningAppChange&, const RunningAppChange&) = default;
};

class DOVOVO6_EXPORT RunningApplicationsMonitor {
public:
    // The identifiers of the running applications.
    using Lister = std::function<std::vector<std::string>()>;
    static Lister windowOwnersLister();

    explicit RunningApplicationsMonitor(double intervalInSeconds = 3.0, Lister lister = windowOwnersLister());
    ~RunningApplicationsMonitor();

    // Starts the repeating check (once). No check runs once the monitor is destroyed.
    void startMonitor();
    void setIDsToMonitor(std::set<std::string> ids);
    std::set<std::string> idsToMonitor() const;
    qtr::rx::Publisher<RunningAppChange> appsHaveChanged() const { return appsHaveChanged_.publisher(); }

    // One check, as the timer runs it.
    void check();

private:
    const double interval_;
    Lister lister_;
    mutable std::mutex mutex_;  // guards ids_
    std::set<std::string> ids_;
    qtr::rx::PassthroughSubject<RunningAppChange> appsHaveChanged_;
    qtr::SerialQueue queue_{"RunningApplicationsMonitor"};
    std::unique_ptr<qtr::QTRTimer2> timer_;
};

}  // namespace dovovo
