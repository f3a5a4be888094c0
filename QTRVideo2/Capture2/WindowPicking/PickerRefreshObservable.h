// The picker's refresh pacing and its search field.
//
// PickerRefreshObservable turns a 0.5 s tick and the picker's own requests into refresh
// signals: at most one per 2 seconds, none while the picker reports that it is busy
// re-reading its candidates; each signal adds one to refreshCounter().
//
//   PickerRefreshObservable pacer;                      // ticks on the main queue
//   auto sub = pacer.refreshCounterPublisher().sink([&](std::int64_t) { view.sync(); });
//   pacer.setBusy(true); ...; pacer.setBusy(false);     // a refresh follows within 2 s
//
// Time comes from the scheduler given (tests pass a VirtualTimeScheduler); the counter
// changes on the scheduler's executor (the main queue in the application).
#pragma once

#include <cstdint>
#include <memory>

#include <QLineEdit>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT PickerRefreshObservable {
public:
    static constexpr Nanoseconds kTickInterval{500'000'000};
    static constexpr Nanoseconds kThrottleInterval{2'000'000'000};

    // nullptr: the main queue with the host clock.
    explicit PickerRefreshObservable(std::shared_ptr<rx::Scheduler> scheduler = nullptr);
    ~PickerRefreshObservable();  // stops
    PickerRefreshObservable(const PickerRefreshObservable&) = delete;
    PickerRefreshObservable& operator=(const PickerRefreshObservable&) = delete;

    std::int64_t refreshCounter() const { return counter_.value(); }
    // The current value on subscription, then every new one.
    rx::Publisher<std::int64_t> refreshCounterPublisher() const { return counter_.publisher(); }

    // Asks for a refresh as soon as the throttle lets one through. Any thread.
    void syncSometimePlease();
    // The picker is (not) re-reading its candidates. Any thread; every call re-emits, so
    // setBusy(false) alone leads to a refresh.
    void setBusy(bool busy);
    // Cancels the tick and the subscriptions; the counter never changes again.
    void stop();

private:
    void scheduleTick();
    std::shared_ptr<rx::Scheduler> scheduler_;
    rx::CurrentValueSubject<std::int64_t> counter_{0};
    rx::PassthroughSubject<int> syncQueue_;
    rx::CurrentValueSubject<bool> syncQueueBusy_{false};
    rx::CancellableSet subscriptions_;
    rx::Cancellable tick_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool stopped_ = false;
};

// The search field above the thumbnails: the placeholder is the title; the text is what
// the user types (textChanged on every keystroke); Return does nothing more.
class QTR_VIDEO2_EXPORT SearchBar : public QLineEdit {
public:
    explicit SearchBar(const QString& title, QWidget* parent = nullptr);
};

}  // namespace qtr
