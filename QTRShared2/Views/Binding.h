// A read-write view of a value that lives elsewhere: a getter and a setter.
#pragma once

#include <functional>
#include <memory>

namespace qtr {

template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // A binding over a value the binding itself keeps.
    static Binding constant(T initial) {
        auto storage = std::make_shared<T>(std::move(initial));
        return {[storage] { return *storage; }, [storage](T value) { *storage = std::move(value); }};
    }

    // Reads the negation; writing a value writes its negation.
    Binding<bool> inverted() const
        requires std::is_same_v<T, bool>
    {
        auto getter = get;
        auto setter = set;
        return {[getter] { return !getter(); }, [setter](bool value) { setter(!value); }};
    }
};

}  // namespace qtr
