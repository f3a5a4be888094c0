// The live objects of chosen kinds, for a debug view that shows which capture, rendering and
// composition objects exist and since when. An object registers when it is made and removes
// itself when destroyed; the list keeps only a small record (identifier, name, age).
//
//   class DeviceCapturer : public qtr::CountableInstance, public qtr::CountableContext { ... };
//   DeviceCapturer::DeviceCapturer() { ...; qtr::InstanceCounter::shared().instanceInit(*this); }
//   DeviceCapturer::~DeviceCapturer() { qtr::InstanceCounter::shared().safeDeinit(*this); }
//
// Register at the end of the most-derived constructor (or after construction), so that the
// dynamic type and the context are the object's own.
#pragma once

#include <QUuid>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT CountableInstance {
public:
    virtual ~CountableInstance() = default;
    // Stable for the object's whole life.
    virtual QUuid id() const = 0;
};

// For counted objects that can say which of several like objects they are.
class QTR_SHARED2_EXPORT CountableContext {
public:
    virtual ~CountableContext() = default;
    virtual std::string countableContext() const = 0;
};

struct QTR_SHARED2_EXPORT CountedInstance {
    QUuid id;
    std::string name;
    double age = 0;  // seconds from the counter's start to the registration

    friend bool operator==(const CountedInstance&, const CountedInstance&) = default;
    std::int64_t hashValue() const;

    // Named after the object's unqualified dynamic type, with " (" context ")" when it adopts
    // CountableContext.
    static CountedInstance make(const CountableInstance& object, double age);
    // objectName " (" context ")", also for an empty context.
    static CountedInstance make(const QUuid& id, const std::string& objectName, const std::string& context, double age);
};

// The unqualified name of the object's dynamic type ("DeviceCapturer" for qtr::DeviceCapturer).
QTR_SHARED2_EXPORT std::string unqualifiedTypeName(const CountableInstance& object);

// Threads: any. Objects register and remove themselves from whatever thread makes or destroys
// them; `mutex_` guards `startTime_` and `instances_`, and no call out (the wall clock aside)
// happens under it.
class QTR_SHARED2_EXPORT InstanceCounter {
public:
    using WallClock = std::function<double()>;  // seconds

    static InstanceCounter& shared();
    InstanceCounter();
    explicit InstanceCounter(WallClock wallClock);

    // Registration and removal take a short lock and never wait for anything else, so object
    // creation and destruction on capture and render paths do not stall. A removal therefore
    // always follows its registration.
    void instanceInit(const CountableInstance& object);
    void instanceInit(const QUuid& id, const std::string& objectName, const std::string& context);
    // Removes every record of the identifier; safe in a destructor.
    void safeDeinit(const CountableInstance& object);
    void safeDeinit(const QUuid& id);

    // Registration order.
    std::vector<CountedInstance> instances() const;
    // By age, then name (case-sensitive text order), then registration order: oldest first.
    std::vector<CountedInstance> sortedInstances() const;

private:
    double ageNowLocked();

    WallClock wallClock_;
    mutable std::mutex mutex_;
    std::optional<double> startTime_;  // fixed by the first registration
    std::vector<CountedInstance> instances_;
};

}  // namespace qtr
