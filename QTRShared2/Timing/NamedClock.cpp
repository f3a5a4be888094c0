#include "QTRShared2/Timing/NamedClock.h"

#include <cstdio>

#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/ActorFactory.h"

namespace qtr {

// ---- NamedClock ----

std::int64_t NamedClock::hashValue() const {
    Hasher hasher(0);
    hasher.combine(std::string_view(name_));
    hasher.combine(clock_ != nullptr);
    if (clock_) hasher.combine(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(clock_.get())));
    return hasher.finalize();
}

std::int64_t NamedClock::hashIncludingTimeValue() const {
    Hasher hasher = Hasher::processSeeded();
    hasher.combine(std::string_view(name_));
    if (clock_) {
        const ClockTime now = clock_->currentTime();
        hasher.combine(now.value);
        hasher.combine(static_cast<std::int64_t>(now.timescale));
        hasher.combine(static_cast<std::uint64_t>(now.flags));
        hasher.combine(now.epoch);
    }
    return hasher.finalize();
}

std::string NamedClock::description() const {
    if (!clock_) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%2.4f", clock_->currentTime().seconds());
    return std::string("Seconds: ") + buffer;
}

void NamedClock::destroyNamedClock(const QUuid& id) const {
    mainQueue().post([id, self = *this] { NamedClockHelpers::postNamedClockDestroyed(id, self); });
}

// ---- NamedClockActor ----

SerialQueue& NamedClockActor::of(ActorFactory& actors) {
    return actors.actor("com.qtr.NamedClockActor");
}

// ---- ClockState ----

struct ClockState::Table {
    mutable std::mutex mutex;
    Clocks clocks;
    rx::CurrentValueSubject<Clocks> subject{Clocks{}};

    void change(const std::function<void(Clocks&)>& edit) {
        Clocks snapshot;
        {
            std::lock_guard lock(mutex);
            edit(clocks);
            snapshot = clocks;
        }
        subject.send(snapshot);
    }
};

const std::string& ClockState::clockCreatedNotification() {
    static const std::string name = "ClockCreated";
    return name;
}

const std::string& ClockState::clockDestroyedNotification() {
    static const std::string name = "ClockDestroyed";
    return name;
}

ClockState::ClockState(NotificationCenter& center, Executor& deliverOn) : table_(std::make_shared<Table>()) {
    table_->change([](Clocks& clocks) {
        clocks.emplace(QUuid::createUuid(), NamedClock("Host Clock", MediaClock::hostTimeClock()));
    });

    std::weak_ptr<Table> weak = table_;
    auto handler = [weak, on = &deliverOn](bool created) {
        return [weak, created, on](const Notification& notification) {
            QTR_DCHECK_ON(*on);  // the table changes on the delivery executor only
            auto table = weak.lock();
            if (!table) return;
            const auto* payload = std::any_cast<ClockNotification>(&notification.object);
            if (!payload) return;
            table->change([&](Clocks& clocks) {
                if (created && payload->clock)
                    clocks.insert_or_assign(payload->frameSourceID, *payload->clock);
                else
                    clocks.erase(payload->frameSourceID);
            });
        };
    };
    center.addObserver(clockCreatedNotification(), &deliverOn, handler(true)).store(cancellable_);
    center.addObserver(clockDestroyedNotification(), &deliverOn, handler(false)).store(cancellable_);
}

ClockState::~ClockState() = default;

ClockState& ClockState::globalClockState() {
    static auto* state = new ClockState();  // lives to the end of the process
    return *state;
}

ClockState::Clocks ClockState::clocks() const {
    std::lock_guard lock(table_->mutex);
    return table_->clocks;
}

rx::Publisher<ClockState::Clocks> ClockState::clocksPublisher() const { return table_->subject.publisher(); }

std::vector<NamedClock> ClockState::allClocksOtherThan(const NamedClock& clock) const {
    std::vector<NamedClock> others;
    std::lock_guard lock(table_->mutex);
    for (const auto& [id, entry] : table_->clocks)
        if (!(entry == clock)) others.push_back(entry);
    return others;
}

