// A tracer that remembers what it was asked, and the two tracing switches set for a test.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo::testing {

class FakeTracer final : public Tracer {
public:
    struct Span {
        SpanStart start;
        TracingContext context;
    };
    TracingContext startSpan(const SpanStart& start) noexcept override {
        std::lock_guard lock(mutex_);
        TracingContext context{++nextID_};
        spans_.push_back({start, context});
        events_.push_back("start " + start.name);
        return context;
    }
    void endSpan(const TracingContext& span) noexcept override {
        std::lock_guard lock(mutex_);
        for (const auto& s : spans_)
            if (s.context == span) events_.push_back("end " + s.start.name);
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Span> spans() const {
        std::lock_guard lock(mutex_);
        return spans_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        spans_.clear();
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t nextID_ = 0;
    std::vector<Span> spans_;
    std::vector<std::string> events_;
};

// Sets "emitTracing" and "emitTracingActions" for the test and takes them away after it.
class TracingSwitches {
public:
    TracingSwitches() { set(false, false); }
    ~TracingSwitches() {
        auto& defaults = qtr::UserDefaults::standard();
        defaults.remove("emitTracing");
        defaults.remove("emitTracingActions");
    }
    void set(bool emitTracing, bool emitTracingActions) {
        auto& defaults = qtr::UserDefaults::standard();
        defaults.set("emitTracing", emitTracing);
        defaults.set("emitTracingActions", emitTracingActions);
    }
};

}  // namespace dovovo::testing
