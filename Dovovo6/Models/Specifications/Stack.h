// A last-in-first-out container of values of one type. `array` holds the elements from
// the bottom (first) to the top (last); pushing is appending and the top is the last
// element. Iterating yields the elements from the top to the bottom and leaves the stack
// as it was: each iteration runs over its own copy, so two of them never disturb each
// other.
//
//   Stack<qtr::ScreenInfo> stack;
//   stack.array.push_back(info);                  // push
//   for (const auto& entry : stack) { ... }       // top first
//   auto json = stack.toJSON<nlohmann::json>();   // {"array": [bottom, ..., top]}
//   auto back = Stack<qtr::ScreenInfo>::fromJSON(json);
//
// The coded form is an object with the key "array" (its array of elements, bottom first);
// decoding requires that key and ignores any other. Elements code themselves with
// `toJSON()` and `T::fromJSON(json)`.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace dovovo {

// Thrown when a stack's coded form lacks its "array" or holds no array there.
class StackDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <class T>
struct Stack {
    std::vector<T> array;

    // Walks a private copy of the elements, taking the last one each step.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator() = default;
        explicit Iterator(std::vector<T> elements) : remaining_(std::move(elements)) { advance(); }

        reference operator*() const { return *current_; }
        pointer operator->() const { return &*current_; }
        Iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        // Equal to the end iterator once the copy is used up.
        bool operator==(const Iterator& other) const { return done_ == other.done_ && (done_ || this == &other); }

    private:
        void advance() {
            if (remaining_.empty()) {
                done_ = true;
                return;
            }
            current_.emplace(std::move(remaining_.back()));
            done_ = false;
            remaining_.pop_back();
        }
        std::vector<T> remaining_;
        std::optional<T> current_;
        bool done_ = true;
    };

    Iterator begin() const { return Iterator(array); }
    Iterator end() const { return Iterator(); }

    // The elements from the top to the bottom.
    std::vector<T> topFirst() const { return {array.rbegin(), array.rend()}; }

    template <class JsonT>
    JsonT toJSON() const {
        JsonT list = JsonT::array();
        for (const auto& element : array) list.push_back(element.toJSON());
        JsonT object = JsonT::object();
        object["array"] = std::move(list);
        return object;
    }

    // Throws StackDecodingError without an "array" array, or what T::fromJSON throws for an
    // element it cannot read.
    template <class JsonT>
    static Stack fromJSON(const JsonT& json) {
        if (!json.is_object()) throw StackDecodingError("a stack is coded as an object");
        const auto found = json.find("array");
        if (found == json.end()) throw StackDecodingError("keyNotFound: array");
        if (!found->is_array()) throw StackDecodingError("typeMismatch: array");
        Stack stack;
        for (const auto& item : *found) stack.array.push_back(T::fromJSON(item));
        return stack;
    }

    friend bool operator==(const Stack&, const Stack&) = default;
};

}  // namespace dovovo
