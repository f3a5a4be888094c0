#include "QTRShared2/Utils/InstanceCounter.h"

#include <algorithm>
#include <chrono>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "QTRShared2/Geometry/Hasher.h"

namespace qtr {

std::string unqualifiedTypeName(const CountableInstance& object) {
    const char* mangled = typeid(object).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    const std::string full = (status == 0 && demangled) ? demangled.get() : mangled;
    // Drop the namespaces and enclosing classes, but not the "::" inside template arguments.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < full.size(); ++i) {
        if (full[i] == '<') ++depth;
        else if (full[i] == '>') --depth;
        else if (depth == 0 && full[i] == ':' && i + 1 < full.size() && full[i + 1] == ':') start = i + 2;
    }
    return full.substr(start);
}

std::int64_t CountedInstance::hashValue() const {
    Hasher hasher(0);
    hasher.combine(std::string_view(id.toString().toStdString()));
    hasher.combine(std::string_view(name));
    hasher.combine(age);
    return hasher.finalize();
}

CountedInstance CountedInstance::make(const CountableInstance& object, double age) {
    std::string name = unqualifiedTypeName(object);
    if (const auto* context = dynamic_cast<const CountableContext*>(&object))
        name += " (" + context->countableContext() + ")";
    return {object.id(), name, age};
}

CountedInstance CountedInstance::make(const QUuid& id, const std::string& objectName, const std::string& context,
                                      double age) {
    return {id, objectName + " (" + context + ")", age};
}

InstanceCounter& InstanceCounter::shared() {
    static auto* counter = new InstanceCounter();  // lives to the end of the process
    return *counter;
}

InstanceCounter::InstanceCounter()
    : InstanceCounter([] {
          return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
      }) {}

InstanceCounter::InstanceCounter(WallClock wallClock) : wallClock_(std::move(wallClock)) {}

double InstanceCounter::ageNowLocked() {
    const double now = wallClock_();
    if (!startTime_) startTime_ = now;
    return now - *startTime_;
}

void InstanceCounter::instanceInit(const CountableInstance& object) {
    double age = 0;
    {
        std::lock_guard lock(mutex_);
        age = ageNowLocked();
    }
    // The context may take a moment: build the record outside the lock.
    CountedInstance record = CountedInstance::make(object, age);
    std::lock_guard lock(mutex_);
    instances_.push_back(std::move(record));
}

void InstanceCounter::instanceInit(const QUuid& id, const std::string& objectName, const std::string& context) {
    std::lock_guard lock(mutex_);
    instances_.push_back(CountedInstance::make(id, objectName, context, ageNowLocked()));
}

void InstanceCounter::safeDeinit(const CountableInstance& object) { safeDeinit(object.id()); }

void InstanceCounter::safeDeinit(const QUuid& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(instances_, [&](const CountedInstance& r) { return r.id == id; });
}

std::vector<CountedInstance> InstanceCounter::instances() const {
    std::lock_guard lock(mutex_);
    return instances_;
}

std::vector<CountedInstance> InstanceCounter::sortedInstances() const {
    std::vector<CountedInstance> sorted = instances();
    std::stable_sort(sorted.begin(), sorted.end(), [](const CountedInstance& a, const CountedInstance& b) {
        if (a.age != b.age) return a.age < b.age;
        return a.name < b.name;
    });
    return sorted;
}

}  // namespace qtr
