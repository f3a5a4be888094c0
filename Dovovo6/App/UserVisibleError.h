// A failure the user must hear of, though it happened far from any window: when it was
// reported, one sentence saying what failed (the alert's message), and the underlying
// error's text (its informative text). Two records are equal when their times and
// contexts are; the error text takes no part.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace dovovo {

struct Dovovo6UserVisibleError {
    std::chrono::system_clock::time_point timestamp;
    std::string context;
    std::string error;

    // A record stamped with the current time.
    static Dovovo6UserVisibleError now(std::string context, std::string error = {}) {
        return {std::chrono::system_clock::now(), std::move(context), std::move(error)};
    }
    // "<context>: <error>", the form log lines show.
    std::string description() const { return context + ": " + error; }

    friend bool operator==(const Dovovo6UserVisibleError& a, const Dovovo6UserVisibleError& b) {
        return a.timestamp == b.timestamp && a.context == b.context;
    }
};

}  // namespace dovovo

template <>
struct std::hash<dovovo::Dovovo6UserVisibleError> {
    std::size_t operator()(const dovovo::Dovovo6UserVisibleError& e) const noexcept {
        const std::size_t t = std::hash<long long>()(static_cast<long long>(e.timestamp.time_since_epoch().count()));
        const std::size_t c = std::hash<std::string>()(e.context);
        return t ^ (c + 0x9e3779b97f4a7c15ull + (t << 6) + (t >> 2));
    }
};
