// Tracing spans around steps of the application (reducer actions, frame requests). A step
// runs exactly once, synchronously, on the caller's thread, and its result is returned; a
// span is recorded around it only while its switch is on and a tracer is installed.
//
//   auto next = withTracingSpanIfEnabled(TracingSwitch::traceActions, "PresetAction: " + action.description(),
//                                        std::nullopt, [&] { return reduce(action, preset); });
//
// Spans nest: a span opened while another one runs on the same thread (a layer action
// inside its preset action) has that one as its parent unless the caller names a parent.
// The step may take the context of its span (`[&](const TracingContext& ctx) {...}`) to
// hand it to work it starts elsewhere; with the switch off it gets the empty context.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

// The span a child belongs under; empty: a new top-level span.
struct DOVOVO6_EXPORT TracingContext {
    std::uint64_t spanID = 0;
    bool isEmpty() const { return spanID == 0; }
    friend bool operator==(const TracingContext&, const TracingContext&) = default;
};

enum class SpanKind { internal, server, client, producer, consumer };

struct DOVOVO6_EXPORT SpanStart {
    std::string name;
    SpanKind kind = SpanKind::internal;
    TracingContext parent;
    std::string function;
    std::string file;
    std::uint32_t line = 0;
};

// The value of a span's attribute.
using TracingValue = std::variant<std::string, std::int64_t, double, bool>;

// Where spans go (the trace exporter). Called on the thread that runs the step; a tracer
// must not fail.
class DOVOVO6_EXPORT Tracer {
public:
    virtual ~Tracer() = default;
    // Opens a span and answers its context; spanID must not be 0 (0: the span was dropped).
    virtual TracingContext startSpan(const SpanStart& start) noexcept = 0;
    virtual void endSpan(const TracingContext& span) noexcept = 0;
    // On a span still open; a span that ended or was dropped takes nothing.
    virtual void addEvent(const TracingContext& span, const std::string& name) noexcept {
        (void)span;
        (void)name;
    }
    virtual void setAttribute(const TracingContext& span, const std::string& key, const TracingValue& value) noexcept {
        (void)span;
        (void)key;
        (void)value;
    }
};

// None uninstalls; spans already open end on the tracer that opened them.
DOVOVO6_EXPORT void installTracer(std::shared_ptr<Tracer> tracer);
DOVOVO6_EXPORT std::shared_ptr<Tracer> installedTracer();

// The switches of the spans, read at each use from the user defaults until a preferences
// object exists: emitTracing ("emitTracing") and traceActions ("emitTracing" and
// "emitTracingActions" both on).
// emitTracingRenderFrames: "emitTracing" and "emitTracingRenderFrames" both on.
// always: whenever a tracer is installed (steps traced whatever the switches say).
enum class TracingSwitch { emitTracing, traceActions, emitTracingRenderFrames, always };
DOVOVO6_EXPORT bool isTracingSwitchOn(TracingSwitch tracingSwitch);

// The span the calling thread is inside; empty outside every span.
DOVOVO6_EXPORT TracingContext currentTracingContext();

// An event or an attribute on an open span of the installed tracer, for a step that was
// handed its span's context; nothing for the empty context.
DOVOVO6_EXPORT void addTracingEvent(const TracingContext& span, const std::string& name);
DOVOVO6_EXPORT void setTracingAttribute(const TracingContext& span, const std::string& key, TracingValue value);

// A span opened and ended by hand, for one that outlives a scope (a wait across callbacks,
// a span held by work started elsewhere). Without the switch or a tracer it is empty and
// takes nothing. It ends once: at end() or when destroyed. Threads: any (one lock).
class DOVOVO6_EXPORT ManualTracingSpan {
public:
    static std::shared_ptr<ManualTracingSpan> start(TracingSwitch tracingSwitch, std::string name,
                                                    std::optional<TracingContext> parent = std::nullopt,
                                                    SpanKind kind = SpanKind::internal,
                                                    std::source_location where = std::source_location::current());
    ManualTracingSpan(std::shared_ptr<Tracer> tracer, const SpanStart& start);
    ~ManualTracingSpan();
    ManualTracingSpan(const ManualTracingSpan&) = delete;
    ManualTracingSpan& operator=(const ManualTracingSpan&) = delete;
    TracingContext context() const;
    void addEvent(const std::string& name);
    void setAttribute(const std::string& key, TracingValue value);
    void end();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Tracer> tracer_;  // none once ended, or when empty
    TracingContext context_;
};

namespace tracingdetail {
// Opens the span and makes it the thread's current one until destroyed.
class DOVOVO6_EXPORT ScopedSpan {
public:
    ScopedSpan(std::shared_ptr<Tracer> tracer, SpanStart start);
    ~ScopedSpan();
    ScopedSpan(const ScopedSpan&) = delete;
    ScopedSpan& operator=(const ScopedSpan&) = delete;
    const TracingContext& context() const { return context_; }

private:
    std::shared_ptr<Tracer> tracer_;
    TracingContext context_;
    TracingContext previous_;
};

template <class F>
decltype(auto) runStep(F& operation, const TracingContext& context) {
    if constexpr (std::is_invocable_v<F&, const TracingContext&>) {
        return operation(context);
    } else {
        return operation();
    }
}
}  // namespace tracingdetail

template <class F>
decltype(auto) withTracingSpanIfEnabled(TracingSwitch tracingSwitch, std::string name,
                                        std::optional<TracingContext> parent, F&& operation,
                                        SpanKind kind = SpanKind::internal,
                                        std::source_location where = std::source_location::current()) {
    std::shared_ptr<Tracer> tracer = isTracingSwitchOn(tracingSwitch) ? installedTracer() : nullptr;
    if (!tracer) return tracingdetail::runStep(operation, TracingContext{});
    tracingdetail::ScopedSpan span(std::move(tracer),
                                   SpanStart{std::move(name), kind, parent.value_or(currentTracingContext()),
                                             where.function_name(), where.file_name(), where.line()});
    return tracingdetail::runStep(operation, span.context());
}

namespace tracingdetail {
// Ends a span when the coroutine that opened it finishes, by result or by error.
struct DOVOVO6_EXPORT SpanEnder {
    std::shared_ptr<Tracer> tracer;
    TracingContext context;
    ~SpanEnder() { tracer->endSpan(context); }
};
}  // namespace tracingdetail

// The same for asynchronous steps: `operation` answers a qtr::Task. The span opens before
// the step starts and ends when its task finishes; its result or error passes through. The
// step may resume on other threads, so the span does not become any thread's current one:
// a step that opens spans of its own names this one through the context it is given. The
// parent is the given one, else the span current on the calling thread.
template <class F>
auto withTracingSpanIfEnabledAsync(TracingSwitch tracingSwitch, std::string name,
                                   std::optional<TracingContext> parent, F operation,
                                   SpanKind kind = SpanKind::internal,
                                   std::source_location where = std::source_location::current())
    -> decltype(tracingdetail::runStep(operation, TracingContext{})) {
    std::shared_ptr<Tracer> tracer = isTracingSwitchOn(tracingSwitch) ? installedTracer() : nullptr;
    if (!tracer) co_return co_await tracingdetail::runStep(operation, TracingContext{});
    const TracingContext context =
        tracer->startSpan(SpanStart{std::move(name), kind, parent.value_or(currentTracingContext()), where.function_name(),
                                    where.file_name(), where.line()});
    tracingdetail::SpanEnder ender{std::move(tracer), context};
    co_return co_await tracingdetail::runStep(operation, context);
}

}  // namespace dovovo
