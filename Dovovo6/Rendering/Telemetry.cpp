#include "Dovovo6/Rendering/Telemetry.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "platform/http/HttpClient.h"

extern char** environ;

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }

std::size_t positive(const std::map<std::string, std::string>& env, const std::string& key, std::size_t fallback) {
    auto it = env.find(key);
    if (it == env.end() || it->second.empty()) return fallback;
    static const std::regex digits("^[0-9]{1,9}$");
    if (!std::regex_match(it->second, digits) || std::stoull(it->second) == 0)
        throw std::invalid_argument(key + " is not a positive whole number");
    return static_cast<std::size_t>(std::stoull(it->second));
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

std::int64_t unixNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

std::map<std::string, std::string> OtlpSettings::processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string item(*e);
        const auto eq = item.find('=');
        if (eq != std::string::npos && item.rfind("OTEL_", 0) == 0) out[item.substr(0, eq)] = item.substr(eq + 1);
    }
    return out;
}

OtlpSettings OtlpSettings::fromEnvironment(const std::map<std::string, std::string>& env) {
    auto get = [&](const std::string& key) -> std::optional<std::string> {
        auto it = env.find(key);
        if (it == env.end() || it->second.empty()) return std::nullopt;
        return it->second;
    };
    OtlpSettings s;
    const auto protocol = get("OTEL_EXPORTER_OTLP_TRACES_PROTOCOL") ? get("OTEL_EXPORTER_OTLP_TRACES_PROTOCOL")
                                                                   : get("OTEL_EXPORTER_OTLP_PROTOCOL");
    if (protocol && *protocol != "http/json")
        throw std::invalid_argument("the exporter speaks http/json only, not " + *protocol);
    if (auto traces = get("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
        s.endpoint = *traces;
    } else if (auto base = get("OTEL_EXPORTER_OTLP_ENDPOINT")) {
        std::string b = *base;
        while (!b.empty() && b.back() == '/') b.pop_back();
        s.endpoint = b + "/v1/traces";
    } else {
        s.endpoint = "http://localhost:4318/v1/traces";
    }
    static const std::regex url(R"(^(https?)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:([0-9]{1,5}))?(/[^\s]*)?$)");
    std::smatch m;
    if (!std::regex_match(s.endpoint, m, url)) throw std::invalid_argument("malformed endpoint " + s.endpoint);
    if (m[4].matched && std::stoi(m[4]) > 65535) throw std::invalid_argument("malformed endpoint " + s.endpoint);
    const std::string host = m[2];
    const bool loopback = qtr::platform::isLoopbackHost(host) || host == "[::1]";
    if (m[1] == "http" && !loopback)
        throw std::invalid_argument("plain http is only allowed to a loopback collector, not " + host);
    const auto headers = get("OTEL_EXPORTER_OTLP_TRACES_HEADERS") ? get("OTEL_EXPORTER_OTLP_TRACES_HEADERS")
                                                                 : get("OTEL_EXPORTER_OTLP_HEADERS");
    if (headers) {
        std::size_t start = 0;
        while (start <= headers->size()) {
            const auto end = std::min(headers->find(',', start), headers->size());
            const auto item = headers->substr(start, end - start);
            const auto eq = item.find('=');
            if (eq == std::string::npos || eq == 0 || item.find_first_of("\r\n") != std::string::npos)
                throw std::invalid_argument("malformed exporter headers");  // the values stay unsaid
            s.headers[item.substr(0, eq)] = item.substr(eq + 1);
            start = end + 1;
        }
    }
    s.maxQueueSize = positive(env, "OTEL_BSP_MAX_QUEUE_SIZE", s.maxQueueSize);
    s.scheduleDelay = std::chrono::milliseconds(positive(env, "OTEL_BSP_SCHEDULE_DELAY", 5000));
    s.maxExportBatchSize = std::min(positive(env, "OTEL_BSP_MAX_EXPORT_BATCH_SIZE", s.maxExportBatchSize), s.maxQueueSize);
    s.exportTimeout = std::chrono::milliseconds(positive(env, "OTEL_BSP_EXPORT_TIMEOUT", 30000));
    return s;
}

namespace {
nlohmann::json otlpValue(const TracingValue& value) {
    return std::visit(
        [](const auto& v) -> nlohmann::json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return {{"stringValue", v}};
            else if constexpr (std::is_same_v<T, bool>) return {{"boolValue", v}};
            else if constexpr (std::is_same_v<T, double>) return {{"doubleValue", v}};
            else return {{"intValue", std::to_string(v)}};
        },
        value);
}
}  // namespace

class OtlpHttpTracerImpl final : public OtlpHttpTracer {
public:
    explicit OtlpHttpTracerImpl(OtlpSettings settings) : settings_(std::move(settings)) {
        thread_ = std::thread([this] { run(); });
    }
    ~OtlpHttpTracerImpl() override { stop(); }

