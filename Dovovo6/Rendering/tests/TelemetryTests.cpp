// Where the trace exporter sends, which settings it refuses, what a collector receives
// (names, events, attributes, parents in the exporter's JSON) and how it copes with a
// collector that is down, silent or answers nonsense.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Rendering/Telemetry.h"
#include "Dovovo6/Rendering/tests/TraceCollector.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

OtlpSettings settingsFor(const std::string& endpoint, std::size_t queue = 2048) {
    OtlpSettings s;
    s.endpoint = endpoint;
    s.scheduleDelay = 20ms;
    s.maxQueueSize = queue;
    s.maxExportBatchSize = std::min<std::size_t>(512, queue);
    s.exportTimeout = 300ms;
    return s;
}

using testing::receivedSpans;

TEST(TraceExport, TheCollectorReceivesNamesEventsAttributesAndParents) {
    qtr::testing::LoopbackServer collector;
    auto tracer = OtlpHttpTracer::make(settingsFor(collector.baseURL() + "/v1/traces"));
    installTracer(tracer);
    {
        auto outer = ManualTracingSpan::start(TracingSwitch::always, "outer");
        outer->addEvent("received readiness: READY: false");
        outer->setAttribute("preset", std::string("Main \xff"));  // not UTF-8: still sent
        outer->setAttribute("layers", std::int64_t{3});
        withTracingSpanIfEnabled(TracingSwitch::always, "inner", outer->context(),
                                 [](const TracingContext& c) { setTracingAttribute(c, "ok", true); });
        outer->end();
        outer->addEvent("after the end");  // taken by nothing
    }
    installTracer(nullptr);
    tracer->stop();
    ASSERT_GE(collector.requests().size(), 1u);
    EXPECT_EQ(collector.requests().front().target, "/v1/traces");
    const auto spans = receivedSpans(collector);
    ASSERT_TRUE(spans.contains("outer") && spans.contains("inner"));
    const auto& outer = spans.at("outer");
    ASSERT_EQ(outer.at("events").size(), 1u);
    EXPECT_EQ(outer.at("events")[0].at("name"), "received readiness: READY: false");
    std::map<std::string, nlohmann::json> attributes;
    for (const auto& a : outer.at("attributes")) attributes[a.at("key")] = a.at("value");
    EXPECT_EQ(attributes.at("layers").at("intValue"), "3");
    EXPECT_TRUE(attributes.at("preset").contains("stringValue"));
    EXPECT_TRUE(attributes.contains("code.function") && attributes.contains("code.lineno"));
    EXPECT_EQ(spans.at("inner").at("parentSpanId"), outer.at("spanId"));
    EXPECT_EQ(spans.at("inner").at("traceId"), outer.at("traceId"));
}

// A collector that takes the connection and then answers nothing, or answers bytes that
// are no HTTP.
class BadCollector {
public:
    explicit BadCollector(bool garbage) : garbage_(garbage) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            std::vector<int> held;
            while (!stop_) {
                pollfd waiting{listener_, POLLIN, 0};
                if (::poll(&waiting, 1, 20) <= 0) continue;
                const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ++connections_;
                if (garbage_) {
                    static const char junk[] = "\x01\x02 not a reply at all\r\n\r\n";
                    ::send(c, junk, sizeof junk - 1, MSG_NOSIGNAL);
                    ::close(c);
                } else {
                    held.push_back(c);  // silent until the end
                }
            }
            for (int c : held) ::close(c);
        });
    }
    ~BadCollector() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/traces"; }
    int connections() const { return connections_.load(); }

private:
    bool garbage_;
    int listener_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

std::string closedPortEndpoint() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);  // nobody listens there now
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1/traces";
}

// Whatever the collector does, spans keep being recorded, memory stays within the limits and
// the exporter stops when asked.
TEST(TraceExport, ACollectorThatIsDownSilentOrTalksNonsenseCostsOnlyBoundedMemory) {
    BadCollector silent(false), garbage(true);
    qtr::testing::LoopbackServer failing;
    failing.setStatus(500);
    const std::vector<std::pair<std::string, std::string>> collectors = {
        {"down", closedPortEndpoint()}, {"silent", silent.endpoint()}, {"garbage", garbage.endpoint()},
        {"status 500", failing.baseURL() + "/v1/traces"}};
    for (const auto& [what, endpoint] : collectors) {
        auto tracer = OtlpHttpTracer::make(settingsFor(endpoint, 8));
        for (int i = 0; i < 100; ++i) {
            const auto span = tracer->startSpan(SpanStart{"span " + std::to_string(i)});
            for (std::size_t e = 0; e < OtlpHttpTracer::kMaxEventsPerSpan + 10; ++e) tracer->addEvent(span, "event");
            tracer->endSpan(span);
        }
        EXPECT_LE(tracer->queuedSpans(), 8u) << what;
        // Spans that never end are limited too.
        for (int i = 0; i < 100; ++i) tracer->startSpan(SpanStart{"left open"});
        EXPECT_LE(tracer->openSpans(), 16u) << what;
        EXPECT_GE(tracer->droppedSpans(), 84) << what;
        tracer->stop();
        EXPECT_EQ(tracer->postsSent(), 0) << what;
        EXPECT_EQ(tracer->queuedSpans(), 0u) << what << ": the rest is given up at the stop";
    }
    EXPECT_GT(garbage.connections(), 0);
    EXPECT_GT(silent.connections(), 0);
}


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
