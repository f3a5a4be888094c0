#include "QTRVideo2/Capture2/WindowPicking/PickerRefreshObservable.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

PickerRefreshObservable::PickerRefreshObservable(std::shared_ptr<rx::Scheduler> scheduler)
    : scheduler_(scheduler ? std::move(scheduler) : rx::executorScheduler(mainQueue())) {
    QTR_LOG_DEBUG(V2Logging::picking(), "Starting picker state refresh observable...");
    scheduleTick();
    std::weak_ptr<bool> alive = alive_;
    // Requests and the busy flag, paired; pairs made while busy are dropped; at most one
    // refresh per throttle interval, the newest.
    rx::combineLatest(syncQueue_.publisher(), syncQueueBusy_.publisher())
        .filter([](const std::pair<int, bool>& pair) { return !pair.second; })
        .throttle(kThrottleInterval, scheduler_, true)
        .sink([this, alive](const std::pair<int, bool>&) {
            if (alive.expired() || stopped_) return;
            counter_.send(counter_.value() + 1);
        })
        .store(subscriptions_);
}

PickerRefreshObservable::~PickerRefreshObservable() {
    stop();
    *alive_ = false;
    QTR_LOG_DEBUG(V2Logging::picking(), "PickerRefreshObservable deinit");
}

void PickerRefreshObservable::scheduleTick() {
    std::weak_ptr<bool> alive = alive_;
    tick_ = scheduler_->scheduleAfter(kTickInterval, [this, alive] {
        if (alive.expired() || stopped_) return;
        syncQueue_.send(0);
        scheduleTick();
    });
}

void PickerRefreshObservable::syncSometimePlease() { syncQueue_.send(0); }

void PickerRefreshObservable::setBusy(bool busy) { syncQueueBusy_.send(busy); }

void PickerRefreshObservable::stop() {
    if (stopped_) return;
    QTR_LOG_DEBUG(V2Logging::picking(), "Tear down refresh observable");
    stopped_ = true;
    tick_.cancel();
    subscriptions_.cancelAll();
}

SearchBar::SearchBar(const QString& title, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(title);
    setClearButtonEnabled(true);
    setAccessibleName(title);
}

}  // namespace qtr