    TracingContext startSpan(const SpanStart& start) noexcept override {
        try {
            std::lock_guard lock(mutex_);
            // Spans that never end (or a flood of them) must not grow without bound.
            if (open_.size() >= maxOpenSpans()) {
                ++dropped_;
                return TracingContext{};
            }
            Span span;
            span.name = start.name;
            span.kind = start.kind;
            span.start = unixNanoseconds();
            std::uint64_t id = 0;
            while (id == 0 || open_.contains(id)) id = random_();
            span.spanID = id;
            if (!start.parent.isEmpty()) {
                span.parentID = start.parent.spanID;
                auto parent = open_.find(start.parent.spanID);
                if (parent != open_.end()) span.trace = parent->second.trace;
            }
            if (span.trace.empty()) {
                std::uint8_t bytes[16];
                for (auto& b : bytes) b = static_cast<std::uint8_t>(random_());
                span.trace = hex(bytes, 16);
            }
            span.function = start.function;
            span.file = start.file;
            span.line = start.line;
            open_.emplace(id, std::move(span));
            return TracingContext{id};
        } catch (...) {
            return TracingContext{};
        }
    }

    void endSpan(const TracingContext& context) noexcept override {
        try {
            std::lock_guard lock(mutex_);
            auto it = open_.find(context.spanID);
            if (it == open_.end()) return;
            it->second.end = unixNanoseconds();
            if (queue_.size() < settings_.maxQueueSize) queue_.push_back(std::move(it->second));
            else ++dropped_;
            open_.erase(it);
            if (queue_.size() >= settings_.maxExportBatchSize) wake_.notify_all();
        } catch (...) {
        }
    }

    void addEvent(const TracingContext& context, const std::string& name) noexcept override {
        try {
            std::lock_guard lock(mutex_);
            auto it = open_.find(context.spanID);
            if (it == open_.end() || it->second.events.size() >= kMaxEventsPerSpan) return;
            it->second.events.push_back({name, unixNanoseconds()});
        } catch (...) {
        }
    }

    void setAttribute(const TracingContext& context, const std::string& key, const TracingValue& value) noexcept override {
        try {
            std::lock_guard lock(mutex_);
            auto it = open_.find(context.spanID);
            if (it == open_.end()) return;
            auto& attributes = it->second.attributes;
            for (auto& [k, v] : attributes)
                if (k == key) {
                    v = value;
                    return;
                }
            if (attributes.size() < kMaxAttributesPerSpan) attributes.emplace_back(key, value);
        } catch (...) {
        }
    }

