// Trace export: when "emitTracing" is on, the spans that the application records (store
// actions, render signals; see Models/Tracing/TracingSpan.h) are batched and posted as
// OTLP/HTTP JSON to a collector named by the standard OpenTelemetry environment settings:
// OTEL_EXPORTER_OTLP_TRACES_ENDPOINT, else OTEL_EXPORTER_OTLP_ENDPOINT + "/v1/traces", else
// http://localhost:4318/v1/traces; headers from OTEL_EXPORTER_OTLP_TRACES_HEADERS or
// OTEL_EXPORTER_OTLP_HEADERS ("k=v,k2=v2", never logged); batching from OTEL_BSP_* with the
// standard defaults. Only "http/json" is spoken; plain http only to a loopback host.
//
//   if (auto error = GlobalTelemetry::setUpIfEnabled()) ...;   // "Could not start tracing: ..."
//   GlobalTelemetry::shutdown();                              // at quit: the rest is sent
//
// Threads: spans start and end on any thread (one lock); one exporter thread posts batches.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

namespace dovovo {

struct DOVOVO6_EXPORT OtlpSettings {
    std::string endpoint;
    std::map<std::string, std::string> headers;
    std::size_t maxQueueSize = 2048;
    std::chrono::milliseconds scheduleDelay{5000};
    std::size_t maxExportBatchSize = 512;
    std::chrono::milliseconds exportTimeout{30000};

    // Throws std::invalid_argument for a setting that cannot be used.
    static OtlpSettings fromEnvironment(const std::map<std::string, std::string>& environment);
    static std::map<std::string, std::string> processEnvironment();
};

// The exporter: spans stay in memory until they end, then wait in a queue of at most
// maxQueueSize for the exporter thread, which posts them in batches. A collector that is
// down, slow or answers nonsense costs only the spans that no longer fit: the queue, the
// open spans and each span's events and attributes have fixed limits, and whatever is past
// them is dropped and counted.
class DOVOVO6_EXPORT OtlpHttpTracer : public Tracer {
public:
    static constexpr std::size_t kMaxEventsPerSpan = 128;
    static constexpr std::size_t kMaxAttributesPerSpan = 64;
    static std::shared_ptr<OtlpHttpTracer> make(OtlpSettings settings);
    // Sends everything queued, then stops the exporter thread.
    virtual void stop() = 0;
    virtual std::int64_t postsSent() const = 0;
    virtual std::int64_t postsFailed() const = 0;
    // Spans dropped because a limit was reached.
    virtual std::int64_t droppedSpans() const = 0;
    virtual std::size_t queuedSpans() const = 0;
    virtual std::size_t openSpans() const = 0;
};

class DOVOVO6_EXPORT GlobalTelemetry {
public:
    // With "emitTracing" on: builds the exporter from the environment and installs it as the
    // process's tracer. Answers the error text ("Could not start tracing: ...", also logged)
    // when it cannot; nothing is installed then.
    static std::optional<std::string> setUpIfEnabled();
    // Sends what is queued and uninstalls the tracer (quit, SIGINT).
    static void shutdown();
    static std::shared_ptr<OtlpHttpTracer> current();
};

}  // namespace dovovo
