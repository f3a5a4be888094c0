// The record behind the developer's "Store State" window: every action dispatched to the
// application store with the state that followed it, newest first, at most `keepAtMost`
// entries. The bin adds itself as the last middleware of the store; that middleware holds it
// weakly, so once the bin is gone actions only pass through. Main thread (the store's).
//
//   auto bin = StoreStateLoggingBin::make(*store, 1000);
//   bin->historyChanged().sink([&](std::size_t) { show(bin->history()); });
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/StoreLog/ExclusionList.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct DOVOVO6_EXPORT LogEntry {
    std::string action;  // the action's one-line text, trimmed of spaces and tabs
    std::optional<std::string> preset;
    std::optional<std::string> layer;
    Dovovo6State state;  // the state after the action
    std::chrono::system_clock::time_point timestamp;
    std::uint64_t num = 0;  // from the process-wide sequence, once recorded
    std::string foldedAction;  // `action` lower-cased, for the inspector's filter

    // The action's log text (actionDescription), else its description, else its type name;
    // trimmed.
    static LogEntry make(const qtr::store::Action& action, Dovovo6State state);
    // Equal when action, state and time are.
    friend bool operator==(const LogEntry& a, const LogEntry& b) {
        return a.action == b.action && a.timestamp == b.timestamp && a.state == b.state;
    }
};

class DOVOVO6_EXPORT StoreStateLoggingBin : public std::enable_shared_from_this<StoreStateLoggingBin> {
public:
    // Makes an empty bin and appends its recorder to the store's middlewares.
    static std::shared_ptr<StoreStateLoggingBin> make(Dovovo6Store& store,
                                                      std::size_t keepAtMost,
                                                      qtr::UserDefaults* defaults = nullptr);

    std::size_t keepAtMost() const { return keepAtMost_; }
    ExclusionList& exclusions() { return exclusions_; }
    const std::deque<LogEntry>& history() const { return history_; }
    // After each recorded entry, with the number of entries now kept (read history() for them).
    qtr::rx::Publisher<std::size_t> historyChanged() const { return changed_.publisher(); }

    // Records one action with the state after it (what the middleware calls).
    void record(const qtr::store::Action& action, const Dovovo6State& state);

    // What the inspector lists, newest first: the kept entries that `exclusions` does not
    // exclude (so an exclusion added later hides older entries too), then, when the search
    // trimmed of spaces and tabs is not empty, those whose action text contains it ignoring
    // case. Only the action text is searched. The entries stay in the bin.
    std::vector<std::reference_wrapper<const LogEntry>> filteredHistory(const std::string& search,
                                                                        const ExclusionList& exclusions) const;

    StoreStateLoggingBin(std::size_t keepAtMost, qtr::UserDefaults* defaults);

private:
    std::size_t keepAtMost_;
    ExclusionList exclusions_;
    std::deque<LogEntry> history_;
    qtr::rx::PassthroughSubject<std::size_t> changed_;
};

}  // namespace dovovo