    std::int64_t postsFailed() const override { return failures_.load(); }
    std::int64_t droppedSpans() const override {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    std::size_t queuedSpans() const override {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::size_t openSpans() const override {
        std::lock_guard lock(mutex_);
        return open_.size();
    }

    void stop() override {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    std::int64_t postsSent() const override { return posts_.load(); }

private:
    struct Event {
        std::string name;
        std::int64_t time = 0;
    };
    struct Span {
        std::string name, trace, function, file;
        std::uint32_t line = 0;
        SpanKind kind = SpanKind::internal;
        std::uint64_t spanID = 0, parentID = 0;
        std::int64_t start = 0, end = 0;
        std::vector<std::pair<std::string, TracingValue>> attributes;
        std::vector<Event> events;
    };
    std::size_t maxOpenSpans() const { return 2 * settings_.maxQueueSize; }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, settings_.scheduleDelay,
                           [&] { return stopping_ || queue_.size() >= settings_.maxExportBatchSize; });
            while (!queue_.empty()) {
                std::vector<Span> batch;
                while (!queue_.empty() && batch.size() < settings_.maxExportBatchSize) {
                    batch.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
                lock.unlock();
                const bool sent = post(batch);
                lock.lock();
                // At quit a collector that fails is not waited for again and again.
                if (!sent && stopping_) {
                    dropped_ += static_cast<std::int64_t>(queue_.size());
                    queue_.clear();
                }
            }
            if (stopping_) return;
        }
    }

    static std::string idHex(std::uint64_t id) {
        std::uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(id >> (56 - 8 * i));
        return hex(bytes, 8);
    }

    // True when the collector took the batch.
    bool post(const std::vector<Span>& batch) {
        nlohmann::json spans = nlohmann::json::array();
        for (const auto& s : batch) {
            nlohmann::json attributes = nlohmann::json::array(
                {{{"key", "code.function"}, {"value", {{"stringValue", s.function}}}},
                 {{"key", "code.filepath"}, {"value", {{"stringValue", s.file}}}},
                 {{"key", "code.lineno"}, {"value", {{"intValue", std::to_string(s.line)}}}}});
            for (const auto& [key, value] : s.attributes) attributes.push_back({{"key", key}, {"value", otlpValue(value)}});
            nlohmann::json events = nlohmann::json::array();
            for (const auto& e : s.events)
                events.push_back({{"timeUnixNano", std::to_string(e.time)}, {"name", e.name}});
            nlohmann::json span = {{"traceId", s.trace},
                                   {"spanId", idHex(s.spanID)},
                                   {"name", s.name},
                                   {"kind", static_cast<int>(s.kind) + 1},
                                   {"startTimeUnixNano", std::to_string(s.start)},
                                   {"endTimeUnixNano", std::to_string(s.end)},
                                   {"attributes", attributes},
                                   {"events", events}};
            if (s.parentID) span["parentSpanId"] = idHex(s.parentID);
            spans.push_back(span);
        }
        char exe[4096] = {};
        const auto n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        const std::string path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
        nlohmann::json resource = {
            {"attributes",
             nlohmann::json::array({{{"key", "process.pid"}, {"value", {{"intValue", std::to_string(::getpid())}}}},
                                    {{"key", "process.executable.path"}, {"value", {{"stringValue", path}}}}})}};
        nlohmann::json body = {{"resourceSpans", nlohmann::json::array({{{"resource", resource},
                                                                         {"scopeSpans", nlohmann::json::array({{
                                                                             {"scope", {{"name", "Dovovo6"}}},
                                                                             {"spans", spans}}})}}})}};
        qtr::platform::HttpRequest request;
        request.url = settings_.endpoint;
        request.method = "POST";
        // Layer and preset names are the user's text: a byte that is no UTF-8 is replaced, not thrown on.
        request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        request.headers = settings_.headers;
        request.headers["Content-Type"] = "application/json";
        request.timeoutSeconds = static_cast<double>(settings_.exportTimeout.count()) / 1000.0;
        request.maxBodyBytes = 1 << 20;
        std::promise<qtr::platform::HttpResponse> answer;
        auto future = answer.get_future();
        http_->send(std::move(request), [&answer](const qtr::platform::HttpResponse& r) { answer.set_value(r); });
        const auto response = future.get();
        if (response.statusCode && *response.statusCode / 100 == 2) {
            ++posts_;
            return true;
        }
        // The batch is given up: resending would only hold the exporter on a collector
        // that cannot take it while newer spans queue up behind it.
        if (failures_.fetch_add(1) % 100 == 0)  // a collector that is down is not reported at every batch
            QTR_LOG_WARNING(appLog(), "Could not send {} spans: {}", batch.size(),
                            response.statusCode ? "status " + std::to_string(*response.statusCode) : response.error);
        return false;
    }

    OtlpSettings settings_;
    std::shared_ptr<qtr::platform::HttpClient> http_ = qtr::platform::makeCurlHttpClient();
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::unordered_map<std::uint64_t, Span> open_;
    std::deque<Span> queue_;
    std::int64_t dropped_ = 0;
    bool stopping_ = false;
    std::mt19937_64 random_{std::random_device{}()};
    std::atomic<std::int64_t> posts_{0};
    std::atomic<std::int64_t> failures_{0};
    std::thread thread_;
};

std::shared_ptr<OtlpHttpTracer> OtlpHttpTracer::make(OtlpSettings settings) {
    return std::make_shared<OtlpHttpTracerImpl>(std::move(settings));
}

namespace {
std::mutex telemetryMutex;
std::shared_ptr<OtlpHttpTracer>& telemetry() {
    static auto* t = new std::shared_ptr<OtlpHttpTracer>();
    return *t;
}
}  // namespace

std::optional<std::string> GlobalTelemetry::setUpIfEnabled() {
    if (!qtr::UserDefaults::standard().boolForKey("emitTracing")) return std::nullopt;
    std::lock_guard lock(telemetryMutex);
    if (telemetry()) return std::nullopt;
    try {
        auto settings = OtlpSettings::fromEnvironment(OtlpSettings::processEnvironment());
        auto tracer = OtlpHttpTracer::make(std::move(settings));
        telemetry() = tracer;
        installTracer(tracer);
    } catch (const std::exception& e) {
        const std::string text = std::string("Could not start tracing: ") + e.what();
        QTR_LOG_ERROR(appLog(), "{}", text);
        return text;
    }
    return std::nullopt;
}

void GlobalTelemetry::shutdown() {
    std::shared_ptr<OtlpHttpTracer> tracer;
    {
        std::lock_guard lock(telemetryMutex);
        tracer = std::exchange(telemetry(), nullptr);
    }
    if (!tracer) return;
    installTracer(nullptr);
    tracer->stop();
    QTR_LOG_INFO(appLog(), "Tracing service group is now stopped");
}

std::shared_ptr<OtlpHttpTracer> GlobalTelemetry::current() {
    std::lock_guard lock(telemetryMutex);
    return telemetry();
}

}  // namespace dovovo
