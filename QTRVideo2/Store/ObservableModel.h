// An observable object over any publisher of states: `state` follows the publisher, and an
// emit policy decides when a new state counts as a change. And the process-wide counter of
// view-model dispatches, for debugging.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Whether `next` is worth emitting after `previous`.
template <class State>
using EmitPolicy = std::function<bool(const State& previous, const State& next)>;

template <class State>
EmitPolicy<State> emitWhenDifferent() {
    return [](const State& a, const State& b) { return !(a == b); };
}

template <class State>
class ObservableModel : public ObservableObject {
public:
    ObservableModel(State initialState, rx::Publisher<State> states, EmitPolicy<State> emitsValue)
        : state_(std::move(initialState)), statePublisher_(filtered(std::move(states), std::move(emitsValue))) {
        cancellableBinding_ = statePublisher_.sink([this](const State& s) { setState(s); });
    }
    ObservableModel(State initialState, rx::Publisher<State> states)
        requires std::equality_comparable<State>
        : ObservableModel(std::move(initialState), std::move(states), emitWhenDifferent<State>()) {}
    virtual ~ObservableModel() { cancellableBinding_.cancel(); }
    ObservableModel(const ObservableModel&) = delete;
    ObservableModel& operator=(const ObservableModel&) = delete;

    const State& state() const { return state_; }
    // Tells observers, then stores.
    void setState(const State& s) {
        sendObjectWillChange();
        state_ = s;
    }
    const rx::Publisher<State>& statePublisher() const { return statePublisher_; }

private:
    // Consecutive states the policy rejects are dropped.
    static rx::Publisher<State> filtered(rx::Publisher<State> up, EmitPolicy<State> emits) {
        return rx::Publisher<State>([up, emits](rx::Observer<State> o) {
            auto last = std::make_shared<std::optional<State>>();
            return up.subscribe(rx::Observer<State>{
                [last, emits, on = o.onValue](const State& s) {
                    if (*last && emits && !emits(**last, s)) return;
                    *last = s;
                    if (on) on(s);
                },
                o.onCompletion});
        });
    }

    State state_;
    rx::Publisher<State> statePublisher_;
    rx::Cancellable cancellableBinding_;
};

// An observable with nothing of its own.
template <class T>
class AnyObservableModel : public ObservableObject {};

// Counts view-model dispatches per model: a missing key starts at 0, each later dispatch
// adds 1. Any thread.
class QTR_VIDEO2_EXPORT ModelTracker {
public:
    static ModelTracker& instance();

    // Counts for an unnamed model, keyed by its type and address.
    void trackModelDispatch(const void* model, const std::string& typeName, std::uint64_t count);
    void trackNamedDispatch(const std::string& name);
    std::map<std::string, std::int64_t> trackingInfo() const;
    // Lines "key=count" joined by "\n\r"; empty for an empty table.
    std::string dumpText() const;
    // Prints the dump (when not empty, followed by a line feed) every second.
    void dumpPeriodically();
    void reset();  // tests

private:
    void count(const std::string& key);
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> trackingInfo_;
    std::unique_ptr<QTRTimer2> modelTracker_;
};

}  // namespace qtr
