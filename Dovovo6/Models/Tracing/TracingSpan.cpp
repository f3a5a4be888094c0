#include "Dovovo6/Models/Tracing/TracingSpan.h"

#include <mutex>

#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
std::mutex tracerMutex;
std::shared_ptr<Tracer>& tracerSlot() {
    static std::shared_ptr<Tracer> tracer;
    return tracer;
}
thread_local TracingContext currentSpan;
}  // namespace

void installTracer(std::shared_ptr<Tracer> tracer) {
    std::lock_guard lock(tracerMutex);
    tracerSlot() = std::move(tracer);
}

std::shared_ptr<Tracer> installedTracer() {
    std::lock_guard lock(tracerMutex);
    return tracerSlot();
}

bool isTracingSwitchOn(TracingSwitch tracingSwitch) {
    auto& defaults = qtr::UserDefaults::standard();
    const bool emitTracing = defaults.boolForKey("emitTracing");
    switch (tracingSwitch) {
        case TracingSwitch::emitTracing: return emitTracing;
        case TracingSwitch::traceActions: return emitTracing && defaults.boolForKey("emitTracingActions");
        case TracingSwitch::emitTracingRenderFrames: return emitTracing && defaults.boolForKey("emitTracingRenderFrames");
        case TracingSwitch::always: return true;
    }
    return false;
}

TracingContext currentTracingContext() { return currentSpan; }

void addTracingEvent(const TracingContext& span, const std::string& name) {
    if (span.isEmpty()) return;
    if (auto tracer = installedTracer()) tracer->addEvent(span, name);
}

void setTracingAttribute(const TracingContext& span, const std::string& key, TracingValue value) {
    if (span.isEmpty()) return;
    if (auto tracer = installedTracer()) tracer->setAttribute(span, key, value);
}

std::shared_ptr<ManualTracingSpan> ManualTracingSpan::start(TracingSwitch tracingSwitch, std::string name,
                                                            std::optional<TracingContext> parent, SpanKind kind,
                                                            std::source_location where) {
    std::shared_ptr<Tracer> tracer = isTracingSwitchOn(tracingSwitch) ? installedTracer() : nullptr;
    return std::make_shared<ManualTracingSpan>(
        std::move(tracer), SpanStart{std::move(name), kind, parent.value_or(currentTracingContext()),
                                     where.function_name(), where.file_name(), where.line()});
}

ManualTracingSpan::ManualTracingSpan(std::shared_ptr<Tracer> tracer, const SpanStart& start) : tracer_(std::move(tracer)) {
    if (tracer_) context_ = tracer_->startSpan(start);
    if (context_.isEmpty()) tracer_.reset();  // dropped by the tracer
}

ManualTracingSpan::~ManualTracingSpan() { end(); }

TracingContext ManualTracingSpan::context() const {
    std::lock_guard lock(mutex_);
    return context_;
}

void ManualTracingSpan::addEvent(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (tracer_) tracer_->addEvent(context_, name);
}

void ManualTracingSpan::setAttribute(const std::string& key, TracingValue value) {
    std::lock_guard lock(mutex_);
    if (tracer_) tracer_->setAttribute(context_, key, value);
}

void ManualTracingSpan::end() {
    std::shared_ptr<Tracer> tracer;
    TracingContext context;
    {
        std::lock_guard lock(mutex_);
        tracer = std::exchange(tracer_, nullptr);
        context = context_;
    }
    if (tracer) tracer->endSpan(context);
}

namespace tracingdetail {

ScopedSpan::ScopedSpan(std::shared_ptr<Tracer> tracer, SpanStart start)
    : tracer_(std::move(tracer)), context_(tracer_->startSpan(start)), previous_(currentSpan) {
    currentSpan = context_;
}

ScopedSpan::~ScopedSpan() {
    currentSpan = previous_;
    tracer_->endSpan(context_);
}

}  // namespace tracingdetail

}  // namespace dovovo
