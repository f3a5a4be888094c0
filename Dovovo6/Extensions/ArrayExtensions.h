// Removing one element of a list and choosing what to select next: the element that moves
// into its place, else the new last one, else nothing. Elements are matched by `id` only.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

template <class T>
struct RemoveItemAndAdjustResult {
    std::optional<T> newItem;
    std::optional<T> removedItem;
};

namespace detail {
inline qtr::LoggerPtr arrayLog() { return qtr::Logging::loggerWithID("app"); }
}  // namespace detail

// `describe` gives the text form of an element for the log lines.
template <class T, class Describe>
RemoveItemAndAdjustResult<T> removeItemAndAdjustSelection(std::vector<T>& list, const T& item,
                                                          const std::optional<T>& selected, Describe describe,
                                                          const std::function<void(const T&)>& onRemove = {}) {
    auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == item.id; });
    if (it == list.end()) return {selected, std::nullopt};
    const auto position = static_cast<std::size_t>(it - list.begin());
    const bool adjust = selected && selected->id == item.id;
    T removed = *it;
    list.erase(it);
    QTR_LOG_INFO(detail::arrayLog(), "removed item: {} from position: {} in array: [{}] (adjustSelection: {})",
                 describe(removed), position, fmt::join([&] {
                     std::vector<std::string> texts;
                     for (const auto& e : list) texts.push_back(describe(e));
                     return texts;
                 }(), ", "),
                 adjust ? "true" : "false");
    RemoveItemAndAdjustResult<T> result{selected, removed};
    if (adjust) {
        if (list.empty()) {
            QTR_LOG_INFO(detail::arrayLog(), "Available count is now zero. Returning nil");
            result.newItem = std::nullopt;
        } else {
            const std::size_t next = position < list.size() ? position : position - 1;
            QTR_LOG_INFO(detail::arrayLog(), "New item to select is: {}", describe(list[next]));
            result.newItem = list[next];
        }
    }
    if (onRemove) onRemove(removed);
    return result;
}

}  // namespace dovovo