std::optional<NamedClock> ClockState::findClockWithName(const std::string& name) const {
    std::lock_guard lock(table_->mutex);
    for (const auto& [id, entry] : table_->clocks)
        if (entry.name() == name) return entry;
    return std::nullopt;
}

// ---- NamedClockHelpers ----

void NamedClockHelpers::postNamedClockDestroyed(const QUuid& id, const std::optional<NamedClock>& clock) {
    NotificationCenter::defaultCenter().post(ClockState::clockDestroyedNotification(), ClockNotification{id, clock});
}

void NamedClockHelpers::postNamedClockCreated(const QUuid& id, const NamedClock& clock) {
    NotificationCenter::defaultCenter().post(ClockState::clockCreatedNotification(), ClockNotification{id, clock});
}

Task<void> NamedClockHelpers::namedClockDestroyed(QUuid id, std::optional<NamedClock> clock) {
    postNamedClockDestroyed(id, clock);
    co_return;
}

Task<void> NamedClockHelpers::namedClockCreated(QUuid id, NamedClock clock) {
    postNamedClockCreated(id, clock);
    co_return;
}

// ---- NamedClockVariable ----

Task<void> NamedClockVariable::setNamedClockAndNotify(std::shared_ptr<NamedClockVariable> owner, QUuid id,
                                                      std::optional<NamedClock> valueToSet,
                                                      std::shared_ptr<ActorFactory> actors) {
    auto& actor = NamedClockActor::of(ActorFactory::orDefault(actors));
    co_await on(actor);
    const std::optional<NamedClock> current = owner->clock();
    if (current == valueToSet) co_return;
    // Each notification hops to the main queue; this goes on on the actor all the same.
    if (current) co_await owner->namedClockDestroyed(id, current);
    if (valueToSet) co_await owner->namedClockCreated(id, *valueToSet);
    owner->setClockTo(std::move(valueToSet));
}

// ---- NamedClockOwner ----

// The owner's state, shared with clock changes still under way.
class NamedClockOwner::Slot final : public NamedClockVariable {
public:
    std::optional<NamedClock> clock() const override {
        std::lock_guard lock(mutex_);
        return clock_;
    }
    void setClockTo(std::optional<NamedClock> newClock) override {
        std::lock_guard lock(mutex_);
        clock_ = std::move(newClock);
    }
    Task<void> namedClockDestroyed(QUuid id, std::optional<NamedClock> clock) override {
        co_await on(mainQueue());
        postNamedClockDestroyed(id, clock);
    }
    Task<void> namedClockCreated(QUuid id, NamedClock clock) override {
        co_await on(mainQueue());
        postNamedClockCreated(id, clock);
    }

private:
    mutable std::mutex mutex_;
    std::optional<NamedClock> clock_;
};

NamedClockOwner::NamedClockOwner(QUuid id, std::shared_ptr<ActorFactory> actors)
    : id_(id), slot_(std::make_shared<Slot>()), actors_(ActorFactory::keptOrDefault(std::move(actors))) {}
NamedClockOwner::~NamedClockOwner() = default;

std::optional<NamedClock> NamedClockOwner::clock() const { return slot_->clock(); }
void NamedClockOwner::setClockTo(std::optional<NamedClock> newClock) { slot_->setClockTo(std::move(newClock)); }

Task<void> NamedClockOwner::namedClockDestroyed(QUuid id, std::optional<NamedClock> clock) {
    return slot_->namedClockDestroyed(id, std::move(clock));
}

Task<void> NamedClockOwner::namedClockCreated(QUuid id, NamedClock clock) {
    return slot_->namedClockCreated(id, std::move(clock));
}

Task<void> NamedClockOwner::setNamedClock(std::optional<NamedClock> valueToSet) {
    return setNamedClockAndNotify(slot_, id_, std::move(valueToSet), actors_);
}

void NamedClockOwner::startSetNamedClock(std::optional<NamedClock> valueToSet) {
    spawn(NamedClockActor::of(*actors_), setNamedClock(std::move(valueToSet)));
}

}  // namespace qtr
