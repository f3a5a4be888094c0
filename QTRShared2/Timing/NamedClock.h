// Named clocks: a process-wide registry of the media clocks that capture sources and renderers
// stamp their frames with, each under the identifier of its owner. Owners announce a new,
// replaced or dropped clock with the notifications "ClockCreated" and "ClockDestroyed" on the
// default notification center; registries receive them on the main queue.
//
// An owner adopts NamedClockOwner (or, for its own storage, NamedClockVariable) and changes its
// clock with one call; the change is serialised with every other owner's on the named-clock
// actor of the factory the owner was given (NamedClockActor::of):
//
//   class Renderer : public qtr::NamedClockOwner { ... };   // built as NamedClockOwner(id, actors)
//   renderer.startSetNamedClock(qtr::NamedClock("Renderer", qtr::MediaClock::hostTimeClock()));
//   co_await renderer.setNamedClock(std::nullopt);   // clears it: only "ClockDestroyed" is posted
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The reactive kit names a variable `emit`, which Qt's headers define as a keyword macro:
// the kit comes first.
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/MediaClock.h"

#include <QUuid>

namespace qtr {

class ActorFactory;

class QTR_SHARED2_EXPORT NamedClock {
public:
    explicit NamedClock(std::string name, std::shared_ptr<MediaClock> clock = nullptr)
        : name_(std::move(name)), clock_(std::move(clock)) {}

    const std::string& name() const { return name_; }
    const std::shared_ptr<MediaClock>& clock() const { return clock_; }

    // Equal names, and both without a clock or both with the same clock object.
    friend bool operator==(const NamedClock& a, const NamedClock& b) {
        return a.name_ == b.name_ && a.clock_ == b.clock_;
    }

    // Consistent with ==: the name, whether a clock is present, the clock's identity.
    std::int64_t hashValue() const;
    // Changes while the clock runs: a process-seeded hash of the name and the current time.
    std::int64_t hashIncludingTimeValue() const;
    // "Seconds: " and the current time with "%2.4f"; empty without a clock.
    std::string description() const;

    // 2 − x: the first-order approximation of 1/x near 1.
    static double computeVarispeedRate(double x) { return (1 - x) + 1; }

    // Posts, from the main queue, "ClockDestroyed" for this clock under `id`; returns at once.
    void destroyNamedClock(const QUuid& id) const;

private:
    std::string name_;
    std::shared_ptr<MediaClock> clock_;
};

// The payload of both notifications.
struct QTR_SHARED2_EXPORT ClockNotification {
    QUuid frameSourceID;
    std::optional<NamedClock> clock;
};

// The executor on which every owner's clock change runs, one at a time:
// "com.qtr.NamedClockActor" of `actors`.
class QTR_SHARED2_EXPORT NamedClockActor {
public:
    static SerialQueue& of(ActorFactory& actors);
};

// A registry of named clocks: the host clock plus every clock announced since it was made.
// Its table changes only on the delivery executor (the main queue); reading is safe anywhere.
class QTR_SHARED2_EXPORT ClockState {
public:
    using Clocks = std::map<QUuid, NamedClock>;

    // Holds "Host Clock" under a random key and listens to both notifications of `center`,
    // delivered on `deliverOn`.
    explicit ClockState(NotificationCenter& center = NotificationCenter::defaultCenter(),
                        Executor& deliverOn = mainQueue());
    ~ClockState();
    ClockState(const ClockState&) = delete;
    ClockState& operator=(const ClockState&) = delete;

    static ClockState& globalClockState();
    static const std::string& clockCreatedNotification();
    static const std::string& clockDestroyedNotification();

    Clocks clocks() const;
    // Republished after each change.
    rx::Publisher<Clocks> clocksPublisher() const;

    // Every registered clock not equal to the given one, in the table's order.
    std::vector<NamedClock> allClocksOtherThan(const NamedClock& clock) const;
    // The first registered clock with that name, in the table's order.
    std::optional<NamedClock> findClockWithName(const std::string& name) const;

private:
    struct Table;
    std::shared_ptr<Table> table_;
    rx::CancellableSet cancellable_;
};

// Announcing clock changes. The defaults post at once on the thread that runs them.
class QTR_SHARED2_EXPORT NamedClockHelpers {
public:
    virtual ~NamedClockHelpers() = default;
    virtual Task<void> namedClockDestroyed(QUuid id, std::optional<NamedClock> clock);
    virtual Task<void> namedClockCreated(QUuid id, NamedClock clock);

    // The shared default implementations: post "ClockDestroyed" / "ClockCreated" with a
    // ClockNotification on the default notification center.
    static void postNamedClockDestroyed(const QUuid& id, const std::optional<NamedClock>& clock);
    static void postNamedClockCreated(const QUuid& id, const NamedClock& clock);
};

class QTR_SHARED2_EXPORT NamedClockVariable : public NamedClockHelpers {
public:
    virtual std::optional<NamedClock> clock() const = 0;
    virtual void setClockTo(std::optional<NamedClock> newClock) = 0;

    // On the NamedClockActor of `actors` (null: the process default): when the owner's clock
    // differs from `valueToSet`, announce the old clock destroyed (if any), then the new one
    // created (if any), then store it. Other owners' changes may run while an announcement is
    // awaited. The owner and the factory are kept alive until the end.
    static Task<void> setNamedClockAndNotify(std::shared_ptr<NamedClockVariable> owner, QUuid id,
                                             std::optional<NamedClock> valueToSet,
                                             std::shared_ptr<ActorFactory> actors);
};

// The adoption used by renderers and frame sources: an identifier, a held clock, and
// announcements made from the main queue. Its changes run on the named-clock actor of
// `actors` (null: the process default), kept as long as the owner or a change lives.
class QTR_SHARED2_EXPORT NamedClockOwner : public NamedClockVariable {
public:
    explicit NamedClockOwner(QUuid id = QUuid::createUuid(), std::shared_ptr<ActorFactory> actors = nullptr);
    ~NamedClockOwner() override;

    const QUuid& namedClockOwnerID() const { return id_; }
    // The factory the owner was built with (the process default when it was given none).
    const std::shared_ptr<ActorFactory>& actorFactory() const { return actors_; }

    std::optional<NamedClock> clock() const override;
    void setClockTo(std::optional<NamedClock> newClock) override;
    Task<void> namedClockDestroyed(QUuid id, std::optional<NamedClock> clock) override;
    Task<void> namedClockCreated(QUuid id, NamedClock clock) override;

    // setNamedClockAndNotify with this owner's identifier. The change may finish after the
    // owner is gone: it works on state the owner shares with it.
    Task<void> setNamedClock(std::optional<NamedClock> valueToSet);
    // The same change, not waited for: started on the owner's named-clock actor, where it
    // runs, so it is queued there at once, in order with the owner's other changes (a hop
    // through a pool thread first could reach the actor after whoever waits on it has looked).
    void startSetNamedClock(std::optional<NamedClock> valueToSet);

private:
    class Slot;
    QUuid id_;
    std::shared_ptr<Slot> slot_;
    std::shared_ptr<ActorFactory> actors_;  // never null
};

}  // namespace qtr
