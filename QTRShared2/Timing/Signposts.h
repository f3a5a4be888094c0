// Signposts: named intervals and events for performance tools, under the subsystem
// "SCKitAudio" and the points-of-interest category. By default nothing records them and
// each costs one atomic load; with QTR_SIGNPOST_TRACE=<file> set at first use (or a sink
// installed by code) they are written as trace-event JSON (viewable in a trace viewer).
//
//   static const auto ids = qtr::QTR_OSSignposting::makeIdentifier();
//   auto interval = ids.beginInterval("Render Audio Sample");
//   ...
//   interval.endInterval();
//   ids.withIntervalSignpost("Fetch Samples", [&] { fetch(); });
//   qtr::QTR_OSSignposting::emitEvent("Ran out of audio data");
//
// Names must be string literals (checked at compile time); nothing is allocated.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// A signpost name: only a compile-time constant string converts to it.
struct QTR_SHARED2_EXPORT SignpostName {
    consteval SignpostName(const char* literal) : text(literal) {}  // NOLINT: implicit on purpose
    const char* text;
};

// Where signposts go. Implementations must be thread-safe and cheap when disabled.
class QTR_SHARED2_EXPORT SignpostSink {
public:
    virtual ~SignpostSink() = default;
    virtual bool enabled() const = 0;
    virtual void event(const char* name) = 0;
    virtual void begin(const char* name, std::uint64_t id) = 0;
    virtual void end(const char* name, std::uint64_t id) = 0;
};

// Installs a sink (kept alive for the rest of the process); nullptr restores the no-op.
QTR_SHARED2_EXPORT void setSignpostSink(std::shared_ptr<SignpostSink> sink);
QTR_SHARED2_EXPORT SignpostSink& signpostSink();

// Writes Chrome trace-event JSON (an array, one event per line) to `path`.
QTR_SHARED2_EXPORT std::shared_ptr<SignpostSink> makeTraceEventSignpostSink(const std::string& path);

inline constexpr const char* kSignpostSubsystem = "SCKitAudio";
inline constexpr const char* kSignpostCategory = "PointsOfInterest";

struct QTR_SHARED2_EXPORT QTR_SignpostInterval {
    virtual ~QTR_SignpostInterval() = default;
    virtual void endInterval() = 0;
};

// An interval that records nothing.
struct QTR_SHARED2_EXPORT QTR_SignpostInterval_Mock final : QTR_SignpostInterval {
    void endInterval() override {}
};

// An open interval; end it exactly once (a second end is ignored).
struct QTR_SHARED2_EXPORT QTR_SignpostInterval_Actual final : QTR_SignpostInterval {
    QTR_SignpostInterval_Actual(std::uint64_t id, const char* name) : id_(id), name(name) {}
    void endInterval() override;

    std::uint64_t id_;
    const char* name;
    bool open = true;
};

struct QTR_SHARED2_EXPORT QTR_SignpostID {
    std::uint64_t id = 0;
    QTR_SignpostInterval_Actual beginInterval(SignpostName name) const;
    template <class F>
    void withIntervalSignpost(SignpostName name, F&& work) const {
        auto interval = beginInterval(name);
        work();
        interval.endInterval();
    }
};

struct QTR_SHARED2_EXPORT QTR_OSSignposting {
    static QTR_SignpostID makeIdentifier();
    static void emitEvent(SignpostName name);
};

}  // namespace qtr
