// What the recorder does when memory or a thread cannot be had (see
// qtr::ResourceShortage): a recording under way is stopped while the reserve given back
// still leaves the room to finish its movie, the person is told, and the reserve is taken
// again once nothing records. A start that lacks the room says so and ends.
#pragma once

#include <QObject>

#include <memory>

#include "Dovovo6/Export/Dovovo6Export.h"

class QSocketNotifier;
class QTimer;

namespace dovovo {

class AppDelegate;
class ApplicationContext;

// The reserve the recorder holds from its start: about what a recording's stop and the
// end of its movie need (a few worker threads, the writer's last buffers).
inline constexpr std::size_t kMemoryReserveBytes = std::size_t{160} << 20;

// Holds the reserve; without the room for it, says on standard error and in a window what
// is lacking and answers false (the start ends).
DOVOVO6_EXPORT bool holdMemoryReserveAtStart();

// Said when a start ran short of memory or threads before the recorder was ready; false
// when it did not (the reserve is still held).
DOVOVO6_EXPORT bool reportShortageDuringStart();

class DOVOVO6_EXPORT ResourceShortageResponse : public QObject {
public:
    ResourceShortageResponse(AppDelegate& delegate, ApplicationContext& context);
    ~ResourceShortageResponse() override;

private:
    void shortage(int kind);
    void tryToRearm();

    AppDelegate& delegate_;
    ApplicationContext& context_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer* rearmTimer_;
};

}  // namespace dovovo
