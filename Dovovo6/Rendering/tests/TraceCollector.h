// What a loopback collector received from the trace exporter: every span of every batch,
// by name (the last one of a name wins).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http/tests/LoopbackServer.h"

namespace dovovo::testing {

inline std::map<std::string, nlohmann::json> receivedSpans(const qtr::testing::LoopbackServer& collector) {
    std::map<std::string, nlohmann::json> spans;
    for (const auto& request : collector.requests()) {
        const auto body = nlohmann::json::parse(request.body);
        for (const auto& resource : body.at("resourceSpans"))
            for (const auto& scope : resource.at("scopeSpans"))
                for (const auto& span : scope.at("spans")) spans[span.at("name").get<std::string>()] = span;
    }
    return spans;
}

// The names of the spans that started within [from, to] (nanoseconds since 1970).
inline std::set<std::string> spanNamesStartedBetween(const qtr::testing::LoopbackServer& collector, std::uint64_t from,
                                                     std::uint64_t to) {
    std::set<std::string> names;
    for (const auto& request : collector.requests()) {
        const auto body = nlohmann::json::parse(request.body);
        for (const auto& resource : body.at("resourceSpans"))
            for (const auto& scope : resource.at("scopeSpans"))
                for (const auto& span : scope.at("spans")) {
                    const auto start = std::stoull(span.at("startTimeUnixNano").get<std::string>());
                    if (start >= from && start <= to) names.insert(span.at("name").get<std::string>());
                }
    }
    return names;
}

}  // namespace dovovo::testing
