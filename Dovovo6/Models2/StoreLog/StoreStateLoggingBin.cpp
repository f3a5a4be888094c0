#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

#include <cxxabi.h>

#include <QString>

#include "Dovovo6/Models2/StoreLog/ActionLogText.h"

namespace dovovo {

namespace {

// One sequence for every bin of the process, never reset.
std::atomic<std::uint64_t> gSequence{0};

// Letter case as the exclusion list folds it.
std::string lowered(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

std::string typeName(const qtr::store::Action& action) {
    int status = 0;
    const char* mangled = typeid(action).name();
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : mangled;
}

}  // namespace

LogEntry LogEntry::make(const qtr::store::Action& action, Dovovo6State state) {
    LogEntry entry;
    // The family's own log text first, then the description, then the type.
    auto text = actionDescription(action).value_or(action.description());
    if (text.empty()) text = typeName(action);
    entry.action = trimmedOfSpacesAndTabs(text);
    entry.foldedAction = lowered(entry.action);
    entry.state = std::move(state);
    entry.timestamp = std::chrono::system_clock::now();
    return entry;
}

StoreStateLoggingBin::StoreStateLoggingBin(std::size_t keepAtMost, qtr::UserDefaults* defaults)
    : keepAtMost_(keepAtMost), exclusions_(defaults) {}

std::shared_ptr<StoreStateLoggingBin> StoreStateLoggingBin::make(Dovovo6Store& store,
                                                                 std::size_t keepAtMost, qtr::UserDefaults* defaults) {
    auto bin = std::make_shared<StoreStateLoggingBin>(keepAtMost, defaults);
    std::weak_ptr<StoreStateLoggingBin> weakBin = bin;
    auto chain = store.middleware();
    chain.push_back([weakBin](qtr::store::DispatchFunction, Dovovo6Store::GetState getState) {
        return [weakBin, getState](qtr::store::DispatchFunction next) {
            return qtr::store::DispatchFunction([weakBin, getState, next](const qtr::store::Action& action) {
                next(action);
                auto bin = weakBin.lock();
                if (!bin) return;
                if (auto state = getState()) bin->record(action, *state);
            });
        };
    });
    store.setMiddleware(chain);
    return bin;
}

void StoreStateLoggingBin::record(const qtr::store::Action& action, const Dovovo6State& state) {
    auto entry = LogEntry::make(action, state);
    if (exclusions_.isExcluded(entry.action)) return;
    entry.num = gSequence.fetch_add(1);
    history_.push_front(std::move(entry));
    while (history_.size() > keepAtMost_) history_.pop_back();
    changed_.send(history_.size());
}

}  // namespace dovovo

namespace dovovo {

std::vector<std::reference_wrapper<const LogEntry>> StoreStateLoggingBin::filteredHistory(
    const std::string& search, const ExclusionList& exclusions) const {
    // The same test as ExclusionList::isExcluded, with each text folded once.
    const auto needle = lowered(trimmedOfSpacesAndTabs(search));
    std::vector<std::string> excluded;
    for (const auto& e : exclusions.exclusions()) excluded.push_back(lowered(e.text));
    std::vector<std::reference_wrapper<const LogEntry>> kept;
    kept.reserve(history_.size());
    for (const auto& entry : history_) {
        const auto& text = entry.foldedAction;
        if (std::any_of(excluded.begin(), excluded.end(),
                        [&](const std::string& e) { return text.find(e) != std::string::npos; }))
            continue;
        if (!needle.empty() && text.find(needle) == std::string::npos) continue;
        kept.emplace_back(entry);
    }
    return kept;
}

}  // namespace dovovo
