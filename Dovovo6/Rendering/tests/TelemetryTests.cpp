// Where the trace exporter sends, and which settings it refuses.
#include <gtest/gtest.h>

#include "Dovovo6/Rendering/Telemetry.h"

namespace dovovo {
namespace {

TEST(TraceExportSettings, EndpointPrecedenceAndRefusals) {
    using Env = std::map<std::string, std::string>;
    EXPECT_EQ(OtlpSettings::fromEnvironment({}).endpoint, "http://localhost:4318/v1/traces");
    EXPECT_EQ(OtlpSettings::fromEnvironment(Env{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9/"}}).endpoint,
              "http://127.0.0.1:9/v1/traces");
    EXPECT_EQ(OtlpSettings::fromEnvironment(Env{{"OTEL_EXPORTER_OTLP_ENDPOINT", "http://127.0.0.1:9"},
                                                {"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "https://collector.example/t"}})
                  .endpoint,
              "https://collector.example/t");
    const auto s = OtlpSettings::fromEnvironment(Env{{"OTEL_EXPORTER_OTLP_HEADERS", "a=1,b=x=y"},
                                                     {"OTEL_BSP_SCHEDULE_DELAY", "200"},
                                                     {"OTEL_BSP_MAX_EXPORT_BATCH_SIZE", "4096"}});
    EXPECT_EQ(s.headers, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x=y"}}));
    EXPECT_EQ(s.scheduleDelay.count(), 200);
    EXPECT_EQ(s.maxExportBatchSize, 2048u);  // never above the queue
    EXPECT_EQ(s.exportTimeout.count(), 30000);

    const std::vector<Env> refused = {
        {{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "not a url"}},
        {{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "http://collector.example:4318/v1/traces"}},  // plain http off the machine
        {{"OTEL_EXPORTER_OTLP_TRACES_ENDPOINT", "ftp://localhost/x"}},
        {{"OTEL_EXPORTER_OTLP_PROTOCOL", "grpc"}},
        {{"OTEL_EXPORTER_OTLP_HEADERS", "novalue"}},
        {{"OTEL_BSP_MAX_QUEUE_SIZE", "-1"}},
        {{"OTEL_BSP_EXPORT_TIMEOUT", "soon"}},
    };
    for (const auto& env : refused)
        EXPECT_THROW(OtlpSettings::fromEnvironment(env), std::invalid_argument) << env.begin()->second;
    // A refused header never shows its value.
    try {
        OtlpSettings::fromEnvironment(Env{{"OTEL_EXPORTER_OTLP_HEADERS", "secret-token"}});
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).find("secret-token"), std::string::npos);
    }
}

}  // namespace
}  // namespace dovovo
