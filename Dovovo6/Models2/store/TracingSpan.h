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
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>

#include "Dovovo6/Dovovo6Export.h"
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

// Where spans go (the trace exporter). Called on the thread that runs the step; a tracer
// must not fail.
class DOVOVO6_EXPORT Tracer {
public:
    virtual ~Tracer() = default;
    // Opens a span and answers its context; spanID must not be 0.
    virtual TracingContext startSpan(const SpanStart& start) noexcept = 0;
    virtual void endSpan(const TracingContext& span) noexcept = 0;
};

// None uninstalls; spans already open end on the tracer that opened them.
DOVOVO6_EXPORT void installTracer(std::shared_ptr<Tracer> tracer);
DOVOVO6_EXPORT std::shared_ptr<Tracer> installedTracer();

// The switches of the spans, read at each use from the user defaults until a preferences
// object exists: emitTracing ("emitTracing") and traceActions ("emitTracing" and
// "emitTracingActions" both on).
// emitTracingRenderFrames: "emitTracing" and "emitTracingRenderFrames" both on.
enum class TracingSwitch { emitTracing, traceActions, emitTracingRenderFrames };
DOVOVO6_EXPORT bool isTracingSwitchOn(TracingSwitch tracingSwitch);

// The span the calling thread is inside; empty outside every span.
DOVOVO6_EXPORT TracingContext currentTracingContext();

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
