// What a loopback collector received from the trace exporter: every span of every batch,
// by name (the last one of a name wins).
#pragma once

#include <map>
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

}  // namespace dovovo::testing
