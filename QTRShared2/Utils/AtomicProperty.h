// A value shared between threads behind its own concurrent queue: reads are shared, a
// write is a barrier that returns at once, and performAtomic() is the one exclusive
// read-modify-write. A get issued after a set has returned sees that set (or a later one).
//
//   qtr::AtomicProperty<int> count;      // holds nothing
//   count.set(5);
//   count.performAtomic([](int& v) { ++v; });   // 6; not called while empty
//   std::optional<int> now = count.get();
#pragma once

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>

#include "QTRShared2/Runtime/ConcurrentQueue.h"

namespace qtr {

template <class T>
class AtomicProperty {
public:
    AtomicProperty() : lock_(makeLabel()) {}
    explicit AtomicProperty(std::optional<T> property) : AtomicProperty() { property_ = std::move(property); }

    std::optional<T> get() const {
        return lock_.sync([&] { return property_; });
    }
    void set(std::optional<T> value) {
        lock_.asyncBarrier([this, v = std::move(value)]() mutable { property_ = std::move(v); });
    }
    // A get, the caller's change of the copy, then a set: two at once can lose an update.
    template <class F>
    void modify(F&& change) {
        auto copy = get();
        change(copy);
        set(std::move(copy));
    }
    void performAtomic(const std::function<void(T&)>& operation) {
        lock_.syncBarrier([&] {
            std::optional<T> copy = property_;
            if (!copy) return;
            operation(*copy);
            property_ = std::move(copy);
        });
    }
    const std::string label() const { return std::string(lock_.label()); }

private:
    static std::string makeLabel() {
        static std::mt19937 engine{std::random_device{}()};
        static std::mutex m;
        int n;
        {
            std::lock_guard l(m);
            n = std::uniform_int_distribution<int>(0, 100000)(engine);
        }
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
        std::string type = status == 0 && demangled ? demangled : typeid(T).name();
        std::free(demangled);
        return "\u201CAtomicProperty" + std::to_string(n) + type;
    }
    std::optional<T> property_;
    mutable ConcurrentQueue lock_;
};

}  // namespace qtr
