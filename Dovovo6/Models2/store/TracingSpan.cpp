#include "Dovovo6/Models2/store/TracingSpan.h"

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
    }
    return false;
}

TracingContext currentTracingContext() { return currentSpan; }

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
